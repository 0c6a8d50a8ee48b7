/*
 * Scores a disk by its sysfs rotational flag, and tells by device number whether a path shares the
 * file system of "/".
 */
#include "platform/system_disk.h"

#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"

namespace bh {

double DiskScoreOfSysfsFolder(const std::string& diskFolder) {
    if (diskFolder.empty())
        return kUnknownDiskScore;
    // The file's value ends in a newline, hence the tests of its first character; an unreadable
    // file ends as unknown.
    std::string value = ReadFileBytes(diskFolder + "/queue/rotational").value_or("");
    if (value.rfind("0", 0) == 0)
        return kSolidStateDiskScore;
    if (value.rfind("1", 0) == 0)
        return kRotationalDiskScore;
    return kUnknownDiskScore;
}

double QuerySystemDiskScore() {
    auto root = GetMountOfPath("/");
    return root ? DiskScoreOfSysfsFolder(GetMountDiskSysfsFolder(*root)) : kUnknownDiskScore;
}

bool IsOnRootFileSystem(const std::string& path) {
    std::string resolved = ResolvePathForMounts(path);
    if (resolved.empty())
        return false;
    auto mounts = ReadMountTable();
    const TMountEntry* mount = FindMountOf(mounts, resolved);
    const TMountEntry* root = FindMountOf(mounts, "/");
    // Device numbers rather than entries are compared, so a bind mount of the root file system
    // counts too.
    return mount && root && mount->Major == root->Major && mount->Minor == root->Minor;
}

} // namespace bh
