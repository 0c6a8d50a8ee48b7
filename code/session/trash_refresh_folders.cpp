/*
 * Maps moved paths to the scan folders that need reading again, by way of the Trash folders that
 * serve each path's parent.
 */
#include "session/trash_refresh_folders.h"

#include "platform/file_system.h"
#include "platform/trash_folders.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"

#include <algorithm>

namespace bh {

std::vector<std::string> ScanFoldersOfTrashTaking(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& movedPaths) {
    // Duplicates are told by the full path of the scan folder found, not of the Trash, so two
    // Trash folders below one scanned folder add it once.
    std::vector<std::string> folders;
    if (!scan)
        return folders;
    for (const std::string& path : movedPaths)
        for (const std::string& trash : GetTrashFoldersTaking(ExtractFileDir(path)))
            if (TIndexedFolder* inScan = FindScanFolderHolding(scan, trash);
                inScan && inScan != scan &&
                std::find(folders.begin(), folders.end(), inScan->GetFullPath()) == folders.end())
                folders.push_back(inScan->GetFullPath());
    return folders;
}

} // namespace bh
