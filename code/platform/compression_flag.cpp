#include "platform/compression_flag.h"

#include "platform/blocking_check.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

namespace bh {

namespace {

// "Inappropriate ioctl" is how a file system without inode flags says no.
DWORD LastFlagError() {
    return errno == ENOTTY ? ERROR_NOT_SUPPORTED : LastWin32Error();
}

bool IsFileOrFolder(const TFileStatus& status) {
    return status.Kind == fkFile || status.Kind == fkDirectory;
}

// Only btrfs and f2fs compress what the flag marks. ext4 and others keep the
// flag as a bare bit that saves nothing, so it is not set there.
bool CompressesFlaggedFiles(int fd) {
    constexpr __fsword_t kBtrfsMagic = 0x9123683E;
    constexpr __fsword_t kF2fsMagic = static_cast<__fsword_t>(0xF2F52010);
    struct statfs fs {};
    CheckMayBlock("fstatfs");
    return ::fstatfs(fd, &fs) == 0 && (fs.f_type == kBtrfsMagic || fs.f_type == kF2fsMagic);
}

} // namespace

DWORD SetCompressionFlag(int fd, bool compress) {
    if (compress && !CompressesFlaggedFiles(fd))
        return ERROR_NOT_SUPPORTED;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return LastFlagError();
    flags = compress ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
        return LastFlagError();
    return ERROR_SUCCESS;
}

bool FileSystemCompressesFiles(const std::string& path) {
    CheckMayBlock("open");
    TUniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return !fd || CompressesFlaggedFiles(fd.Get());
}

DWORD SetCompressionFlagAt(int dirFd, const char* name, bool compress) {
    TFileStatus status;
    if (DWORD e = StatAt(dirFd, name, status))
        return e;
    if (status.Kind == fkSymbolicLink)
        return ERROR_CANT_RESOLVE_FILENAME;
    if (!IsFileOrFolder(status))
        return ERROR_NOT_SUPPORTED;
    CheckMayBlock("openat");
    TUniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : LastWin32Error();
    TFileStatus opened;
    if (DWORD e = StatAt(fd.Get(), "", opened))
        return e;
    // Replaced between the look and the open: the flag goes on nothing else.
    if (!IsFileOrFolder(opened) || opened.Device != status.Device || opened.Inode != status.Inode)
        return ERROR_ACCESS_DENIED;
    return SetCompressionFlag(fd.Get(), compress);
}

} // namespace bh
