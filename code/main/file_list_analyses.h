#pragma once
// The work of the file lists and the file-type view on a pool task: every
// file below a folder, ordered largest or most recent first, or grouped by
// the extension of its name. The entries are the tree's own; the caller
// holds a lease on the tree while it uses them.

#include "ui/file_groups.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

using TCancelTestFunc = std::function<bool()>;

// The order of a file list.
enum class TFileListOrder { floLargest, floRecent };

// Every file below the folder, children read from snapshots; the test is
// asked before each file, and a true answer ends the walk (what was
// collected is then incomplete).
std::vector<TIndexedFile*> CollectFolderFiles(TIndexedFolder* folder, const TCancelTestFunc& isCancelled);

// Largest allocated size first.
void SortLargestFirst(std::vector<TIndexedFile*>& files);
// The later of the creation and the last-write time first (a time that
// cannot be shown counts as none).
void SortMostRecentFirst(std::vector<TIndexedFile*>& files);

// The file type of a name: its extension without the dot ("" for none;
// "archive.tar.gz" is "gz"); JPG and jpg are two types.
std::string FileTypeOf(std::string_view fileName);

// One group of files per type, the groups by their total allocated size and
// the files of each by their allocated size, largest first. Empty when the
// test answered true (it is asked before each file and each group).
struct TFileTypeGrouping {
    // Steps, for the progress lines.
    std::function<void(const std::string& step)> OnStep;
    TCancelTestFunc IsCancelled;
};
std::vector<std::vector<TIndexedFile*>> GroupFilesByType(const std::vector<TIndexedFile*>& files,
                                                         const TFileTypeGrouping& grouping);

// The file-type view's groups of every file below the folder, as
// GroupFilesByType orders them, made into the window's rows here so that
// the UI thread only installs them. No groups (and no rows) when the test
// answered true.
TFileGroupsData FileTypeGroupRows(TIndexedFolder* folder, const TFileTypeGrouping& grouping);

} // namespace bh
