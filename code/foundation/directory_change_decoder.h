#pragma once
// Turns the inotify events of a watched folder into the changes that the
// directory change monitor reports: creations, deletions, modifications and
// renames, with full paths. The two halves of a rename are paired by their
// cookie, also across folders of the watched tree; a first half that is not
// followed by its second half is a deletion (the entry left the tree), a
// second half without a first a creation (the entry came in from outside).
// Lost events become a modification of the watched folder itself, so that
// its owner reads it again.

#include "foundation/watched_folder_tree.h"
#include "platform/inotify.h"

#include <optional>
#include <string>
#include <vector>

namespace bh {

enum TDirectoryChangeAction { dcCreated, dcDeleted, dcModified, dcRenamed };

struct TDirectoryChange {
    TDirectoryChangeAction Action = dcModified;
    std::string FileName;    // the full path (the old one of a rename)
    std::string NewFileName; // the new full path of a rename
    friend bool operator==(const TDirectoryChange&, const TDirectoryChange&) = default;
};

class TDirectoryChangeDecoder {
public:
    // How long a first half of a rename waits for its second half when a
    // batch ends between the two.
    static constexpr int kRenameWaitMs = 20;

    // `notifyFilter` holds the FILE_NOTIFY_CHANGE_* bits to report.
    TDirectoryChangeDecoder(TWatchedFolderTree& tree, uint32_t notifyFilter);

    // Appends the changes of one batch. A batch without events means the
    // wait ran out. Returns how long to wait for the second half of a rename,
    // or -1 when none is waiting.
    int Decode(const std::vector<TInotifyEvent>& events, std::vector<TDirectoryChange>& changes);

private:
    struct TPendingMove {
        uint32_t Cookie = 0;
        bool IsDir = false;
        std::string FullPath;
        std::string Relative;
    };

    void DecodeOne(const TInotifyEvent& event, std::vector<TDirectoryChange>& changes);
    // A first half of a rename that found no second half.
    void FlushPendingMove(std::vector<TDirectoryChange>& changes);
    bool Reports(bool isDir) const;

    TWatchedFolderTree& fTree;
    const uint32_t fNotifyFilter;
    std::optional<TPendingMove> fPendingMove;
};

} // namespace bh
