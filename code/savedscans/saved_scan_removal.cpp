#include "savedscans/saved_scan_removal.h"

#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

namespace bh {

bool IsPlainRelativeName(std::string_view Name) {
    if (Name.empty() || Name.front() == '/' || Name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = Name.find('/', start);
        const std::string_view part = Name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

DWORD DeleteSavedScanFile(const std::string& ScanFolder, const std::string& FileName) {
    const std::string folder = NormalizeDirectoryPath(ScanFolder);
    if (folder.empty() || FileName.size() <= folder.size() + 1 ||
        FileName.compare(0, folder.size(), folder) != 0 || (folder != "/" && FileName[folder.size()] != '/'))
        return ERROR_INVALID_NAME;
    const std::string relative = FileName.substr(folder == "/" ? 1 : folder.size() + 1);
    if (!IsPlainRelativeName(relative))
        return ERROR_INVALID_NAME;
    // The saved-scans folder's own path may hold links (a home folder moved
    // elsewhere); below it, none is followed.
    const std::string boundary = ResolveFinalPath(folder);
    const std::string parent = ExtractFileDir(relative);
    TPinnedFolderChain chain;
    const TSafeDirectoryPathPin* pin = nullptr;
    if (const DWORD error = chain.Pin(parent.empty() ? boundary : JoinPath(boundary, parent), boundary, pin))
        return error;
    return RemoveEntryAt(pin->GetHandle(), ExtractFileName(relative).c_str(), false);
}

} // namespace bh
