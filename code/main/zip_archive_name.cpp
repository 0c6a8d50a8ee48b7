/*
 * Works out an archive's path from the selection, and an alternative path on the Desktop.
 * IsDesktopInsideSelection takes such an alternative and tells whether it would land inside a
 * folder being archived.
 */
#include "main/zip_archive_name.h"

#include "fileops/unique_file_name.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

namespace bh {

namespace {

constexpr const char* kArchivedFolderName = "Archived Folder";

std::string WithZipExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // Covers a dot in a parent folder and a leading dot. In "/a.b/c" the dot is at 2 and the name
    // starts at 5, giving "/a.b/c.zip"; "/x/.rc" has both at 3 and gives "/x/.rc.zip".
    if (dot == std::string::npos || dot <= nameStart)
        return path + ".zip";
    return path.substr(0, dot) + ".zip";
}

} // namespace

std::string MakeZipArchiveName(const std::vector<std::string>& paths) {
    if (paths.empty())
        return {};
    const std::string first = NormalizePath(paths.front());
    if (paths.size() == 1 && !ExtractFileName(first).empty())
        return WithZipExtension(first);
    // A single path gets here only without a file name, as "/" does, and then serves as the folder
    // itself.
    const std::string folder = paths.size() == 1 ? first : ExtractFileDir(first);
    std::string name = ExtractFileName(folder);
    if (name.empty())
        name = kArchivedFolderName;
    return WithZipExtension(JoinPath(folder, name));
}

std::string GetZipRootFolder(const std::vector<std::string>& paths) {
    return paths.empty() ? std::string() : ExtractFileDir(NormalizePath(paths.front()));
}

std::string GetDesktopZipFileName(const std::string& zipFileName) {
    std::string desktop = GetUserDirectory("DESKTOP");
    if (desktop.empty())
        return {};
    // The archive's folder is pinned from "/" down, which no link may interrupt.
    if (DirectoryExists(desktop))
        desktop = ResolveFinalPath(desktop);
    // Made unique after the folder is resolved, so the name is checked where the archive will go.
    return MakeUniqueFileName(JoinPath(desktop, ExtractFileName(zipFileName)));
}

bool IsDesktopInsideSelection(const std::string& alternative,
                              const std::vector<std::string>& selectedFolders) {
    const std::string desktop = ResolveFinalPath(ExtractFileDir(alternative));
    for (const std::string& folder : selectedFolders)
        if (IsPathWithinRoot(desktop, ResolveFinalPath(folder)))
            return true;
    return false;
}

} // namespace bh
