/*
 * Finds the spool folder and rewrites it as the path under which a scan shows it. Both folders are
 * reduced to a device and a path from the file system's own root, which do not depend on where it
 * is mounted. What the spool path has beyond the scan's is then appended to the scan path. Only
 * the spooler's answer yields error texts; a failed mapping just returns false with an empty path.
 */
#include "cleanup/print_spool_folder.h"

#include "cleanup/print_queue_service.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/mount_table.h"

#include <string_view>
#include <vector>

namespace bh {

namespace {

// A folder's place on its file system: the device, and its path from the
// file system's own root (a bind mount shows a folder of it as its root).
struct TPathVolumeIdentity {
    std::string FullPath;
    uint64_t Device = 0;
    std::string FileSystemPath;
};

// A relative part that is not empty begins with a slash, so the root folder is dropped: "/" and
// "/spool" give "/spool", not "//spool".
std::string JoinBelow(const std::string& folder, std::string_view relative) {
    if (relative.empty())
        return folder;
    return folder == "/" ? std::string(relative) : folder + std::string(relative);
}

bool GetPathVolumeIdentity(const std::string& path, const std::vector<TMountEntry>& mounts,
                           TPathVolumeIdentity& identity) {
    identity.FullPath = NormalizeDirectoryPath(path);
    if (identity.FullPath.empty())
        return false;
    // The resolved path serves only the status and mount lookups; FullPath stays unresolved, so
    // the mapped result keeps the spelling of the scan path.
    const std::string resolved = ResolvePathForMounts(identity.FullPath);
    TFileStatus status;
    if (resolved.empty() || StatPath(resolved, status) != ERROR_SUCCESS)
        return false;
    const TMountEntry* mount = FindMountOf(mounts, resolved);
    // This also guards the cut below, which removes the mount point's length from the front of the
    // resolved path.
    if (!mount || !IsPathWithinRoot(resolved, mount->MountPoint))
        return false;
    identity.Device = status.Device;
    const std::string_view below = mount->MountPoint == "/"
                                       ? std::string_view(resolved)
                                       : std::string_view(resolved).substr(mount->MountPoint.size());
    // With mount point "/var" and mount root "/@var", "/var/spool/cups" leaves "/spool/cups" and
    // becomes "/@var/spool/cups".
    identity.FileSystemPath = JoinBelow(NormalizeDirectoryPath(mount->Root.empty() ? "/" : mount->Root),
                                        below == "/" ? std::string_view() : below);
    return true;
}

} // namespace

bool GetPrintSpoolDirectory(std::string& dir, std::string& errorText, const TPrintQueueOptions& options) {
    dir.clear();
    errorText.clear();
    const TSpoolDirectory found = SpoolerOf(options)->GetSpoolDirectory();
    switch (found.Status) {
    case TSpoolDirectoryStatus::Found:
        dir = found.Path;
        return !dir.empty();
    case TSpoolDirectoryStatus::SpoolerMissing:
        return false;
    case TSpoolDirectoryStatus::ServerFailed:
        errorText = "The local print server could not be opened: " + found.SystemText;
        return false;
    case TSpoolDirectoryStatus::ReadFailed:
        errorText = "The print spool directory could not be read: " + found.SystemText;
        return false;
    case TSpoolDirectoryStatus::Empty:
        errorText = "CUPS returned an empty print spool directory.";
        return false;
    case TSpoolDirectoryStatus::UnsupportedValue:
        errorText = "CUPS returned an unsupported print spool directory value.";
        return false;
    }
    return false;
}

bool MapPathToScannedVolume(const std::string& spoolDir, const std::string& scanPath, std::string& mapped) {
    mapped.clear();
    const std::vector<TMountEntry> mounts = ReadMountTable();
    TPathVolumeIdentity spool;
    TPathVolumeIdentity scan;
    if (!GetPathVolumeIdentity(spoolDir, mounts, spool) || !GetPathVolumeIdentity(scanPath, mounts, scan))
        return false;
    // An equal device is not enough, since two bind mounts of one file system can show different
    // folders of it.
    if (spool.Device != scan.Device || !IsPathWithinRoot(spool.FileSystemPath, scan.FileSystemPath))
        return false;
    const std::string_view relative =
        scan.FileSystemPath == "/"
            ? std::string_view(spool.FileSystemPath)
            : std::string_view(spool.FileSystemPath).substr(scan.FileSystemPath.size());
    // A scan of "/mnt/disk" showing the file system's root turns a spool path of "/var/spool/cups"
    // into "/mnt/disk/var/spool/cups".
    mapped = JoinBelow(scan.FullPath, relative == "/" ? std::string_view() : relative);
    return !mapped.empty();
}

} // namespace bh
