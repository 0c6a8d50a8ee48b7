/*
 * Checks how volumes are identified: boot sectors are read and parsed into a format and serial
 * number, file system UUIDs are folded into 32-bit serials, and mounts are given names and drive
 * types. Boot sectors come from fixture files, damaged ones from edited copies of the FAT32
 * fixture. Most mounts are made up with a source that is no device, so that the type text alone
 * decides. The last test reads the machine's real root volume and therefore checks only what holds
 * on any ordinary system.
 */
#include "platform/boot_sector.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace bh {
namespace {

std::string Fixture(const std::string& name) {
    return test::TestDataPath("platform/" + name);
}

TEST(BootSector, RecognisesFormatsAndSerials) {
    // Made by tests/data/platform/make-boot-sectors.sh.
    const struct {
        const char* File;
        TBootSectorKind Kind;
        uint32_t Serial;
        const char* Name;
    } cases[] = {
        {"boot-sector-fat12.bin", TBootSectorKind::Fat12, 0x12AB34CD, "FAT"},
        {"boot-sector-fat16.bin", TBootSectorKind::Fat16, 0x0BADF00D, "FAT"},
        {"boot-sector-fat32.bin", TBootSectorKind::Fat32, 0xCAFE1234, "FAT32"},
        {"boot-sector-exfat.bin", TBootSectorKind::ExFat, 0x6F7D7151, "exFAT"},
        {"boot-sector-ntfs.bin", TBootSectorKind::Ntfs, 0x48758420, "NTFS"},
    };
    for (const auto& c : cases) {
        auto sector = ReadBootSector(Fixture(c.File));
        ASSERT_TRUE(sector.has_value()) << c.File;
        TBootSectorInfo info = ParseBootSector(*sector);
        EXPECT_EQ(info.Kind, c.Kind) << c.File;
        EXPECT_TRUE(info.HasSerial) << c.File;
        EXPECT_EQ(info.SerialNumber, c.Serial) << c.File;
        // FAT12 and FAT16 share one display name, which is why the kind is compared separately.
        EXPECT_STREQ(BootSectorFileSystemName(info.Kind), c.Name);
    }
}

TEST(BootSector, RefusesWhatIsNoBootSector) {
    std::string fat32 = *ReadBootSector(Fixture("boot-sector-fat32.bin"));
    std::string noSignature = fat32;
    // Byte 511 is the second half of the 55 AA mark that ends a boot sector.
    noSignature[511] = 0;
    std::string badSectorSize = fat32;
    // The sector size is a little-endian 16-bit number at offset 11. 512 is stored as 00 02, so a
    // low byte of 3 makes it 0x0203 = 515, which is no power of two.
    badSectorSize[11] = 3; // 515 bytes per sector
    std::string noSerial = fat32;
    noSerial[66] = 0; // no extended boot signature
    EXPECT_EQ(ParseBootSector(noSignature).Kind, TBootSectorKind::Unknown);
    EXPECT_EQ(ParseBootSector(badSectorSize).Kind, TBootSectorKind::Unknown);
    EXPECT_EQ(ParseBootSector(fat32.substr(0, 511)).Kind, TBootSectorKind::Unknown);
    EXPECT_EQ(ParseBootSector(std::string(512, '\0')).Kind, TBootSectorKind::Unknown);
    // A missing serial does not make the sector unknown: the format is still recognised, and
    // HasSerial tells that SerialNumber means nothing.
    TBootSectorInfo info = ParseBootSector(noSerial);
    EXPECT_EQ(info.Kind, TBootSectorKind::Fat32);
    EXPECT_FALSE(info.HasSerial);

    test::TempFolder temp;
    EXPECT_FALSE(ReadBootSector(temp.WriteFile("short.img", "tiny")).has_value());
    EXPECT_FALSE(ReadBootSector(temp / "missing.img").has_value());
}

TEST(VolumeInfo, UuidFoldsToTheWindowsSerial) {
    EXPECT_EQ(FoldFileSystemUuid("CAFE-1234"), 0xCAFE1234u);        // FAT and exFAT
    EXPECT_EQ(FoldFileSystemUuid("0123456748758420"), 0x48758420u); // NTFS: the low half
    // Without its hyphens this is four 32-bit words, 1, 2, 4 and 8, which are XORed together to
    // 15.
    EXPECT_EQ(FoldFileSystemUuid("00000001-0000-0002-0000-000400000008"), 1u ^ 2u ^ 4u ^ 8u);
    EXPECT_FALSE(FoldFileSystemUuid("not-hex").has_value());
    EXPECT_FALSE(FoldFileSystemUuid("").has_value());
}

TEST(VolumeInfo, TheFolderAMountShowsIsMixedIntoItsSerial) {
    // Both "/" and an empty root stand for the whole file system, so the serial stays as it is.
    EXPECT_EQ(MixMountRootIntoSerial(0x1234ABCD, "/"), 0x1234ABCDu);
    EXPECT_EQ(MixMountRootIntoSerial(0x1234ABCD, ""), 0x1234ABCDu);
    // A volume without a serial must not gain one from its folder.
    EXPECT_EQ(MixMountRootIntoSerial(0, "/sub"), 0u);
    const uint32_t sub = MixMountRootIntoSerial(0x1234ABCD, "/sub");
    const uint32_t home = MixMountRootIntoSerial(0x1234ABCD, "/@home");
    EXPECT_NE(sub, 0x1234ABCDu);
    EXPECT_NE(sub, home);
    EXPECT_EQ(sub, MixMountRootIntoSerial(0x1234ABCD, "/sub"));
    EXPECT_NE(sub, MixMountRootIntoSerial(0x1234ABCE, "/sub"));
    // Never 0, which means "no serial".
    for (uint32_t serial : {sub ^ 0x1234ABCDu, 1u, 0xFFFFFFFFu})
        EXPECT_NE(MixMountRootIntoSerial(serial, "/sub"), 0u);
}

TEST(VolumeInfo, NamesAndTypesOfMounts) {
    const struct {
        const char* Type;
        const char* Name;
        uint32_t DriveType;
    } cases[] = {
        {"ntfs3", "NTFS", DRIVE_FIXED},
        {"ntfs", "NTFS", DRIVE_FIXED},
        {"exfat", "exFAT", DRIVE_FIXED},
        {"ext4", "ext4", DRIVE_FIXED},
        {"nfs4", "nfs4", DRIVE_REMOTE},
        {"cifs", "cifs", DRIVE_REMOTE},
        {"fuse.sshfs", "fuse.sshfs", DRIVE_REMOTE},
    };
    for (const auto& c : cases) {
        TMountEntry mount;
        mount.MountPoint = "/nowhere";
        mount.FileSystemType = c.Type;
        mount.Source = "none";
        EXPECT_EQ(GetFileSystemDisplayName(mount), c.Name) << c.Type;
        EXPECT_EQ(GetMountDriveType(mount), c.DriveType) << c.Type;
    }
    // A fuseblk mount names its file system by its subtype when nothing else tells.
    TMountEntry fuse;
    // The part after the dot is the subtype; "ntfs-3g" is shown as NTFS.
    fuse.FileSystemType = "fuseblk.ntfs-3g";
    fuse.Source = "none";
    EXPECT_EQ(GetFileSystemDisplayName(fuse), "NTFS");
}

TEST(VolumeInfo, RealRootVolume) {
    auto root = GetMountOfPath("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_FALSE(GetFileSystemDisplayName(*root).empty());
    // Major number 0 belongs to file systems without a block device of their own, such as overlay
    // or btrfs, so there may be no /dev path to expect.
    if (root->Major != 0) {
        EXPECT_EQ(GetMountBlockDevice(*root).rfind("/dev/", 0), 0u) << GetMountBlockDevice(*root);
    }
    uint32_t type = GetMountDriveType(*root);
    EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE) << type;
    // The serial is stable between two reads.
    EXPECT_EQ(GetVolumeSerialNumber(*root), GetVolumeSerialNumber(*root));
    uint64_t total = 0, free = 0;
    ASSERT_TRUE(GetVolumeSpace("/", total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_FALSE(GetVolumeSpace("/no/such/folder", total, free));
    // The failed call has cleared the total that the successful call before it had filled in.
    EXPECT_EQ(total, 0u);
}

} // namespace
} // namespace bh
