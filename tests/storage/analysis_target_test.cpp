/*
 * Builds analysis targets on file systems that are really mounted and checks what each is taken
 * for. A target comes either from a scanned root or from a path with a name rule, and offers one
 * of two contexts, Linux locations or a Windows volume, while the other is null. Mounting needs
 * rights that the machine may not grant, so what cannot be mounted is skipped. The NTFS test goes
 * furthest: it writes registry hives into the volume first, because the target reads its profiles
 * from them.
 */
#include "scan/scan_fixture.h"
#include "storage/analysis_target.h"
#include "support/hive_builder.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

namespace bh {
namespace {

using test::ScopedMount;
using test::TempFolder;

TEST(AnalysisTargetTest, WindowsFileSystemNames) {
    for (const char* name : {"NTFS", "FAT32", "FAT", "exFAT"})
        EXPECT_TRUE(IsWindowsFileSystemName(name)) << name;
    // Case counts here: "NTFS" is accepted and "ntfs" is not. Names of mount types such as "vfat"
    // or "fuseblk" are refused as well.
    for (const char* name : {"ext4", "tmpfs", "btrfs", "fuseblk", "ntfs", "vfat", "fuse.fusefat", ""})
        EXPECT_FALSE(IsWindowsFileSystemName(name)) << name;
}

TEST(AnalysisTargetTest, LinuxFileSystemsUseTheLinuxTable) {
    TempFolder temp;
    const std::string tmpfs = temp.MakeFolder("tmpfs");
    // Declared after the TempFolder, so it is destroyed before the folder that holds its mount
    // point.
    ScopedMount mount = ScopedMount::Tmpfs(tmpfs);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    // The scan starts below the mount point, so that the scan root and the volume root differ and
    // a mix-up of the two would show.
    const std::string scanned = temp.MakeFolder("tmpfs/inner");
    auto root = test::MakeRoot(scanned);
    TAnalysisTargetPtr target = TAnalysisTarget::Create(*root);
    EXPECT_EQ(target->GetKind(), TAnalysisTargetKind::Linux);
    EXPECT_EQ(target->GetFileSystemName(), "tmpfs");
    EXPECT_EQ(target->GetScanRoot(), scanned);
    EXPECT_EQ(target->GetVolumeRoot(), tmpfs);
    EXPECT_EQ(target->GetRule(), TNameComparison::Exact);
    ASSERT_NE(target->GetLinuxLocations(), nullptr);
    EXPECT_EQ(target->GetWindowsVolume(), nullptr);
    // The mount decides, not the scanned folder: a path beside the scan root is on the drive,
    // though nothing was created there, while the folder above the mount is not.
    EXPECT_TRUE(target->IsOnScannedDrive(tmpfs + "/other"));
    EXPECT_FALSE(target->IsOnScannedDrive(temp.Path()));
    EXPECT_FALSE(target->IsOnScannedDrive(""));
    // On Linux a backslash is part of a name.
    EXPECT_EQ(target->JoinLocation(scanned, "a/b\\c"), scanned + "/a/b\\c");
    // An empty base stays empty instead of turning into the relative path "a".
    EXPECT_EQ(target->JoinLocation("", "a"), "");

    const std::string ext4 = temp.MakeFolder("ext4");
    ScopedMount ext4Mount = ScopedMount::LoopImage({"mkfs.ext4", "-q"}, "ext4", temp / "ext4.img", 8, ext4);
    if (!ext4Mount.Mounted())
        GTEST_SKIP() << "loop mounting is not permitted here";
    TAnalysisTargetPtr ext4Target = TAnalysisTarget::Create(ext4, TNameComparison::Exact);
    EXPECT_EQ(ext4Target->GetKind(), TAnalysisTargetKind::Linux);
    EXPECT_EQ(ext4Target->GetFileSystemName(), "ext4");
}

TEST(AnalysisTargetTest, WindowsFileSystemsAreWindowsVolumes) {
    TempFolder temp;
    struct Case {
        std::vector<std::string> Mkfs;
        const char* MountType;
        const char* Name;
    };
    // Name is both the folder's name and the expected file system name, which is not the mount
    // type: "vfat" has to come back as "FAT32".
    const Case cases[] = {
        {{"mkfs.vfat", "-F", "32"}, "vfat", "FAT32"},
        {{"mkfs.exfat"}, "exfat-fuse", "exFAT"},
    };
    for (const auto& c : cases) {
        const std::string folder = temp.MakeFolder(c.Name);
        ScopedMount mount =
            ScopedMount::LoopImage(c.Mkfs, c.MountType, temp / (std::string(c.Name) + ".img"), 40, folder);
        if (!mount.Mounted()) {
            std::cerr << c.Name << " cannot be mounted here\n";
            // Goes on to the next case, since GTEST_SKIP would return from the test and leave the
            // other file system untried.
            continue;
        }
        TAnalysisTargetPtr target = TAnalysisTarget::Create(folder, TNameComparison::Exact);
        EXPECT_EQ(target->GetKind(), TAnalysisTargetKind::WindowsVolume) << c.Name;
        EXPECT_EQ(target->GetFileSystemName(), c.Name);
        ASSERT_NE(target->GetWindowsVolume(), nullptr);
        EXPECT_EQ(target->GetLinuxLocations(), nullptr);
        // The volume is freshly formatted and holds no hives, and still gets the letter C.
        EXPECT_EQ(target->GetWindowsVolume()->GetLetter(), 'C');
    }
}

// A real NTFS volume: ntfs-3g compares names exactly, the hives and
// Windows do not.
TEST(AnalysisTargetTest, NtfsVolumeWithTwoProfiles) {
    TempFolder temp;
    const std::string volume = temp.MakeFolder("ntfs");
    ScopedMount mount =
        ScopedMount::LoopImage({"mkntfs", "-F", "-Q", "-q"}, "ntfs-3g", temp / "ntfs.img", 16, volume);
    if (!mount.Mounted())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    // The folders are spelled differently from the paths in the hives below, such as "USERS/ann"
    // for "Users\Ann", so they are found only if case is ignored.
    std::filesystem::create_directories(volume + "/windows/SYSTEM32/config");
    std::filesystem::create_directories(volume + "/USERS/ann/AppData/roaming");
    std::filesystem::create_directories(volume + "/USERS/Ben");
    {
        test::HiveWriter software(volume + "/windows/SYSTEM32/config/SOFTWARE");
        software.SetString("Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "C:\\Windows");
        // Only Ann is listed with a SID. Ben has just a folder and a hive, and must still come out
        // as a profile.
        software.SetExpandString("Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-7-1001",
                                 "ProfileImagePath", "%SystemDrive%\\Users\\Ann");
        software.Commit();
    }
    const char* shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    {
        test::HiveWriter ann(volume + "/USERS/ann/NTUSER.DAT");
        ann.SetExpandString(shellFolders, "{374DE290-123F-4565-9164-39C4925E467B}", "D:\\Downloads");
        ann.SetExpandString(shellFolders, "AppData", "%USERPROFILE%\\AppData\\Roaming");
        ann.Commit();
    }
    {
        test::HiveWriter ben(volume + "/USERS/Ben/NTUSER.DAT");
        ben.Commit();
    }
    // Only USERS is scanned, but the SOFTWARE hive lies outside it, so the SID expected below
    // shows that the whole volume is consulted.
    auto root = test::MakeRoot(volume + "/USERS");
    TAnalysisTargetPtr target = TAnalysisTarget::Create(*root);
    ASSERT_EQ(target->GetKind(), TAnalysisTargetKind::WindowsVolume);
    EXPECT_EQ(target->GetFileSystemName(), "NTFS");
    EXPECT_EQ(target->GetVolumeRoot(), volume);
    const TWindowsVolumeContext* windows = target->GetWindowsVolume();
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->GetLetter(), 'C');
    ASSERT_EQ(windows->GetProfiles().size(), 2u);
    const TWindowsProfile& ann = windows->GetProfiles()[0];
    EXPECT_EQ(ann.Name, "ann");
    EXPECT_EQ(ann.Folder, volume + "/USERS/ann");
    EXPECT_EQ(ann.Sid, "S-1-5-21-7-1001");
    EXPECT_EQ(windows->ToTreePath(ann.KnownFolders.AppData), volume + "/USERS/ann/AppData/roaming");
    EXPECT_EQ(windows->MapPath(ann.KnownFolders.Downloads).Place, TWindowsPathPlace::OtherDrive);
    EXPECT_EQ(windows->GetProfiles()[1].Name, "Ben");
    // On a Windows volume the backslash separates names, and each part takes the spelling found on
    // disk: "ANN\appdata" becomes "ann/AppData".
    EXPECT_EQ(target->JoinLocation(volume + "/USERS", "ANN\\appdata"), volume + "/USERS/ann/AppData");
}

} // namespace
} // namespace bh
