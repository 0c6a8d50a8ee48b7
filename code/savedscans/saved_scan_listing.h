#pragma once
// The saved-scan files of a folder tree: every "*.scan" file, then every
// "*.diff" file, in the folder and all its subfolders. Names match exactly;
// symbolic links are never followed and other file systems never entered.

#include "platform/file_status.h"
#include "platform/win32_error.h"

#include <string>
#include <vector>

namespace bh {

struct TSavedScanFile {
    std::string FileName;
    // Read with the listing; valid when StatError is ERROR_SUCCESS.
    TFileStatus Status;
    DWORD StatError = ERROR_SUCCESS;
};

struct TSavedScanListing {
    std::vector<TSavedScanFile> Files;
    // The first failure met: the folder itself or a subfolder that could not
    // be listed, whose files are then left out.
    DWORD Error = ERROR_SUCCESS;
    // The failure of opening or listing the folder itself (ERROR_FILE_NOT_FOUND
    // or ERROR_PATH_NOT_FOUND when it is missing).
    DWORD FolderError = ERROR_SUCCESS;
};

TSavedScanListing ListSavedScanFiles(const std::string& folder);
// The file names of the listing alone.
std::vector<std::string> SavedScanFileNames(const TSavedScanListing& listing);

} // namespace bh
