#include "platform/file_times_clock.h"

#include "platform/blocking_check.h"

#include <algorithm>
#include <array>
#include <sys/vfs.h>

namespace bh {

TFileTimesClock GetFileTimesClock(int fd) {
    // The kernel's own file systems on a local disk or in memory. Overlays
    // are left out: their lower layers may lie on a share.
    constexpr std::array<__fsword_t, 7> kChangeTimeKept{
        0xEF53,                              // ext2, ext3, ext4
        0x58465342,                          // XFS
        static_cast<__fsword_t>(0x9123683E), // btrfs
        static_cast<__fsword_t>(0xF2F52010), // f2fs
        0x01021994,                          // tmpfs
        0x858458F6,                          // ramfs
        0x2fc12fc1,                          // ZFS
    };
    constexpr std::array<__fsword_t, 3> kChangeTimeSettable{
        0x4d44,     // FAT (vfat, msdos): the change time is the modification time
        0x2011BAB0, // exFAT: likewise
        0x7366746e, // NTFS (ntfs3): its change time may be set
    };
    struct statfs fs {};
    CheckMayBlock("fstatfs");
    if (::fstatfs(fd, &fs) != 0)
        return TFileTimesClock::ftcOther;
    const auto in = [&fs](const auto& types) {
        return std::find(types.begin(), types.end(), fs.f_type) != types.end();
    };
    if (in(kChangeTimeKept))
        return TFileTimesClock::ftcThisMachine;
    if (in(kChangeTimeSettable))
        return TFileTimesClock::ftcThisMachineSettableChange;
    return TFileTimesClock::ftcOther;
}

} // namespace bh
