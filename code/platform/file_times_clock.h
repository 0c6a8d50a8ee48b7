#pragma once
// Whose clock stamps a file system's times. A local file system stamps a
// change with this machine's clock, so a time read now can be set beside
// the times of its entries; a network share takes the server's, and a
// FUSE program whatever it gives, either of which may run ahead or behind.

namespace bh {

// Whether the file system of the entry open on fd is one that stamps its
// times with this machine's clock (ext4, XFS, btrfs, f2fs, tmpfs, FAT,
// exFAT, the kernel's NTFS). False when it cannot be told.
bool AreFileTimesFromThisClock(int fd);

} // namespace bh
