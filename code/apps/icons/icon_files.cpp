/*
 * Gives the icon code its access to files and folders, with limits on what is read. File reads
 * pass the local-path check first and then the size limit, and failures come back as false or an
 * empty list instead of an error code.
 */
#include "apps/icons/icon_files.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/mount_table.h"
#include "platform/small_file.h"
#include "platform/volume_info.h"

namespace bh {

bool IsLocalIconPath(const std::string& path) {
    if (path.empty() || path.starts_with("\\\\"))
        return false;
    const std::optional<TMountEntry> mount = GetMountOfPath(path);
    // A path for which no mount is found counts as local.
    return !mount || GetMountDriveType(*mount) != DRIVE_REMOTE;
}

bool ReadLocalFileBytes(const std::string& fileName, std::string& data) {
    data.clear();
    if (!IsLocalIconPath(fileName))
        return false;
    // An empty file counts as a failure, and data is cleared so that no partial content reaches
    // the caller.
    if (ReadSmallFile(fileName, kMaxIconFileSize, data) != ERROR_SUCCESS || data.empty()) {
        data.clear();
        return false;
    }
    return true;
}

std::vector<std::string> ListFolderNames(const std::string& folder, TListedKind kind) {
    std::vector<std::string> names;
    TUniqueFd fd;
    if (OpenDirectory(folder, fd) != ERROR_SUCCESS)
        return names;
    TDirectoryEnumerator enumerator;
    enumerator.List(fd.Get());
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        // The status is used only if reading it succeeded; an entry that could not be examined is
        // neither file nor folder and is dropped.
        const bool isFolder = entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkDirectory;
        const bool isFile = entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkFile;
        if ((kind == TListedKind::Folders && isFolder && !entry.IsMountPoint) ||
            (kind == TListedKind::Files && isFile))
            names.emplace_back(entry.Name);
    }
    return names;
}

bool IsPlainFolder(const std::string& path) {
    TFileStatus status;
    return StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkDirectory;
}

} // namespace bh
