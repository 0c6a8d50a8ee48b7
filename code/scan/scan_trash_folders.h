#pragma once
// The Trash folders of a scan's volume: its shared ".Trash", the
// ".Trash-<uid>" folders at its top and, when the home lies on it, the home
// Trash. What they hold is the Trash's: the overview counts it in the Trash
// rows alone, and no analysis offers it as a project, a repository, a build
// output or a duplicate. Reads the tree: on the UI thread or under a lease.

#include <string>
#include <vector>

namespace bh {

class TIndexedFolder;
class TIndexedRootFolder;

// Their paths, the shared ".Trash" first whether the tree holds it or not,
// the home Trash with its data folder's links resolved. None without a
// scan or a mount point.
std::vector<std::string> GetScanTrashFolderPaths(TIndexedRootFolder* scan);

// Those of them the tree holds, for the walks that leave out what they hold.
class TScanTrashFolders {
public:
    explicit TScanTrashFolders(TIndexedRootFolder* scan);

    bool IsEmpty() const { return fFolders.empty(); }
    bool IsTrashFolder(const TIndexedFolder* folder) const;

private:
    std::vector<const TIndexedFolder*> fFolders;
};

} // namespace bh
