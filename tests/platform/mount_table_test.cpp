/*
 * Checks how mount table text becomes entries and how a path is matched to the mount that holds
 * it. Two tests parse one fixed text, so their results do not depend on the machine; the other two
 * ask the running system's own table and a temporary folder. Matching relies on the order of the
 * entries, because two mounts may share one mount point.
 */
#include "platform/mount_table.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Optional fields, escaped blanks, tabs and backslashes, a stacked mount and a malformed line.
constexpr const char* kMountInfo = "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                   "40 28 8:17 / /media/anna/My\\040Disk rw,nosuid master:3 "
                                   "propagation_from:1 - vfat /dev/sdb1 rw,fmask=0022\n"
                                   "41 28 0:50 /export /mnt/net rw - nfs4 server:/export rw\n"
                                   "42 28 0:51 / /mnt/tab\\011and\\134slash rw - tmpfs tmp\\040fs rw\n"
                                   "43 28 8:33 / /mnt/disk rw - ext4 /dev/sdc1 rw\n"
                                   "44 43 8:49 / /mnt/disk rw - xfs /dev/sdd1 rw\n"
                                   "45 28 8:65 / /mnt/diskette rw - ext4 /dev/sde1 rw\n"
                                   "this line is not a mount\n"
                                   "46 28 8:81 / /no/separator rw ext4 /dev/sdf1 rw\n";

TEST(MountTable, ParsesFieldsAndDecodesEscapes) {
    auto mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 7u);
    const TMountEntry& usb = mounts[1];
    EXPECT_EQ(usb.MountId, 40);
    EXPECT_EQ(usb.ParentId, 28);
    EXPECT_EQ(usb.Major, 8u);
    EXPECT_EQ(usb.Minor, 17u);
    EXPECT_EQ(usb.Root, "/");
    EXPECT_EQ(usb.MountPoint, "/media/anna/My Disk");
    // Type and source are counted from the "-", since the optional fields before it vary in
    // number: two on this line, none on the next.
    EXPECT_EQ(usb.FileSystemType, "vfat");
    EXPECT_EQ(usb.Source, "/dev/sdb1");
    EXPECT_EQ(mounts[2].Root, "/export");
    EXPECT_EQ(mounts[2].Source, "server:/export");
    // Escapes are three octal digits: 011 is 9, a tab, and 134 is 92, a backslash.
    EXPECT_EQ(mounts[3].MountPoint, "/mnt/tab\tand\\slash");
    EXPECT_EQ(mounts[3].Source, "tmp fs");
    EXPECT_EQ(DecodeMountInfoField("a\\04"), "a\\04"); // cut-short escape stays as written
}

TEST(MountTable, LongestContainingMountPointWins) {
    auto mounts = ParseMountInfo(kMountInfo);
    const struct {
        const char* Path;
        int MountId;
    } cases[] = {
        {"/", 28},
        {"/home/anna", 28},
        {"/media/anna/My Disk", 40},
        {"/media/anna/My Disk/photos/a.jpg", 40},
        {"/media/anna/My Diskette", 28}, // a longer name is not below the mount point
        {"/mnt/disk/x", 44},             // of stacked mounts the last listed is visible
        {"/mnt/diskette/x", 45},
    };
    for (const auto& c : cases) {
        const TMountEntry* m = FindMountOf(mounts, c.Path);
        ASSERT_NE(m, nullptr) << c.Path;
        EXPECT_EQ(m->MountId, c.MountId) << c.Path;
    }
    // Even the root mount does not contain a path without a leading slash, so callers must expect
    // null.
    EXPECT_EQ(FindMountOf(mounts, "relative/path"), nullptr);
}

// Needs a system with /proc mounted.
TEST(MountTable, RealMountTableHoldsRootAndProc) {
    auto mounts = ReadMountTable();
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(GetMountPointOfPath("/"), "/");
    EXPECT_EQ(GetMountPointOfPath("/proc/self/status"), "/proc");
    auto proc = GetMountOfPath("/proc");
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->FileSystemType, "proc");
}

TEST(MountTable, ResolvesLinksAndMissingTails) {
    test::TempFolder temp;
    // The temporary folder may itself lie behind a link, so expected paths build on its resolved
    // form.
    std::string real = ResolvePathForMounts(temp.Path());
    ASSERT_FALSE(real.empty());
    temp.MakeFolder("a/b");
    ASSERT_EQ(::symlink((temp.Path() + "/a/b").c_str(), (temp.Path() + "/link").c_str()), 0);
    EXPECT_EQ(ResolvePathForMounts(temp / "link"), real + "/a/b");
    EXPECT_EQ(ResolvePathForMounts(temp / "link/missing/deeper"), real + "/a/b/missing/deeper");
    // A missing name cannot be a link, so ".." simply cancels it and "a" is looked up in the
    // folder above.
    EXPECT_EQ(ResolvePathForMounts(temp / "missing/../a"), real + "/a");
    EXPECT_EQ(ResolvePathForMounts(""), "");
    // The mount of a path that does not exist yet is the one of its existing part.
    EXPECT_EQ(GetMountPointOfPath("/proc/no-such-entry/x"), "/proc");
}

} // namespace
} // namespace bh
