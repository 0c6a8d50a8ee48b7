/*
 * Makes nested folders level by level, each relative to its parent's descriptor, so that below the
 * base no system call needs the full path, which may exceed the system's limit. MakeChain descends
 * and hands the deepest folder's descriptor to its caller, who must close it. The path is only put
 * together as text, and failures are thrown as std::runtime_error.
 */
#include "support/deep_folder.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::test {

namespace {

// Creates the chain (given to `owner` unless it is kKeepOwner) and returns
// the deepest folder's descriptor.
int MakeChain(const std::string& base, int depth, const std::string& name, std::string& path,
              unsigned owner = kKeepOwner) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path = base;
    // A level that already exists is reused: only the openat decides. If it fails, fd turns
    // negative, the loop ends and the function throws. A depth of 0 returns the base itself.
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
        if (owner != kKeepOwner)
            ::fchownat(fd, name.c_str(), owner, owner, AT_SYMLINK_NOFOLLOW);
        // The next level is opened before the current one is closed, since it is looked up
        // relative to it; at most two descriptors are open at a time.
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    if (fd < 0)
        throw std::runtime_error("MakeDeepFolder failed");
    return fd;
}

} // namespace

std::string MakeDeepFolder(const std::string& base, int depth, const std::string& name) {
    std::string path;
    ::close(MakeChain(base, depth, name, path));
    return path;
}

std::string MakeDeepFiles(const std::string& base, int depth, const std::string& name,
                          const std::string& stem, int count, unsigned owner) {
    std::string path;
    int dir = MakeChain(base, depth, name, path, owner);
    bool made = true;
    for (int i = 0; i < count && made; ++i) {
        const std::string file = stem + std::to_string(i);
        // O_EXCL makes a file that already exists a failure, so the count is of newly made files.
        const int fd = ::openat(dir, file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        made = fd >= 0;
        if (made)
            ::close(fd);
        if (made && owner != kKeepOwner)
            ::fchownat(dir, file.c_str(), owner, owner, AT_SYMLINK_NOFOLLOW);
    }
    ::close(dir);
    // Thrown only after the folder's descriptor is closed, so a failure does not leak it.
    if (!made)
        throw std::runtime_error("MakeDeepFiles failed");
    return path;
}

std::string MakeDeepFile(const std::string& base, int depth, const std::string& name,
                         const std::string& fileName, const std::string& bytes) {
    std::string path;
    int dir = MakeChain(base, depth, name, path);
    int fd = ::openat(dir, fileName.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ::close(dir);
    // A short write counts as a failure too.
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("MakeDeepFile failed");
    return path + "/" + fileName;
}

} // namespace bh::test
