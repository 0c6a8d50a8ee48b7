#include "platform/logical_drives.h"
#include "platform/mount_table.h"
#include "platform/mount_table_watch.h"
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// A desktop machine's table: the system's own mounts, a btrfs layout with
// subvolumes, removable media, a bind mount, a snap, a container layer, a
// network share and a mount hidden under another.
constexpr const char* kMountInfo =
    "22 1 0:21 / /proc rw - proc proc rw\n"
    "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
    "24 1 0:5 / /dev rw - devtmpfs udev rw\n"
    "25 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "26 1 0:25 / /run rw - tmpfs tmpfs rw\n"
    "28 1 0:31 /@ / rw - btrfs /dev/nvme0n1p2 rw\n"
    "29 28 0:31 /@home /home rw - btrfs /dev/nvme0n1p2 rw\n"
    "30 28 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
    "31 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "32 26 0:41 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "33 32 0:42 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "34 26 8:17 / /run/media/anna/USB\\040STICK rw - exfat /dev/sdb1 rw\n"
    "35 28 8:33 / /media/anna/Backup rw - fuseblk /dev/sdc1 rw\n"
    "36 28 0:31 /@home/anna/projects /srv/projects rw - btrfs /dev/nvme0n1p2 rw\n"
    "37 28 7:3 / /snap/core22/1033 ro - squashfs /dev/loop3 ro\n"
    "38 28 0:60 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
    "39 28 0:61 / /mnt/nas rw - nfs4 nas:/export rw\n"
    "40 28 8:49 / /mnt/data rw - ext4 /dev/sdd1 rw\n"
    "41 40 8:65 / /mnt/data rw - xfs /dev/sde1 rw\n"
    "42 28 0:62 / /mnt/ramdisk rw - ramfs ramfs rw\n";

TEST(LogicalDrives, OnlyTheFileSystemsThatHoldTheUsersDataAreDrives) {
    std::vector<std::string> drives = SelectLogicalDriveRoots(ParseMountInfo(kMountInfo));
    // Sorted without regard to case; "/" first.
    EXPECT_EQ(drives, (std::vector<std::string>{"/", "/boot/efi", "/home", "/media/anna/Backup", "/mnt/data",
                                                "/run/media/anna/USB STICK", "/tmp"}));
}

TEST(LogicalDrives, TheRootIsADriveWhateverItsType) {
    // A container's root is an overlay; the table of a minimal system holds little else.
    auto drives =
        SelectLogicalDriveRoots(ParseMountInfo("1 0 0:50 / / rw - overlay overlay rw\n"
                                               "2 1 0:51 / /proc rw - proc proc rw\n"
                                               "3 1 254:0 /data /data rw - ext4 /dev/vda rw\n"
                                               "4 1 254:0 /data/sub /elsewhere rw - ext4 /dev/vda rw\n"));
    EXPECT_EQ(drives, (std::vector<std::string>{"/", "/data"}));
    EXPECT_FALSE(GetLogicalDriveRoots().empty());
    EXPECT_EQ(GetLogicalDriveRoots().front(), "/");
}

// Other tests mount images in temporary folders next to ours. Our copies of
// those mounts would go when such a folder is removed, and that is a change
// to our table too, so they leave it before the watch starts.
void DetachOtherTestsMounts(const std::string& ownFolder) {
    const std::string siblings = std::filesystem::path(ownFolder).parent_path().string() + "/bh-test-";
    for (const TMountEntry& entry : ReadMountTable())
        if (entry.MountPoint.starts_with(siblings))
            ::umount2(entry.MountPoint.c_str(), MNT_DETACH);
}

// In a mount namespace of its own (a child process), so that no other
// program's mounts reach the watch: 0 passed, 1 failed, 2 not permitted here.
int WatchMountsInOwnNamespace(const std::string& target) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    DetachOtherTestsMounts(std::filesystem::path(target).parent_path().string());
    std::atomic<int> changes{0};
    TMountTableWatch watch([&changes] { ++changes; });
    if (!watch.IsActive())
        return 1;
    auto waitFor = [&changes](int count) {
        for (int i = 0; i < 300 && changes.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return changes.load() >= count;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (changes.load() != 0)
        return 1;
    if (::mount("none", target.c_str(), "tmpfs", 0, "size=1m") != 0)
        return 2;
    if (!waitFor(1))
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int afterMount = changes.load();
    ::umount2(target.c_str(), MNT_DETACH);
    return waitFor(afterMount + 1) ? 0 : 1;
}

TEST(MountTableWatch, ReportsAMountAndItsRemoval) {
    test::TempFolder folder;
    const std::string target = folder.MakeFolder("usb");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(WatchMountsInOwnNamespace(target));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace bh
