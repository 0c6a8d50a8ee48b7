#include "support/deep_folder.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::test {

namespace {

// Creates the chain and returns the deepest folder's descriptor.
int MakeChain(const std::string& base, int depth, const std::string& name, std::string& path) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path = base;
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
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

std::string MakeDeepFile(const std::string& base, int depth, const std::string& name,
                         const std::string& fileName, const std::string& bytes) {
    std::string path;
    int dir = MakeChain(base, depth, name, path);
    int fd = ::openat(dir, fileName.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ::close(dir);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("MakeDeepFile failed");
    return path + "/" + fileName;
}

} // namespace bh::test
