#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace bh {

DWORD TFileLock::TryAcquire(const std::string& path) {
    Release();
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : LastWin32Error();
    }
    fFd = std::move(fd);
    return ERROR_SUCCESS;
}

} // namespace bh
