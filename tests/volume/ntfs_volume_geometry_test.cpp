// Opening a volume and reading its geometry from the boot sector and the
// MFT's own record.

#include "platform/exceptions.h"
#include "platform/positional_file.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {
namespace {

std::string OpenError(const std::string& path) {
    try {
        TNtfsReader reader(path, "/vol", test::kScanModes, false);
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return "";
}

TEST(NtfsVolumeGeometryTest, UnopenableVolumesRaiseTheSystemText) {
    EXPECT_EQ(OpenError(test::VolumeTestFolder() / "missing.img"),
              "The system cannot find the file specified");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop privileges";
    // Without the rights to read the volume (as nobody).
    test::NtfsTestImage image("ntfs-small.img");
    const std::string path = image.Save();
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ::_exit(OpenError(path) == "Access is denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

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
         "Windows returned invalid NTFS volume geometry. BytesPerSector=512; BytesPerCluster=4096; "
         "BytesPerFileRecord=1024."},
        {"damaged record 0", [](auto& i) { i.Bytes()[i.RecordOffset(0) + 1022] ^= 0x5A; },
         "Could not retrieve NTFS volume data: NTFS FILE record sector 2 has an invalid update-sequence "
         "word."},
        {"record 0 without a FILE signature", [](auto& i) { i.Bytes()[i.RecordOffset(0)] = 'X'; },
         "Could not retrieve NTFS volume data: MFT record 0 has no FILE signature"},
    };
    for (const TCase& c : cases) {
        test::NtfsTestImage image("ntfs-small.img");
        c.Patch(image);
        EXPECT_EQ(OpenError(image.Save()), c.Message) << c.Name;
    }
}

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
    image.Bytes().resize(300);
    test::LogCapture log;
    EXPECT_EQ(OpenError(image.Save()), "TNtfsReader.Read: len <> numByteRead");
    EXPECT_EQ(
        log.Count(
            "[MftReader.Read] Drive=\"/vol\"; Phase=\"constructor\"; Position=0; Requested=512; Read=300; "
            "LastNode=0; BlockStart=0; BlockEnd=0"),
        1u);
}

TEST(NtfsVolumeGeometryTest, ABlockDeviceReadsLikeItsImage) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const std::string image = test::FixtureImagePath("ntfs-small.img");
    std::string device;
    if (test::RunProgram({"losetup", "--find", "--show", "--read-only", image}, &device) != 0 ||
        device.empty())
        GTEST_SKIP() << "no loop device";
    device.erase(device.find_last_not_of('\n') + 1);
    struct TDetach {
        std::string Device;
        ~TDetach() { test::RunProgram({"losetup", "--detach", Device}); }
    } detach{device};
    TPositionalFile file;
    ASSERT_EQ(file.Open(device), ERROR_SUCCESS);
    EXPECT_EQ(file.GetLength(), 24u << 20) << "BLKGETSIZE64";
    auto fromDevice = test::ReadVolume(device);
    auto fromImage = test::ReadVolume(image);
    ASSERT_EQ(fromDevice->GetNodes().size(), fromImage->GetNodes().size());
    for (size_t n = 0; n < fromImage->GetNodes().size(); ++n)
        EXPECT_EQ(fromDevice->GetNodeFullPath(fromDevice->GetNodes()[n]),
                  fromImage->GetNodeFullPath(fromImage->GetNodes()[n]));
}

} // namespace
} // namespace bh
