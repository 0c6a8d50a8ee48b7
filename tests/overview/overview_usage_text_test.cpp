/*
 * Mounts a small ext4 image, writes three blocks of 1 MiB to it and holds the counters of statvfs
 * against both GetVolumeSpace and the finished usage line. The figures are worked out from the raw
 * block counts, so the expected text rests on the volume and not on the code under test. A second
 * test needs no mount: it passes a missing path and a hand-made volume record to the two overloads
 * of FormatOverviewUsageText.
 */
#include "foundation/size_format.h"
#include "overview/overview_usage_text.h"
#include "platform/volume_info.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bh {
namespace {

// An ext4 volume that keeps a fifth of its blocks back for root: what the
// usage line calls used is what df calls used, not the total less the space
// free to the user.
TEST(OverviewUsageText, UsedIsWhatDfShowsOnAVolumeWithAReserve) {
    test::TempFolder temp;
    const std::string mountPoint = temp.MakeFolder("volume");
    test::ScopedMount mount = test::ScopedMount::LoopImage({"mkfs.ext4", "-q", "-F", "-m", "20"}, "ext4",
                                                           temp / "volume.img", 64, mountPoint);
    if (!mount.Mounted())
        GTEST_SKIP() << "loop mounting is not permitted here";
    {
        const int fd = ::open((mountPoint + "/data.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::fsync(fd);
        ::close(fd);
    }
    struct statvfs st {};
    ASSERT_EQ(::statvfs(mountPoint.c_str(), &st), 0);
    // f_bfree includes the blocks kept for root and f_bavail leaves them out, so used comes from
    // the first and available from the second.
    const uint64_t dfUsed = static_cast<uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
    const uint64_t dfAvailable = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    const uint64_t total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    // Without a reserve the two ways to compute the used size agree, and the checks below would
    // prove nothing.
    ASSERT_LT(dfUsed + dfAvailable, total) << "the volume keeps no blocks back";

    const std::optional<TVolumeSpace> space = GetVolumeSpace(mountPoint);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->TotalBytes, total);
    EXPECT_EQ(space->UsedBytes, dfUsed);
    EXPECT_EQ(space->FreeBytes, dfAvailable);

    // 3 << 20 is 3145728 bytes, hence 3.0 MB.
    EXPECT_EQ(FormatOverviewUsageText(mountPoint + "/data.bin", 3 << 20),
              FormatByteSize(static_cast<int64_t>(dfUsed)) + " used    " +
                  FormatByteSize(static_cast<int64_t>(dfAvailable)) +
                  " free\r\n3.0 MB represented by scanned files");
}

TEST(OverviewUsageText, WithoutTheVolumeOnlyTheScannedSize) {
    // 1536 / 1024 gives 1.5; with no volume to read, the first line drops out.
    EXPECT_EQ(FormatOverviewUsageText("/no/such/folder", 1536), "1.5 KB represented by scanned files");
    EXPECT_EQ(FormatOverviewUsageText(
                  TVolumeSpace{.TotalBytes = 100 << 20, .UsedBytes = 40 << 20, .FreeBytes = 50 << 20}, 0),
              "40.0 MB used    50.0 MB free\r\n0 bytes represented by scanned files");
}

} // namespace
} // namespace bh
