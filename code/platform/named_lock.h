#pragma once
// Named locks of the user, standing in for named mutexes: lock files in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/brenhavel-UID, and
// /run/brenhavel for root), held
// with flock. Two open descriptions of one file exclude each other, also
// within one process. A holder that ends, crashes included, lets go of its
// lock; the file itself stays behind. Lock files are regular files, opened
// without following a link and without waiting.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The folder of the named locks: $XDG_RUNTIME_DIR when it is an absolute
// path naming a folder of the process's user that others cannot reach (as
// root, the runtime folder of the user who elevated is not that);
// otherwise /tmp/brenhavel-UID (for root /run/brenhavel, which no other user
// can create first), created private (0700) when missing and used
// only when it is a real folder (never a link) of the user that others
// cannot reach. "" when neither can be used.
std::string GetNamedLockFolder();

// Not empty, at most 255 bytes, no "/" or NUL, and not "." or "..".
bool IsValidNamedLockName(std::string_view name);

class TNamedLock {
public:
    TNamedLock() = default;
    TNamedLock(TNamedLock&&) noexcept = default;
    TNamedLock& operator=(TNamedLock&&) noexcept = default;

    // Locks the named file (created private when missing, never through a
    // link), trying again every few milliseconds for up to timeoutMs (0: once).
    // ERROR_SUCCESS with the lock held; ERROR_TIMEOUT while another holds it;
    // ERROR_INVALID_NAME for a bad name; ERROR_PATH_NOT_FOUND without a lock
    // folder; otherwise the Win32 code of the failure.
    DWORD Acquire(const std::string& name, uint32_t timeoutMs);
    void Release() { fFd.Reset(); }
    // Deletes the held lock's file, then lets go: for a name used once
    // (a session's), which nobody is to take again.
    void ReleaseAndRemove();
    bool IsHeld() const { return fFd.Valid(); }

private:
    TUniqueFd fFd;
    std::string fName;
};

// True while another open description holds the named lock; false when its
// file is missing, the name is not valid or nobody holds it. Creates nothing.
bool IsNamedLockHeld(const std::string& name);

} // namespace bh
