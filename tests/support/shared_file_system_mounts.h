#pragma once
// One file system mounted at two places, each showing a different folder of
// it (tests that run as root): an ext4 image whose folder "sub" is also bound
// elsewhere, or a btrfs image whose subvolumes "@a" and "@b" are mounted each
// on its own. Each mount shows a file "x/in.txt" of its own. Unmounted when
// the object goes; not mounted where loop mounting is not permitted.

#include <memory>
#include <string>
#include <vector>

namespace bh::test {

class ScopedMount;

enum class SharedMountKind { BindOfSubfolder, BtrfsSubvolumes };

class SharedFileSystemMounts {
public:
    // The image and the mount points go below `folder`.
    SharedFileSystemMounts(SharedMountKind kind, const std::string& folder);
    ~SharedFileSystemMounts();
    SharedFileSystemMounts(const SharedFileSystemMounts&) = delete;
    SharedFileSystemMounts& operator=(const SharedFileSystemMounts&) = delete;

    bool Mounted() const { return fMounted; }
    // ext4: the whole file system ("drive"); btrfs: "@a".
    const std::string& First() const { return fFirst; }
    // ext4: "drive/sub" bound on "bind"; btrfs: "@b".
    const std::string& Second() const { return fSecond; }

private:
    void MountBind(const std::string& folder);
    void MountBtrfs(const std::string& folder);

    std::string fFirst, fSecond, fLoopDevice;
    std::vector<std::unique_ptr<ScopedMount>> fMounts; // unmounted last first
    bool fMounted = false;
};

} // namespace bh::test
