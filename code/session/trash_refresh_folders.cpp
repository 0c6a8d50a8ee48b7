#include "session/trash_refresh_folders.h"

#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/trash_folders.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"

#include <algorithm>

namespace bh {

namespace {

// The folder of the scan that holds the path, or is it; "" for a path
// outside the scan or held by the root alone.
std::string InnermostScanFolderOf(TIndexedRootFolder* scan, std::string path) {
    const std::string root = scan->GetFullPath();
    while (!path.empty() && path != root && IsPathWithinRoot(path, root)) {
        if (FindScanFolderByPath(scan, path))
            return path;
        std::string parent = ExtractFileDir(path);
        if (parent == path)
            break;
        path = std::move(parent);
    }
    return {};
}

} // namespace

std::vector<std::string> ScanFoldersOfTrashTaking(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& movedPaths) {
    std::vector<std::string> folders;
    if (!scan)
        return folders;
    for (const std::string& path : movedPaths)
        for (std::string& trash : GetTrashFoldersTaking(ExtractFileDir(path)))
            if (std::string inScan = InnermostScanFolderOf(scan, std::move(trash));
                !inScan.empty() && std::find(folders.begin(), folders.end(), inScan) == folders.end())
                folders.push_back(std::move(inScan));
    return folders;
}

} // namespace bh
