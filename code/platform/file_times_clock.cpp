#include "platform/file_times_clock.h"

#include <algorithm>
#include <array>
#include <sys/vfs.h>

namespace bh {

bool AreFileTimesFromThisClock(int fd) {
    // The kernel's own file systems on a local disk or in memory. Overlays
    // are left out: their lower layers may lie on a share.
    constexpr std::array<__fsword_t, 10> kLocal{
        0xEF53,                              // ext2, ext3, ext4
        0x58465342,                          // XFS
        static_cast<__fsword_t>(0x9123683E), // btrfs
        static_cast<__fsword_t>(0xF2F52010), // f2fs
        0x01021994,                          // tmpfs
        0x858458F6,                          // ramfs
        0x4d44,                              // FAT (vfat, msdos)
        0x2011BAB0,                          // exFAT
        0x7366746e,                          // NTFS (ntfs3)
        0x2fc12fc1,                          // ZFS
    };
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && std::find(kLocal.begin(), kLocal.end(), fs.f_type) != kLocal.end();
}

} // namespace bh
