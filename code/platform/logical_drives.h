#pragma once
// The drives a user can pick to scan: the mounted file systems that hold the
// user's own data, in place of Windows' logical drives.
//
// The rule, applied to the mount table in its order:
// - "/" is always a drive.
// - Network file systems are not local drives.
// - Kernel and runtime pseudo file systems are not drives (proc, sysfs,
//   cgroup, devtmpfs, devpts, debugfs, tracefs, securityfs, pstore, bpf,
//   configfs, mqueue, hugetlbfs, autofs, binfmt_misc, nsfs, efivarfs, ...),
//   nor are read-only images (squashfs: snaps and live media), overlay file
//   systems other than "/" (container layers), and user-space file systems
//   (fuse.*) other than block-device ones (fuseblk: ntfs-3g, exfat-fuse).
// - A memory file system (tmpfs, ramfs) is a drive only at /tmp.
// - Nothing mounted below /proc, /sys, /dev, /run (except /run/media, where
//   removable media are mounted), /snap, /var/snap, /var/lib/docker or
//   /var/lib/containers is a drive: those are the system's own areas.
// - A bind mount of a folder that another drive of the same device already
//   shows (its root lies below that drive's root) is not a drive again.
// - Of several mounts on one point, the last (the visible one) counts.

#include "platform/mount_table.h"

#include <string>
#include <vector>

namespace bh {

// The mount points of the drives among `mounts`, ordered by the mount point
// compared without regard to ASCII case.
std::vector<std::string> SelectLogicalDriveRoots(const std::vector<TMountEntry>& mounts);

// The drives of the current mount table.
std::vector<std::string> GetLogicalDriveRoots();

} // namespace bh
