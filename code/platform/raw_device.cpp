/*
 * Finds the device or image file behind a path and reads it at given offsets. ResolveVolumeDevice
 * yields a mount point and a device path; the latter is what TRawDeviceFile::Open takes, and Open
 * must succeed before ReadAt has a descriptor to read from.
 */
#include "platform/raw_device.h"

#include "platform/blocking_check.h"
#include "platform/mount_table.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {

DWORD ResolveVolumeDevice(const std::string& path, TVolumeDevice& out) {
    if (path.empty() || path[0] != '/')
        return ERROR_INVALID_NAME;
    struct stat st {};
    CheckMayBlock("stat");
    if (::stat(path.c_str(), &st) != 0)
        return LastWin32Error();
    if (!S_ISDIR(st.st_mode)) {
        out = {path, path};
        return ERROR_SUCCESS;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return LastWin32Error();

    // The mounts of the folder's own device whose source is a block device.
    std::vector<TMountEntry> candidates;
    // st_dev numbers the folder's file system, so the comparison drops mounts of other file
    // systems, and the block-device test drops sources such as "tmpfs". Several mounts of one
    // device can remain, as with bind mounts; FindMountOf picks among them by the resolved path.
    for (TMountEntry& mount : ReadMountTable()) {
        struct stat sourceStat {};
        if (mount.Major == major(st.st_dev) && mount.Minor == minor(st.st_dev) && !mount.Source.empty() &&
            mount.Source[0] == '/' && ::stat(mount.Source.c_str(), &sourceStat) == 0 &&
            S_ISBLK(sourceStat.st_mode))
            candidates.push_back(std::move(mount));
    }
    const TMountEntry* best = FindMountOf(candidates, resolved);
    if (!best)
        return ERROR_NOT_SUPPORTED;
    out = {best->MountPoint, best->Source};
    return ERROR_SUCCESS;
}

DWORD TRawDeviceFile::Open(const std::string& path) {
    fLength = 0;
    CheckMayBlock("open");
    fFd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fFd)
        return LastWin32Error();
    struct stat st {};
    // A failed fstat or size query does not fail the open; it leaves the length at 0.
    if (::fstat(fFd.Get(), &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            uint64_t bytes = 0;
            if (::ioctl(fFd.Get(), BLKGETSIZE64, &bytes) == 0)
                fLength = bytes;
        } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
            fLength = static_cast<uint64_t>(st.st_size);
        }
    }
    return ERROR_SUCCESS;
}

DWORD TRawDeviceFile::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& received) const {
    received = 0;
    auto* bytes = static_cast<char*>(buffer);
    // With count 4096 and a first pread of 1024 bytes, the next asks for 3072 at offset + 1024.
    // Reaching the end still returns ERROR_SUCCESS, so callers must compare received with count.
    while (received < count) {
        ssize_t n =
            ::pread(fFd.Get(), bytes + received, count - received, static_cast<off_t>(offset + received));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastWin32Error();
        }
        if (n == 0)
            break;
        received += static_cast<uint32_t>(n);
    }
    return ERROR_SUCCESS;
}

} // namespace bh
