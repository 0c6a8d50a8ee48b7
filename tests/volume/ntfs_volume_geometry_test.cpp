// Opening a volume and reading its geometry from the boot sector and the
// MFT's own record.

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/process_spawn.h"
#include "platform/raw_device.h"
#include "support/as_nobody.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Returns the message of the EInOutError raised while the reader is constructed, or an empty
// string when it opens. ProcessMft is not run, and other exception types pass through and fail the
// test.
std::string OpenError(const std::string& path) {
    try {
        TNtfsReader reader(path, "/vol", test::kScanModes, false);
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return "";
}

TEST(NtfsVolumeGeometryTest, UnopenableVolumesRaiseTheSystemText) {
    EXPECT_EQ(OpenError(test::VolumeTestFolder() / "missing.img"), "No such file or directory");
    EXPECT_EQ(OpenError("relative.img"), "The name is not valid");
    // Without the rights to read the volume.
    test::NtfsTestImage image("ntfs-small.img");
    const std::string path = image.Save();
    // Mode 0600 leaves the file to its owner alone, so the open under the other user has to fail.
    // The callable hands back just an int, so the text is compared inside it and 0 stands for a
    // match.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(test::RunAsNobody([&] { return OpenError(path) == "Permission denied" ? 0 : 1; }), 0);
}

// Patches one thing per case and expects the exact message. The record size byte 0xF6 means 2^10 =
// 1024 bytes; a 1 in the byte after it makes the value 0x01F6 = 502. Writing 1 at 0x2A adds 65536
// to the sector count: 49151 becomes 114687, or 58719744 bytes on a device of 25165824.
TEST(NtfsVolumeGeometryTest, BootSectorAndRecordZeroAreChecked) {
    struct TCase {
        const char* Name;
        std::function<void(test::NtfsTestImage&)> Patch;
        const char* Message;
    } cases[] = {
        {"no sector size", [](auto& i) { i.Bytes()[0x0B] = i.Bytes()[0x0C] = 0; },
         "NTFS boot-sector geometry is invalid. BytesPerSector=0; SectorsPerCluster=8."},
        {"record size byte with more after it", [](auto& i) { i.Bytes()[0x41] = 1; },
         "NTFS boot-sector MFT record geometry is invalid. ClustersPerMftRecord=502."},
        {"no record size", [](auto& i) { i.Bytes()[0x40] = 0; },
         "NTFS boot-sector MFT record geometry is invalid. ClustersPerMftRecord=0."},
        {"record size exponent", [](auto& i) { i.Bytes()[0x40] = static_cast<char>(0x80); },
         "NTFS boot-sector MFT record exponent is invalid. Exponent=128."},
        {"mirror beyond the volume", [](auto& i) { i.Bytes()[0x3B] = 0x10; },
         "The volume has an invalid NTFS geometry. BytesPerSector=512; BytesPerCluster=4096; "
         "BytesPerFileRecord=1024."},
        {"damaged record 0", [](auto& i) { i.Bytes()[i.RecordOffset(0) + 1022] ^= 0x5A; },
         "Could not retrieve NTFS volume data: NTFS FILE record sector 2 has an invalid update-sequence "
         "word."},
        {"record 0 without a FILE signature", [](auto& i) { i.Bytes()[i.RecordOffset(0)] = 'X'; },
         "Could not retrieve NTFS volume data: MFT record 0 has no FILE signature"},
        // Geometry that does not fit the device would have records allocated for space that is not there.
        {"volume beyond its device", [](auto& i) { ntfs::PutLe16(i.Bytes().data() + 0x2A, 1); },
         "NTFS volume does not fit its device. TotalSectors=114687; BytesPerSector=512; "
         "DeviceBytes=25165824."},
        {"MFT longer than its volume",
         [](auto& i) {
             // Going through ReadRecord and WriteRecord keeps the update sequence valid, so the
             // reader gets past the check that the damaged record case trips and reaches the
             // length.
             std::vector<uint8_t> rec = i.ReadRecord(0);
             // 2097152 records of 1024 bytes make 2 GiB. The volume's 49151 sectors hold 6143
             // whole clusters of 4096 bytes, which gives the 25161728 in the message.
             const uint64_t length = uint64_t{2097152} * 1024;
             std::memcpy(rec.data() + test::NtfsTestImage::FindAttribute(rec, ntfs::kTypeData) +
                             ntfs::attr::InitializedSize,
                         &length, 8);
             i.WriteRecord(0, rec);
         },
         "NTFS MFT does not fit its volume. MftValidDataLength=2147483648; VolumeBytes=25161728."},
    };
    // Each case loads the image anew, since a patch left from an earlier case could raise its own
    // message first.
    for (const TCase& c : cases) {
        test::NtfsTestImage image("ntfs-small.img");
        c.Patch(image);
        EXPECT_EQ(OpenError(image.Save()), c.Message) << c.Name;
    }
}

// Here a record is one whole cluster of 4096 bytes, while the small image has 1024-byte records in
// clusters of the same size.
TEST(NtfsVolumeGeometryTest, FourKilobyteSectorsGiveFourKilobyteRecords) {
    TNtfsReader reader(test::FixtureImagePath("ntfs-4k-sectors.img"), "/vol", test::kScanModes, false);
    const TNtfsReader::TDiskInfo& d = reader.GetDiskInfo();
    EXPECT_EQ(d.BytesPerSector, 4096);
    EXPECT_EQ(d.SectorsPerCluster, 1);
    EXPECT_EQ(d.ClustersPerMftRecord, 1u);
    EXPECT_EQ(d.BytesPerMftRecord, 4096u);
    EXPECT_EQ(d.BytesPerCluster, 4096u);
    EXPECT_EQ(d.MftValidDataLength % 4096, 0u);
    reader.ProcessMft();
    EXPECT_EQ(reader.GetSkippedRecords(), 0u);
}

TEST(NtfsVolumeGeometryTest, AShortReadIsLoggedAndRaised) {
    test::NtfsTestImage image("ntfs-small.img");
    // Cuts the file inside the boot sector, so the constructor's first read asks for 512 bytes and
    // gets 300.
    image.Bytes().resize(300);
    // Has to exist before the open, as the line is logged from within the constructor.
    test::LogCapture log;
    EXPECT_EQ(OpenError(image.Save()), "TNtfsReader.Read: len <> numByteRead");
    EXPECT_EQ(
        log.Count(
            "[MftReader.Read] Drive=\"/vol\"; Phase=\"constructor\"; Position=0; Requested=512; Read=300; "
            "LastNode=0; BlockStart=0; BlockEnd=0"),
        1u);
}

TEST(NtfsVolumeGeometryTest, ABlockDeviceAndItsMountReadLikeTheImage) {
    const std::string image = test::FixtureImagePath("ntfs-small.img");
    test::ScopedLoopDevice loop(image, true);
    const std::string& device = loop.Device();
    if (device.empty())
        GTEST_SKIP() << "no loop device";
    TRawDeviceFile file;
    ASSERT_EQ(file.Open(device), ERROR_SUCCESS);
    EXPECT_EQ(file.GetLength(), 24u << 20);
    auto fromImage = test::ReadVolume(image);
    auto fromDevice = test::ReadVolume(device);
    // The loop below uses one index for both readers, so unequal sizes have to stop the test here.
    ASSERT_EQ(fromDevice->GetNodes().size(), fromImage->GetNodes().size());
    for (size_t n = 0; n < fromImage->GetNodes().size(); ++n)
        EXPECT_EQ(fromDevice->GetNodeFullPath(fromDevice->GetNodes()[n]),
                  fromImage->GetNodeFullPath(fromImage->GetNodes()[n]));

    // A mounted folder names its device; its mount point is the root's path.
    test::ScopedNtfs3gMount mount(device, "mounted", true);
    if (!mount.Mounted())
        GTEST_SKIP() << "ntfs-3g could not mount";
    const std::string& mountPoint = mount.MountPoint();
    // No root path is passed, so the reader takes the mount point for it.
    TNtfsReader mounted(mountPoint, test::kScanModes, false);
    EXPECT_EQ(mounted.GetRootPath(), mountPoint);
    EXPECT_EQ(mounted.GetMountPoint(), mountPoint);
    mounted.ProcessMft();
    // The manifest's inode is the MFT record number, which is also the index into the node list.
    const uint32_t n = test::ManifestInode("ntfs-small.img", "links/order/B");
    EXPECT_EQ(mounted.GetNodeFullPath(mounted.GetNodes()[n]), mountPoint + "/links/order/B");
    // An image named directly is its own root.
    TNtfsReader direct(image, test::kScanModes, false);
    EXPECT_EQ(direct.GetRootPath(), image);
    EXPECT_EQ(direct.GetMountPoint(), "");
}

} // namespace
} // namespace bh
