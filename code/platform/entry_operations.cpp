#include "platform/entry_operations.h"

#include "platform/blocking_check.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace bh {

namespace {

// The immutable and append-only marks of the entry (a link not followed),
// as far as its file system reports them.
uint64_t MarksAt(int dirFd, const char* name, int flags) {
    struct statx sx {};
    CheckMayBlock("statx");
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0)
        return 0;
    return sx.stx_attributes & sx.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
}

// What lies behind `error` (an errno value, 0 for none) of taking `name`
// out of the folder open on dirFd: for EPERM, the mark of the entry, else
// of the folder, that refused it; the kernel checks both, whoever asks.
void NoteDetail(int error, int dirFd, const char* name, TFailureDetail* detail) {
    if (!detail)
        return;
    *detail = TFailureDetail::fdNone;
    if (error != EPERM)
        return;
    uint64_t marks = MarksAt(dirFd, name, 0);
    if (marks == 0)
        marks = MarksAt(dirFd, "", AT_EMPTY_PATH);
    *detail = (marks & STATX_ATTR_IMMUTABLE) != 0 ? TFailureDetail::fdImmutable
              : (marks & STATX_ATTR_APPEND) != 0  ? TFailureDetail::fdAppendOnly
                                                  : TFailureDetail::fdNotPermitted;
}

} // namespace

DWORD RemoveEntryAt(int dirFd, const char* name, bool isDirectory, TFailureDetail* detail) {
    if (::unlinkat(dirFd, name, isDirectory ? AT_REMOVEDIR : 0) != 0) {
        const int error = errno;
        NoteDetail(error, dirFd, name, detail);
        return error == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(error);
    }
    NoteDetail(0, dirFd, name, detail);
    return ERROR_SUCCESS;
}

DWORD MoveEntryAt(int fromDirFd, const char* fromName, int toDirFd, const char* toName,
                  TFailureDetail* detail) {
    if (::renameat2(fromDirFd, fromName, toDirFd, toName, RENAME_NOREPLACE) != 0) {
        const int error = errno;
        NoteDetail(error, fromDirFd, fromName, detail);
        return Win32ErrorFromErrno(error);
    }
    NoteDetail(0, fromDirFd, fromName, detail);
    return ERROR_SUCCESS;
}

DWORD MakeDirectoryAt(int dirFd, const char* name, uint32_t mode) {
    CheckMayBlock("mkdirat");
    if (::mkdirat(dirFd, name, mode) != 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD CreateFileExclusiveAt(int dirFd, const char* name, const std::string& bytes, uint32_t mode) {
    CheckMayBlock("openat");
    int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0)
        return LastWin32Error();
    DWORD result = ERROR_SUCCESS;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = n < 0 ? LastWin32Error() : ERROR_WRITE_FAULT;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && result == ERROR_SUCCESS)
        result = LastWin32Error();
    if (result != ERROR_SUCCESS)
        ::unlinkat(dirFd, name, 0);
    return result;
}

DWORD SetModeOfOpenFile(int fd, uint32_t mode) {
    if (::fchmod(fd, mode & 07777) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD CreateSymbolicLinkAt(int dirFd, const char* name, const std::string& target) {
    if (::symlinkat(target.c_str(), dirFd, name) != 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD SetOwnerOfOpenFile(int fd, uint32_t uid, uint32_t gid) {
    if (::fchown(fd, uid, gid) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

bool HasAccessControlList(int fd) {
    // A list that only mirrors the mode bits is not stored at all.
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
        if (::fgetxattr(fd, name, nullptr, 0) > 0)
            return true;
    return false;
}

} // namespace bh
