#include "support/scoped_mount.h"

#include <sys/mount.h>
#include <utility>

namespace bh::test {

ScopedMount ScopedMount::Tmpfs(const std::string& target) {
    return ScopedMount(target, ::mount("none", target.c_str(), "tmpfs", 0, "size=1m") == 0);
}

ScopedMount ScopedMount::Bind(const std::string& source, const std::string& target) {
    return ScopedMount(target, ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0);
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : fTarget(std::move(other.fTarget)), fMounted(std::exchange(other.fMounted, false)) {}

ScopedMount::~ScopedMount() {
    if (fMounted)
        ::umount2(fTarget.c_str(), MNT_DETACH);
}

} // namespace bh::test
