// The MFT read-ahead: blocks of in-use records within one MFT fragment,
// handed back in order.

#include "platform/exceptions.h"
#include "volume/mft_read_ahead.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"
#include "volume/volume_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bh {
namespace {

struct TBlock {
    uint64_t Start, End;
    int32_t Fragment;
};

class MftReadAheadTest : public ::testing::Test {
protected:
    void Open(const std::string& image) {
        fReader = test::ReadVolume(test::FixtureImagePath(image), test::kScanModes | rmStreams);
        fData = TNtfsReader::FindStream(fReader->GetStreams()[0], ntfs::kTypeData);
        ASSERT_NE(fData, nullptr);
    }
    uint32_t MaxInode() const { return static_cast<uint32_t>(fReader->GetNodes().size()); }
    bool InUse(uint64_t n) const { return (fReader->GetBitmapData()[n / 8] >> (n % 8)) & 1; }

    std::vector<TBlock> TakeAll(TMftReadAheadPipeline& pipeline, std::vector<uint8_t>& buffer) {
        std::vector<TBlock> blocks;
        TBlock b;
        while (pipeline.Take(buffer, b.Fragment, b.Start, b.End)) {
            blocks.push_back(b);
            const uint64_t r = fReader->GetDiskInfo().BytesPerMftRecord;
            // The first record of a block is one in use, as read from its place.
            EXPECT_EQ(ntfs::Le32(buffer.data()), ntfs::kFileSignature) << b.Start;
            EXPECT_GE(buffer.size(), (b.End - b.Start) * r);
        }
        return blocks;
    }

    std::unique_ptr<TNtfsReader> fReader;
    TNtfsStream* fData = nullptr;
};

TEST_F(MftReadAheadTest, ATableInOneBlockIsOneRead) {
    Open("ntfs-small.img");
    TMftReadAheadPipeline pipeline(*fReader, *fData, 0x400000, 2);
    pipeline.Prime(1, 0, MaxInode());
    std::vector<uint8_t> buffer(0x400000);
    std::vector<TBlock> blocks = TakeAll(pipeline, buffer);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Start, 1u);
    EXPECT_EQ(blocks[0].End, fReader->GetDiskInfo().MftValidDataLength / 1024);
    EXPECT_EQ(pipeline.GetChunkCount(), 1u);
    TBlock b;
    EXPECT_FALSE(pipeline.Take(buffer, b.Fragment, b.Start, b.End));

    // A primed pipeline that is never taken from goes without waiting forever.
    TMftReadAheadPipeline untouched(*fReader, *fData, 0x400000, 2);
    untouched.Prime(1, 0, MaxInode());
}

TEST_F(MftReadAheadTest, BlocksStayInsideOneFragmentAndCoverEveryRecordInUse) {
    Open("ntfs-fragmented.img");
    const uint64_t k = fReader->GetDiskInfo().BytesPerCluster, r = fReader->GetDiskInfo().BytesPerMftRecord;
    for (int32_t depth : {0, 2}) {
        SCOPED_TRACE(depth);
        TMftReadAheadPipeline pipeline(*fReader, *fData, 64 * 1024, depth);
        EXPECT_EQ(pipeline.GetQueueDepth(), depth > 0 ? depth : 1);
        pipeline.Prime(1, 0, MaxInode());
        std::vector<uint8_t> buffer(64 * 1024);
        std::vector<TBlock> blocks = TakeAll(pipeline, buffer);
        EXPECT_EQ(pipeline.GetMaxOutstanding(), static_cast<uint32_t>(depth > 0 ? depth : 1));
        uint64_t next = 1;
        for (const TBlock& b : blocks) {
            const TFragment& f = fData->GetFragments()[b.Fragment];
            EXPECT_LE(f.Vcn * k, b.Start * r);
            EXPECT_LE(b.End * r, f.NextVcn * k);
            EXPECT_LE(b.End - b.Start, 64u);
            EXPECT_TRUE(InUse(b.Start));
            for (uint64_t n = next; n < b.Start; ++n)
                EXPECT_FALSE(InUse(n)) << "record " << n << " was never read";
            next = b.End;
        }
        for (uint64_t n = next; n < MaxInode(); ++n)
            EXPECT_FALSE(InUse(n)) << n;
        EXPECT_GT(blocks.size(), 50u);
    }
}

TEST_F(MftReadAheadTest, ASparseMftFragmentIsRefused) {
    Open("ntfs-small.img");
    TNtfsStream damaged(0, ntfs::kTypeData, fData->Size);
    damaged.GetFragments() = fData->GetFragments();
    damaged.GetFragments()[0].Lcn = kSparseLcn;
    TMftReadAheadPipeline pipeline(*fReader, damaged, 0x400000, 2);
    try {
        pipeline.Prime(1, 0, MaxInode());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  fmt::format("MFT $DATA contains a sparse fragment. Node=1; Fragment=0; Vcn=0; NextVcn={}",
                              damaged.GetFragments()[0].NextVcn));
    }
}

TEST(MftReadAheadFailureTest, AVolumeLargerThanItsDeviceIsRefused) {
    // The image ends inside the MFT's records.
    test::NtfsTestImage image("ntfs-small.img");
    image.Bytes().resize(image.RecordOffset(100));
    try {
        TNtfsReader reader(image.Save(), "/vol", test::kScanModes, true);
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), fmt::format("NTFS volume does not fit its device. TotalSectors=49151; "
                                           "BytesPerSector=512; DeviceBytes={}.",
                                           image.RecordOffset(100)));
    }
}

TEST(MftReadAheadFailureTest, AFailedReadEndsProcessingWithTheBlockNamed) {
    // A device that does not tell its length, and ends inside the MFT's records.
    test::NtfsTestImage image("ntfs-small.img");
    image.Bytes().resize(image.RecordOffset(100));
    TNtfsReader reader(std::make_shared<test::TMemoryVolumeSource>(image.Bytes(), false), "/vol",
                       test::kScanModes, true);
    try {
        reader.ProcessMft();
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().starts_with("MFT queued read completion failed. BlockStart=1; BlockEnd="))
            << e.Message();
    }
    EXPECT_TRUE(reader.GetDiagnosticState().find("Phase=\"ProcessMft:wait-read-ahead\"; LastNode=1;") !=
                std::string::npos)
        << reader.GetDiagnosticState();
}

} // namespace
} // namespace bh
