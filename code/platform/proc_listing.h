#pragma once
// What the readers of procfs share: an open directory listing that closes
// itself, the test for a name made of digits only (a process id, a
// descriptor number) and the reading of a whole procfs file.

#include "platform/unique_fd.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace bh {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

inline bool IsDecimalName(const char* name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

// The whole text of the file `name` in dirFd; "" when it cannot be opened
// (the process went). A procfs file has no size to read up to: it is read
// until its end.
inline std::string ReadProcFileAt(int dirFd, const char* name) {
    TUniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

} // namespace bh
