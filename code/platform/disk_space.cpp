/*
 * Asks the kernel about the file system under a path. Free space comes from statvfs and is
 * restated in sectors and clusters, while the volume root is found by climbing until the device
 * changes. The device lookups follow a final symbolic link, so a link counts as its target.
 */
#include "platform/disk_space.h"

#include "platform/blocking_check.h"
#include "platform/file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace bh {

namespace {

bool StatFollowing(const std::string& path, struct statx& st) {
    CheckMayBlock("statx");
    // The device numbers are filled in whatever the mask asks for, so a small mask is enough.
    return ::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_INO, &st) == 0;
}

} // namespace

bool GetDiskFreeSpace(const std::string& path, TDiskFreeSpace& space, DWORD* error) {
    struct statvfs vfs {};
    CheckMayBlock("statvfs");
    if (::statvfs(path.c_str(), &vfs) != 0) {
        if (error)
            *error = LastWin32Error();
        return false;
    }
    const uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Either way sectors times bytes equals the cluster: 4096 becomes 8 sectors of 512, and 1000
    // one sector of 1000.
    if (cluster % 512 == 0) {
        space.BytesPerSector = 512;
        space.SectorsPerCluster = static_cast<uint32_t>(cluster / 512);
    } else {
        space.BytesPerSector = static_cast<uint32_t>(cluster);
        space.SectorsPerCluster = 1;
    }
    space.NumberOfFreeClusters = vfs.f_bavail;
    space.TotalNumberOfClusters = vfs.f_blocks;
    return true;
}

std::string GetVolumePathName(const std::string& path) {
    struct statx st {};
    if (path.empty() || !StatFollowing(path, st))
        return {};
    std::string current = NormalizePath(path);
    // With "/mnt/data" on another device than "/mnt", "/mnt/data/x" climbs one step and stops. The
    // root, or a parent that cannot be read, ends the climb too.
    for (;;) {
        std::string parent = ExtractFileDir(current);
        if (parent.empty() || parent == current)
            return current;
        struct statx up {};
        if (!StatFollowing(parent, up))
            return current;
        if (up.stx_dev_major != st.stx_dev_major || up.stx_dev_minor != st.stx_dev_minor)
            return current;
        current = parent;
    }
}

uint64_t GetPathDevice(const std::string& path) {
    struct statx st {};
    if (path.empty() || !StatFollowing(path, st))
        return 0;
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

} // namespace bh
