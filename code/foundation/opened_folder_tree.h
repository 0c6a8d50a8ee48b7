#pragma once
// A folder opened, with every folder below it when asked, by a thread that
// may wait on their file system, so that the thread starting a watch of the
// tree (foundation/directory_monitor.h) never looks at the disk. Folders are
// entered as the tree of watches enters them: without following symbolic
// links below the folder and without crossing into other mounted file
// systems.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TOpenedFolder {
    // Below the folder ("" for the folder itself, "a/b" below it).
    std::string Relative;
    TUniqueFd Folder;
};

struct TOpenedFolderTree {
    // The Win32 code of the folder's own opening; its folders are then none.
    DWORD Error = ERROR_SUCCESS;
    // The folder itself first, each folder before those below it.
    std::vector<TOpenedFolder> Folders;
};

enum class TFolderTreeReach : uint8_t { frFolderOnly, frSubtree };

// Opens the folder (a symbolic link to it is followed) and, with frSubtree,
// every folder below it that opens; one that does not is left out.
TOpenedFolderTree OpenFolderTree(const std::string& folder, TFolderTreeReach reach);

} // namespace bh
