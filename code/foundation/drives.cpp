/*
 * Answers questions about drives, free space apart, by tracing a path to the mount that holds it;
 * that entry then gives the drive type, speed class or file-system name. The drive-root tests also
 * require the path to be the mount point itself.
 */
#include "foundation/drives.h"

#include "platform/disk_speed.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "platform/volume_info.h"

namespace bh {

namespace {

constexpr double kFastDiskScore = 8.0;
constexpr double kSlowDiskScore = 5.9;
constexpr double kUnknownDiskScore = -1.0;

// The drive type of the path when it is a mount point, DRIVE_NO_ROOT_DIR otherwise.
uint32_t DriveRootType(const std::string& path) {
    if (path.empty() || !DirectoryExists(path))
        return DRIVE_NO_ROOT_DIR;
    std::string resolved = ResolvePathForMounts(path);
    auto mounts = ReadMountTable();
    const TMountEntry* mount = FindMountOf(mounts, resolved);
    // The resolved path must equal the mount point: for /media/usb/docs held by a mount at
    // /media/usb the two differ, so it is no root.
    if (!mount || mount->MountPoint != resolved)
        return DRIVE_NO_ROOT_DIR;
    return GetMountDriveType(*mount);
}

} // namespace

double QueryWinSatDiskScore() {
    std::optional<TMountEntry> root = GetMountOfPath("/");
    if (!root)
        return kUnknownDiskScore;
    return ClassifyMountDiskSpeed(*root).Fast ? kFastDiskScore : kSlowDiskScore;
}

bool IsFastSystemDisk(const std::string& path) {
    std::optional<TMountEntry> mount = GetMountOfPath(path);
    return mount && ClassifyMountDiskSpeed(*mount).Fast;
}

bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes) {
    return GetVolumeSpace(path, totalBytes, freeBytes);
}

bool IsLocalDriveRoot(const std::string& path) {
    uint32_t type = DriveRootType(path);
    // DRIVE_NO_ROOT_DIR matches neither type, so folders inside a drive and missing paths give
    // false.
    return type == DRIVE_REMOVABLE || type == DRIVE_FIXED;
}

bool IsFixedDriveRoot(const std::string& path) {
    return DriveRootType(path) == DRIVE_FIXED;
}

std::string GetFileSystemNameWithError(const std::string& path, DWORD& errorCode) {
    errorCode = ERROR_SUCCESS;
    auto mount = GetMountOfPath(path);
    if (!mount) {
        errorCode = ERROR_PATH_NOT_FOUND;
        return {};
    }
    return GetFileSystemDisplayName(*mount);
}

std::string GetFileSystemName(const std::string& path) {
    DWORD ignored = ERROR_SUCCESS;
    return GetFileSystemNameWithError(path, ignored);
}

char32_t GetDriveLetter(const std::string& path) {
    if (path.empty())
        throw Exception("GetDriveLetter: empty path");
    std::string mountPoint = GetMountPointOfPath(path);
    std::string name = ExtractFileName(mountPoint);
    // The root has no last name and an unknown mount no mount point; both fall back to the slash.
    if (mountPoint.empty() || name.empty())
        return U'/';
    size_t pos = 0;
    // Decodes the whole first character, which may span several UTF-8 bytes.
    return DecodeUtf8(name, pos);
}

} // namespace bh
