#pragma once
// An exclusive advisory lock (flock) on a lock file, held while the object
// holds it. Two open descriptions of the file exclude each other, also within
// one process.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <string>

namespace bh {

class TFileLock {
public:
    TFileLock() = default;
    TFileLock(TFileLock&&) noexcept = default;
    TFileLock& operator=(TFileLock&&) noexcept = default;

    // Opens the file for reading and writing (created for its owner when
    // missing, never through a symbolic link) and locks it without waiting.
    // ERROR_SUCCESS with the lock held; ERROR_LOCK_VIOLATION while another
    // holds it; otherwise the Win32 code of the failure.
    DWORD TryAcquire(const std::string& path);
    void Release() { fFd.Reset(); }
    bool IsHeld() const { return fFd.Valid(); }

private:
    TUniqueFd fFd;
};

} // namespace bh
