/*
 * Reads an entry's status with one statx call and converts it to the program's kind, attribute
 * bits and FILETIME values. StatPath opens the parent folder and hands the last component to
 * StatAt, and IsEntryGone judges by the code StatPath returns. The output is filled after statx
 * has succeeded, so a failed call leaves it as it was.
 */
#include "platform/file_status.h"

#include "platform/blocking_check.h"
#include "platform/long_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace bh {

namespace {

// These fields are requests; statx reports in stx_mask which ones it filled, and StatAt consults
// that for the birth time.
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME |
                                STATX_UID;

FILETIME FileTimeFromStatx(const struct statx_timestamp& ts) {
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

TFileKind KindFromMode(uint32_t mode) {
    if (S_ISDIR(mode))
        return fkDirectory;
    if (S_ISLNK(mode))
        return fkSymbolicLink;
    if (S_ISREG(mode))
        return fkFile;
    return fkOther;
}

} // namespace

DWORD StatAt(int dirFd, const char* name, TFileStatus& out) {
    return StatAt(dirFd, name, name, out);
}

DWORD StatAt(int dirFd, const char* name, std::string_view attributeName, TFileStatus& out) {
    struct statx sx {};
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
    // Without AT_EMPTY_PATH statx rejects an empty name. With it dirFd may be an open file as well
    // as a folder, which TFileStream::GetStatus relies on.
    if (*name == '\0')
        flags |= AT_EMPTY_PATH;
    CheckMayBlock("statx");
    if (::statx(dirFd, name, flags, kStatxMask, &sx) != 0)
        return LastWin32Error();
    out.Kind = KindFromMode(sx.stx_mode);
    out.Mode = sx.stx_mode;
    out.LinkCount = sx.stx_nlink;
    out.OwnerId = sx.stx_uid;
    // The attribute bit means something only when the mask says it is supported; otherwise the
    // entry counts as no mount root.
    out.IsMountRoot =
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    out.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.Inode = sx.stx_ino;
    out.Size = sx.stx_size;
    // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
    // 4096 bytes.
    out.AllocatedSize = sx.stx_blocks * 512;
    out.CreationTime =
        FileTimeFromBirthTime((sx.stx_mask & STATX_BTIME) != 0, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    out.LastAccessTime = FileTimeFromStatx(sx.stx_atime);
    out.LastWriteTime = FileTimeFromStatx(sx.stx_mtime);
    out.ChangeTime = FileTimeFromStatx(sx.stx_ctime);
    bool compressed = (sx.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
    out.Attributes =
        SynthesizeFileAttributes(attributeName, out.Kind, out.Mode, out.Size, out.AllocatedSize, compressed);
    return ERROR_SUCCESS;
}

DWORD StatPath(const std::string& path, TFileStatus& out) {
    TUniqueFd parent;
    std::string name;
    // A failure here concerns a component before the last, so "not found" becomes
    // ERROR_PATH_NOT_FOUND and ERROR_FILE_NOT_FOUND is left to StatAt.
    if (DWORD e = OpenParentOf(path, parent, name))
        return e == ERROR_DIRECTORY || e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e;
    return StatAt(parent.Get(), name.c_str(), out);
}

DWORD OpenEntryAt(int dirFd, const char* name, TUniqueFd& out) {
    CheckMayBlock("openat");
    // O_PATH needs no read permission on the entry and does not open a FIFO or device for I/O.
    out.Reset(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return out ? ERROR_SUCCESS : LastWin32Error();
}

bool IsEntryGone(const std::string& path) {
    TFileStatus status;
    return IsNotFoundError(StatPath(path, status));
}

TSpecialFile SpecialFileOf(const TFileStatus& status) {
    if (S_ISSOCK(status.Mode))
        return TSpecialFile::sfSocket;
    if (S_ISFIFO(status.Mode))
        return TSpecialFile::sfFifo;
    if (S_ISCHR(status.Mode) || S_ISBLK(status.Mode))
        return TSpecialFile::sfDevice;
    return TSpecialFile::sfNone;
}

} // namespace bh
