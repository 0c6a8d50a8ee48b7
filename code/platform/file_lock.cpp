/*
 * Takes a non-blocking exclusive flock on a regular file. The open descriptor moves into the
 * object once both the open and the lock have succeeded, so owning a descriptor and holding the
 * lock mean the same thing.
 */
#include "platform/file_lock.h"

#include "platform/blocking_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace bh {

DWORD OpenLockFile(int dirFd, const std::string& name, int openFlags, TUniqueFd& fd) {
    CheckMayBlock("openat");
    fd.Reset(::openat(dirFd, name.c_str(), openFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.Reset();
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

DWORD TryLockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : LastWin32Error();
    }
    return ERROR_SUCCESS;
}

DWORD TFileLock::TryAcquire(const std::string& path) {
    // Given up before the new attempt: on the same file, the object's own earlier open description
    // would refuse the new lock.
    Release();
    TUniqueFd fd;
    if (const DWORD error = OpenLockFile(AT_FDCWD, path, O_RDWR | O_CREAT, fd))
        return error;
    if (const DWORD error = TryLockExclusive(fd.Get()))
        return error;
    fFd = std::move(fd);
    return ERROR_SUCCESS;
}

} // namespace bh
