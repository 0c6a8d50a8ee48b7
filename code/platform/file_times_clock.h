#pragma once
// Whose clock stamps a file system's times. A local file system stamps a
// change with this machine's clock, so a time read now can be set beside
// the times of its entries; a network share takes the server's, and a
// FUSE program whatever it gives, either of which may run ahead or behind.
// Some local file systems keep no change time of their own: FAT and exFAT
// give the modification time for it, and the kernel's NTFS one a program
// may set; there, times put back by a program hide a later change.

namespace bh {

enum class TFileTimesClock {
    ftcThisMachine,               // ext4, XFS, btrfs, f2fs, tmpfs, ramfs, ZFS
    ftcThisMachineSettableChange, // FAT, exFAT, the kernel's NTFS
    ftcOther,                     // anything else, or it cannot be told
};

// The clock of the file system of the entry open on fd.
TFileTimesClock GetFileTimesClock(int fd);

} // namespace bh
