#pragma once
// What the readers of procfs share: an open directory listing that closes
// itself, and the test for a name made of digits only (a process id, a
// descriptor number).

#include <cctype>
#include <dirent.h>
#include <memory>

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

} // namespace bh
