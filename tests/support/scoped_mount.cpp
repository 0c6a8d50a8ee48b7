/*
 * Mounts through mount(2) or the mount tool and returns an object whose destructor detaches the
 * mount. Failure at any step gives an object with fMounted false, which unmounts nothing. The
 * target folder is not created here and must exist.
 */
#include "support/scoped_mount.h"

#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace bh::test {

ScopedMount ScopedMount::Tmpfs(const std::string& target, int sizeMiB) {
    const std::string options = "size=" + std::to_string(sizeMiB) + "m";
    return ScopedMount(target, ::mount("none", target.c_str(), "tmpfs", 0, options.c_str()) == 0);
}

ScopedMount ScopedMount::Bind(const std::string& source, const std::string& target) {
    return ScopedMount(target, ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0);
}

ScopedMount ScopedMount::LoopImage(const std::string& type, const std::string& image, int sizeMiB,
                                   const std::string& target) {
    return LoopImage({"mkfs." + type}, type, image, sizeMiB, target);
}

ScopedMount ScopedMount::LoopImage(const std::vector<std::string>& mkfs, const std::string& mountType,
                                   const std::string& image, int sizeMiB, const std::string& target) {
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The cast comes before the shift, so 4096 MiB does not overflow an int; 8 gives 8388608
    // bytes.
    bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sizeMiB) << 20) == 0;
    if (fd >= 0)
        ::close(fd);
    std::vector<std::string> argv = mkfs;
    argv.push_back(image);
    // The maker runs only on a file that got its full size.
    made = made && RunTool(argv).ExitCode == 0;
    // mount(8) sets the loop device up and frees it again when the file system goes.
    return ScopedMount(
        target, made && RunTool({"mount", "-o", "loop", "-t", mountType, image, target}).ExitCode == 0);
}

ScopedMount ScopedMount::Command(const std::vector<std::string>& mountArgv, const std::string& target) {
    return ScopedMount(target, RunTool(mountArgv).ExitCode == 0);
}

ScopedMount ScopedMount::LoopExisting(const std::string& mountType, const std::string& image,
                                      const std::string& target) {
    // The image is neither truncated nor formatted, so its contents stay.
    return ScopedMount(target,
                       RunTool({"mount", "-o", "loop", "-t", mountType, image, target}).ExitCode == 0);
}

// The source gives up the mount, otherwise its destructor would detach what the new object now
// holds.
ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : fTarget(std::move(other.fTarget)), fMounted(std::exchange(other.fMounted, false)) {}

ScopedMount::~ScopedMount() {
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
    if (fMounted)
        ::umount2(fTarget.c_str(), MNT_DETACH);
}

} // namespace bh::test
