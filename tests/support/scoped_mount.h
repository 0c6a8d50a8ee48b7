#pragma once
// A file system mounted on a folder for the life of the object (tests that
// run as root); detached when the object goes.

#include <string>
#include <vector>

namespace bh::test {

class ScopedMount {
public:
    // A fresh tmpfs of `sizeMiB` on `target`.
    static ScopedMount Tmpfs(const std::string& target, int sizeMiB = 1);
    // `source` bound on `target`.
    static ScopedMount Bind(const std::string& source, const std::string& target);
    // A fresh file system of `type` made by mkfs.<type> in the image file
    // `image` (`sizeMiB` large, sparse) and mounted on `target` through a
    // loop device; not mounted when the tool is missing or loop mounting is
    // not permitted.
    static ScopedMount LoopImage(const std::string& type, const std::string& image, int sizeMiB,
                                 const std::string& target);
    // The same with the maker's own argument vector (the image is appended)
    // and the type given to mount(8).
    static ScopedMount LoopImage(const std::vector<std::string>& mkfs, const std::string& mountType,
                                 const std::string& image, int sizeMiB, const std::string& target);

    // What mount(8) mounts on `target` with this argument vector.
    static ScopedMount Command(const std::vector<std::string>& mountArgv, const std::string& target);

    // An existing image file of `mountType` mounted on `target` through a loop device.
    static ScopedMount LoopExisting(const std::string& mountType, const std::string& image,
                                    const std::string& target);

    ScopedMount(ScopedMount&& other) noexcept;
    ~ScopedMount();
    ScopedMount& operator=(ScopedMount&&) = delete;

    // False when mounting is not permitted here; the test should skip.
    bool Mounted() const { return fMounted; }

private:
    ScopedMount(std::string target, bool mounted) : fTarget(std::move(target)), fMounted(mounted) {}
    std::string fTarget;
    bool fMounted = false;
};

} // namespace bh::test
