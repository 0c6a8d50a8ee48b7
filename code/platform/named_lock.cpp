#include "platform/named_lock.h"

#include "platform/blocking_check.h"
#include "platform/file_lock.h"
#include "platform/file_time.h"
#include "platform/user_account.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {

namespace {

constexpr uint32_t kRetrySleepMs = 5;

// A lock folder must be the process's own and private: a folder another
// user can write lets that user plant files, links and FIFOs under the names.
bool IsOwnPrivateFolder(int dirFd) {
    struct stat st {};
    return ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == GetCurrentUserId() &&
           (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR open, when it is an absolute path naming a private folder
// of ours (as root it may be the user's, passed on by pkexec: not ours).
DWORD OpenRuntimeFolder(TUniqueFd& dir) {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || value[0] != '/')
        return ERROR_PATH_NOT_FOUND;
    CheckMayBlock("open");
    dir.Reset(::open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return LastWin32Error();
    if (!IsOwnPrivateFolder(dir.Get())) {
        dir.Reset();
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Root's folder lies where only root may create it: under /tmp another user
// could make /tmp/brenhavel-0 first and leave root without locks.
std::string FallbackFolder() {
    const uint32_t uid = GetCurrentUserId();
    return uid == 0 ? "/run/brenhavel" : "/tmp/brenhavel-" + std::to_string(uid);
}

// The folder open as a descriptor; every folder is checked on the open
// descriptor itself, so a link or another user's folder put in its place
// is never used.
DWORD OpenLockFolder(TUniqueFd& dir) {
    if (OpenRuntimeFolder(dir) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    std::string fallback = FallbackFolder();
    CheckMayBlock("mkdir");
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return LastWin32Error();
    dir.Reset(::open(fallback.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : LastWin32Error();
    if (!IsOwnPrivateFolder(dir.Get())) {
        dir.Reset();
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

} // namespace

std::string GetNamedLockFolder() {
    TUniqueFd dir;
    if (OpenRuntimeFolder(dir) == ERROR_SUCCESS)
        return std::getenv("XDG_RUNTIME_DIR");
    return OpenLockFolder(dir) == ERROR_SUCCESS ? FallbackFolder() : std::string();
}

bool IsValidNamedLockName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

DWORD TNamedLock::Acquire(const std::string& name, uint32_t timeoutMs) {
    Release();
    if (!IsValidNamedLockName(name))
        return ERROR_INVALID_NAME;
    TUniqueFd dir;
    if (DWORD e = OpenLockFolder(dir))
        return e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e;
    TUniqueFd fd;
    if (DWORD e = OpenLockFile(dir.Get(), name, O_RDWR | O_CREAT, fd))
        return e;
    const uint64_t start = GetTickCount64();
    for (;;) {
        DWORD e = TryLockExclusive(fd.Get());
        if (e == ERROR_SUCCESS) {
            fFd = std::move(fd);
            fName = name;
            return ERROR_SUCCESS;
        }
        if (e != ERROR_LOCK_VIOLATION)
            return e;
        if (GetTickCount64() - start >= timeoutMs)
            return ERROR_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
    }
}

void TNamedLock::ReleaseAndRemove() {
    if (!fFd)
        return;
    TUniqueFd dir;
    if (OpenLockFolder(dir) == ERROR_SUCCESS) {
        // Only the file this lock holds: one put under its name meanwhile stays.
        struct stat held {};
        struct stat named {};
        CheckMayBlock("fstatat");
        if (::fstat(fFd.Get(), &held) == 0 &&
            ::fstatat(dir.Get(), fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlinkat(dir.Get(), fName.c_str(), 0);
    }
    Release();
}

bool IsNamedLockHeld(const std::string& name) {
    if (!IsValidNamedLockName(name))
        return false;
    TUniqueFd dir;
    if (OpenLockFolder(dir) != ERROR_SUCCESS)
        return false;
    TUniqueFd fd;
    if (OpenLockFile(dir.Get(), name, O_RDONLY, fd) != ERROR_SUCCESS)
        return false;
    // Closing the descriptor lets go of a lock taken here.
    return TryLockExclusive(fd.Get()) == ERROR_LOCK_VIOLATION;
}

} // namespace bh
