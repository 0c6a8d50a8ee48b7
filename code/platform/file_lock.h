#pragma once
// An exclusive advisory lock (flock) on a lock file, held while the object
// holds it. Two open descriptions of the file exclude each other, also within
// one process.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <string>

namespace bh {

// Opens the lock file `name` relative to dirFd (AT_FDCWD for a path) with the
// open flags given (O_CREAT creates it for its owner): never through a
// symbolic link, never waiting (a FIFO nobody writes would block an open for
// reading), and only a regular file (ERROR_ACCESS_DENIED for anything else).
DWORD OpenLockFile(int dirFd, const std::string& name, int openFlags, TUniqueFd& fd);
// flock(LOCK_EX) of the open file without waiting: ERROR_SUCCESS,
// ERROR_LOCK_VIOLATION while another open description holds it, or the failure.
DWORD TryLockExclusive(int fd);

class TFileLock {
public:
    TFileLock() = default;
    TFileLock(TFileLock&&) noexcept = default;
    TFileLock& operator=(TFileLock&&) noexcept = default;

    // Opens the file for reading and writing (created for its owner when
    // missing, as OpenLockFile opens) and locks it without waiting.
    // ERROR_SUCCESS with the lock held; ERROR_LOCK_VIOLATION while another
    // holds it; otherwise the Win32 code of the failure.
    DWORD TryAcquire(const std::string& path);
    void Release() { fFd.Reset(); }
    bool IsHeld() const { return fFd.Valid(); }

private:
    TUniqueFd fFd;
};

} // namespace bh
