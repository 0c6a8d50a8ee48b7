/*
 * Collects the paths of a scan's Trash folders, then looks them up in the tree so that walks can
 * test a folder by pointer. TScanTrashFolders does not own those entries: it is usable only while
 * they stay in the tree, and a folder added later is not noticed.
 */
#include "scan/scan_trash_folders.h"

#include "fileops/trash_folder.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>

namespace bh {

std::vector<std::string> GetScanTrashFolderPaths(TIndexedRootFolder* scan) {
    std::vector<std::string> folders;
    if (!scan || scan->GetTarget().MountPoint.empty())
        return folders;
    const std::string mountPoint = NormalizeDirectoryPath(scan->GetTarget().MountPoint);
    folders.push_back(JoinPath(mountPoint, ".Trash"));
    if (TIndexedFolder* top = FindIndexedFolder(scan, mountPoint))
        for (TIndexedFolder* folder : top->GetFolders())
            if (folder->GetName().starts_with(".Trash-"))
                folders.push_back(folder->GetFullPath());
    const std::string home = GetHomeTrashPath();
    // The home Trash counts only when the folder that holds it lies on the scanned volume.
    if (!home.empty() && GetMountPointOfPath(ExtractFileDir(home)) == mountPoint)
        folders.push_back(home);
    return folders;
}

TScanTrashFolders::TScanTrashFolders(TIndexedRootFolder* scan) {
    for (const std::string& path : GetScanTrashFolderPaths(scan))
        if (const TIndexedFolder* folder = FindIndexedFolder(scan, path))
            fFolders.push_back(folder);
}

bool TScanTrashFolders::IsTrashFolder(const TIndexedFolder* folder) const {
    // Matches the Trash folder itself, not the folders below it.
    return std::find(fFolders.begin(), fFolders.end(), folder) != fFolders.end();
}

} // namespace bh
