/*
 * Deletes one saved-scan file after checking in two stages that it lies below the given folder.
 * The name is first checked as text and cut to its relative part; then the file's parent is pinned
 * and the file removed by its last component, relative to that handle.
 */
#include "savedscans/saved_scan_removal.h"

#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

namespace bh {

bool IsPlainRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('/', start);
        // A trailing slash leaves an empty last part, so "a/" is refused just as "a//b" is.
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

DWORD DeleteSavedScanFile(const std::string& scanFolder, const std::string& fileName) {
    const std::string folder = NormalizeDirectoryPath(scanFolder);
    // The length test comes first, so the character after the prefix exists when it is read. That
    // character must be a slash: with "/scans", the name "/scans2/a.scan" is refused.
    if (folder.empty() || fileName.size() <= folder.size() + 1 ||
        fileName.compare(0, folder.size(), folder) != 0 || (folder != "/" && fileName[folder.size()] != '/'))
        return ERROR_INVALID_NAME;
    const std::string relative = fileName.substr(folder == "/" ? 1 : folder.size() + 1);
    if (!IsPlainRelativeName(relative))
        return ERROR_INVALID_NAME;
    // The saved-scans folder's own path may hold links (a home folder moved
    // elsewhere); below it, none is followed.
    const std::string boundary = ResolveFinalPath(folder);
    // Empty for a file directly in the folder; the folder itself is then pinned.
    const std::string parent = ExtractFileDir(relative);
    TPinnedFolderChain chain;
    const TSafeDirectoryPathPin* pin = nullptr;
    if (const DWORD error = chain.Pin(parent.empty() ? boundary : JoinPath(boundary, parent), boundary, pin))
        return error;
    return RemoveEntryAt(pin->GetHandle(), ExtractFileName(relative).c_str(), false);
}

} // namespace bh
