#pragma once
// What the file-list and file-groups windows share when they delete the
// selected rows: the question, the refusal once the scan the rows came from
// was replaced, the check that keeps each item of the kind it was listed as,
// and the request to the asynchronous deletion.

#include "fileops/delete_files_async.h"
#include "foundation/user_interaction.h"
#include "session/space_savings.h"
#include "ui/paths_on_disk.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// Yes and No, the warning icon, No the default: the folder tree's question,
// which names the items (the first ten, and how many more).
TMessageBoxRequest ListDeletionQuestion(const std::vector<std::string>& paths, bool allowUndo,
                                        TWindowHandle owner);

// The box that refuses a deletion from a list whose scan was replaced.
TMessageBoxRequest ReplacedScanBox(TWindowHandle owner);

// One selected row as the deletion takes it.
struct TListDeletionItem {
    std::string Path;
    bool IsFolder = false;
    int64_t PotentialReclaimableSize = 0;
};

// The request for the items: to the Trash or permanently (then with the
// file-in-use lookup), never asking again. Each item goes only while its
// path still names what it was listed as: a file row never removes a folder.
TDeleteFilesRequest MakeListDeletionRequest(const std::vector<TListDeletionItem>& items, bool allowUndo,
                                            TWindowHandle owner);

// Before a permanent deletion: told the items, it returns their tally (the
// lifetime space savings; its capture runs on the operation's thread).
using TDeletionTallyFunc = std::function<TDeletionTally(const std::vector<TListDeletionItem>& items)>;

// What went in a deletion from a result window: the paths deleted, and
// whether they went to the Trash.
struct TListDeletionOutcome {
    std::vector<std::string> DeletedPaths;
    bool AllowUndo = false;
};

// What a result window asks of its host and of the desktop. The defaults are
// the real ones; the host or a test puts its own.
struct TResultWindowServices {
    std::function<void(const std::string& path)> OpenFile;
    std::function<void(const std::string& path)> ShowProperties;
    std::function<void(const std::string& path)> ShowInFileManager;
    // False once the scan the rows came from was replaced; empty: always current.
    std::function<bool()> IsSourceCurrent;
    // Before a command on rows, and before the context menu: whether their
    // entries are still on disk, looked at off the UI thread; the tree reads
    // the folders of the gone ones again, which takes their rows out, and
    // says which are gone (the menu only when none is left). Empty: nothing
    // is checked.
    TOnDiskCheckFunc CheckOnDisk;
    TDeletionTallyFunc BeginSpaceSavingsTally;
    // Told what went once a deletion that removed anything ended, also when
    // the window went meanwhile; empty: nobody is told.
    std::function<void(const TListDeletionOutcome& outcome)> EntriesDeleted;

    void FillDefaults();
};

} // namespace bh
