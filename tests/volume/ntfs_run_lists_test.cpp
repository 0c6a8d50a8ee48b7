// Run lists, fragment maps, the MFT bitmap and non-resident reads.

#include "platform/exceptions.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

using namespace ntfs;

// Returns the message of the exception, or an empty string if the action finished. Tests therefore
// compare with "" to say that something was accepted.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// The fixture script's file contents: a seed repeated.
std::string Pattern(size_t bytes, const std::string& seed) {
    // Builds a block of 64 seeds, appends it until there is enough, then cuts to length. For
    // "sparse" and 512 bytes the block has 384 bytes, so two of them (768) are cut to 512.
    std::string unit;
    for (int i = 0; i < 64; ++i)
        unit += seed;
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out.substr(0, bytes);
}

TEST(NtfsRunTest, RunHeadersGiveLengthAndSignedOffset) {
    // The low half of a run's first byte gives the size of the length field, the high half that of
    // the offset field, both little-endian. 0x21 0x18 0x34 0x56 is thus one length byte, 0x18 =
    // 24, and two offset bytes, 0x5634. The offset is sign-extended from its top byte, so 0xFF is
    // -1.
    struct TCase {
        std::vector<uint8_t> Bytes;
        uint64_t Length;
        int64_t Offset;
    } cases[] = {
        {{0x21, 0x18, 0x34, 0x56, 0x00}, 24, 0x5634},
        {{0x01, 0x05, 0x00}, 5, 0},        // sparse: no offset field
        {{0x11, 0x01, 0xFF, 0x00}, 1, -1}, // one step back
        {{0x31, 0x02, 0x00, 0x00, 0x80, 0x00}, 2, -0x800000},
    };
    for (const TCase& c : cases) {
        // ReadRun moves this position past what it has read, so the second call below starts at
        // the 0x00 byte and reports the terminator instead of a run.
        size_t position = 0;
        TNtfsReader::TRun run;
        bool terminated = false;
        ASSERT_TRUE(TNtfsReader::ReadRun(c.Bytes.data(), c.Bytes.size(), position, run, terminated));
        EXPECT_EQ(run.Length, c.Length);
        EXPECT_EQ(run.Offset, c.Offset);
        EXPECT_FALSE(TNtfsReader::ReadRun(c.Bytes.data(), c.Bytes.size(), position, run, terminated));
        EXPECT_TRUE(terminated);
    }
    // In order: no length field at all, a nine-byte offset field, an offset field cut short by one
    // byte, and a nine-byte length field.
    for (std::vector<uint8_t> bad :
         {std::vector<uint8_t>{0x10, 0x01}, {0x91, 0x01}, {0x21, 0x01, 0x02}, {0x09, 1}}) {
        size_t position = 0;
        TNtfsReader::TRun run;
        bool terminated;
        EXPECT_EQ(ErrorOf([&] { TNtfsReader::ReadRun(bad.data(), bad.size(), position, run, terminated); }),
                  "Invalid or truncated NTFS datarun");
    }
    size_t position = 0;
    TNtfsReader::TRun run;
    // Starts as true so that the check below proves that the call itself sets it to false.
    bool terminated = true;
    // The size passed is 0, so this byte must not be read as a run header; doing so would end in
    // an exception.
    const uint8_t one = 0x11;
    EXPECT_FALSE(TNtfsReader::ReadRun(&one, 0, position, run, terminated));
    EXPECT_FALSE(terminated) << "the end of the bytes is no terminator";
}

// One run list placed in a DATA attribute, with either the fragments it must decode to or the
// message it must be refused with.
struct TRunListCase {
    const char* Name;
    std::vector<uint8_t> Runs;
    // The last VCN that the attribute declares; all ones stands for an empty attribute.
    uint64_t LastVcn;
    const char* Message; // empty: decoded
    // Each entry is the first VCN, the LCN, and the VCN after the last one, so {0, 32, 4} is four
    // clusters.
    std::vector<TFragment> Fragments;
    // Counts allocated clusters only; sparse ones are left out.
    uint64_t Clusters;
};

class NtfsRunListTest : public test::NtfsImageTest, public ::testing::WithParamInterface<TRunListCase> {};

// Writes the runs into a real record and reads the volume again, so decoding, the stream, the
// node's sizes and the report are all checked together.
TEST_P(NtfsRunListTest, DecodesIntoFragmentsOrRefusesTheRecordsRuns) {
    const TRunListCase& c = GetParam();
    const uint32_t n = Inode("data/nonresident.bin");
    const uint64_t k = fImage.ClusterBytes();
    bool empty = c.LastVcn == ~uint64_t{0};
    // Sizes are whole clusters: a last VCN of 23 declares 24 clusters. The empty attribute has no
    // last cluster and gets 0 bytes.
    uint64_t bytes = empty ? 0 : (c.LastVcn + 1) * k;
    fImage.WriteRecord(
        n, FileRecordLike(n, u"runs.bin").NonResidentData(0, c.LastVcn, bytes, bytes, c.Runs).Build());
    // Streams and run fragments are asked for in addition to the usual modes, because the test
    // looks at the stream's fragments.
    auto reader = ReadPatched(test::kScanModes | rmStreams | rmRunFragments);
    const TNode& node = reader->GetNodes()[n];
    ASSERT_EQ(node.NodeIndex, n) << "a refused run list keeps the record";
    TNtfsStream* stream = TNtfsReader::FindStream(reader->GetStreams()[n], kTypeData, 0);
    ASSERT_NE(stream, nullptr);
    if (*c.Message) {
        ASSERT_EQ(reader->GetSkippedRecords(), 1u);
        EXPECT_EQ(reader->GetCorruptionInfo(1)[0].MessageText, c.Message);
        // The record stays but its runs do not count, so the allocated size is marked as
        // undeterminable and no evidence of decoded runs is set.
        EXPECT_EQ(node.AllocationSizeSource, kAllocationUndeterminable);
        EXPECT_EQ(stream->FragmentCount(), 0u) << "the stream is left unchanged";
        EXPECT_EQ(node.DataAttributeEvidence & kEvidenceUnnamedRunsDecoded, 0);
        return;
    }
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
    EXPECT_EQ(stream->FragmentCount() ? stream->GetFragments() : std::vector<TFragment>{}, c.Fragments);
    EXPECT_EQ(stream->Clusters, c.Clusters);
    // Only allocated clusters count. In the sparse case the range spans 10 clusters, but the size
    // is 6 clusters.
    EXPECT_EQ(node.AllocatedSize, c.Clusters * k);
    EXPECT_EQ(node.AllocationSizeSource, kAllocationRunClusters);
    EXPECT_TRUE(node.DataAttributeEvidence & kEvidenceUnnamedRunsDecoded);
    // An empty run list still counts as decoded; the allocated bit needs at least one real
    // cluster.
    EXPECT_EQ((node.DataAttributeEvidence & kEvidenceUnnamedRunsAllocated) != 0, c.Clusters != 0);
}

// Offsets add up from run to run, and a sparse run leaves the sum as it is: 32, a hole, then +1
// gives 33. In the same way 32 - 1 gives 31, and 1 - 2 is refused as negative. The run outside the
// volume starts at 0x7000 = 28672, while the volume has 6143 clusters.
const TRunListCase kRunListCases[] = {
    {"OneRun", {0x21, 0x18, 0x34, 0x06, 0x00}, 23, "", {{0, 0x634, 24}}, 24},
    {"SparseRunKeepsTheRunningCluster",
     {0x11, 0x04, 0x20, 0x01, 0x04, 0x11, 0x02, 0x01, 0x00},
     9,
     "",
     {{0, 32, 4}, {4, kSparseLcn, 8}, {8, 33, 10}},
     6},
    {"StepBack", {0x11, 0x01, 0x20, 0x11, 0x01, 0xFF, 0x00}, 1, "", {{0, 32, 1}, {1, 31, 2}}, 2},
    {"EmptyAttribute", {0x00}, ~uint64_t{0}, "", {}, 0},
    {"NegativeCluster", {0x11, 0x01, 0x01, 0x11, 0x01, 0xFE, 0x00}, 1, "Negative LCN in NTFS datarun", {}, 0},
    {"MissingTerminator",
     {0x21, 0x01, 0x10, 0x00, 0x21, 0x01, 0x02, 0x00},
     1,
     "NTFS datarun is missing its terminator",
     {},
     0},
    {"BeyondTheDeclaredRange",
     {0x11, 0x04, 0x20, 0x00},
     1,
     "NTFS datarun exceeds its declared VCN range",
     {},
     0},
    {"ShortOfTheDeclaredRange",
     {0x11, 0x04, 0x20, 0x00},
     9,
     "NTFS datarun ended before its declared VCN range. FinalVcn=4; ExpectedVcn=10.",
     {},
     0},
    {"OutsideTheVolume", {0x21, 0x01, 0x00, 0x70, 0x00}, 0, "NTFS datarun is outside the volume", {}, 0},
    {"ZeroLength", {0x11, 0x00, 0x20, 0x00}, 0, "Invalid NTFS datarun length", {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, NtfsRunListTest, ::testing::ValuesIn(kRunListCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class NtfsFragmentMapTest : public test::NtfsImageTest {
protected:
    // Checks a stream built only for the call; the untouched reader supplies the volume's limits.
    // `required` is a size in bytes, which the check turns into clusters.
    std::string Validate(std::vector<TFragment> fragments, bool contiguous, uint64_t required = 0) {
        TNtfsStream stream(0, kTypeData, 0);
        stream.GetFragments() = std::move(fragments);
        return ErrorOf(
            [&] { fOriginal->ValidateStreamFragmentMap(&stream, "MFT $DATA", contiguous, required); });
    }
};

TEST_F(NtfsFragmentMapTest, GapsOverlapsAndHolesAreNamed) {
    // Maps VCN 0 to 3 and 8 to 9. The missing 4 to 7 are accepted unless the map has to be
    // contiguous.
    const std::vector<TFragment> hole = {{0, 100, 4}, {8, 200, 10}};
    EXPECT_EQ(Validate(hole, false), "");
    EXPECT_EQ(Validate(hole, true), "MFT $DATA contains a logical gap. Fragment=1; Vcn=8; ExpectedVcn=4.");
    // The extents are LCN 102 to 105 and 100 to 103. The message names them in LCN order: the one
    // starting at 102 begins before the previous one ends at 104.
    EXPECT_EQ(Validate({{0, 102, 4}, {4, 100, 8}}, true),
              "MFT $DATA contains overlapping physical extents. Fragment=1; Lcn=102; PreviousEndLcn=104.");
    EXPECT_EQ(Validate({{0, 100, 4}, {2, 300, 6}}, false),
              "MFT $DATA contains overlapping fragments. Fragment=1; Vcn=2; PreviousEndVcn=4.");
    EXPECT_EQ(Validate({{0, kSparseLcn, 4}}, false), "MFT $DATA fragment 0 is sparse.");
    EXPECT_EQ(Validate({{4, 100, 4}}, false),
              "MFT $DATA fragment 0 has an invalid VCN range. Vcn=4; NextVcn=4.");
    EXPECT_EQ(Validate({{0, 6140, 10}}, false),
              "MFT $DATA fragment 0 lies outside the volume. Lcn=6140; Clusters=10; TotalClusters=6143.");
    EXPECT_EQ(Validate({}, false), "MFT $DATA has no mapped fragments");
    // One byte more than four clusters needs a fifth, so the size is rounded up before it is
    // compared.
    EXPECT_EQ(Validate({{0, 100, 4}}, true, 4 * 4096 + 1),
              "MFT $DATA does not cover the required data. CoveredClusters=4; RequiredClusters=5.");
}

TEST_F(NtfsFragmentMapTest, NonResidentDataReadsThroughTheRunsWithHolesAsZeros) {
    // Takes everything from the run list offset to the end of the attribute, which may include
    // padding after the terminator.
    auto runsOf = [&](const std::string& path) {
        std::vector<uint8_t> rec = fImage.ReadRecord(Inode(path));
        size_t a = test::NtfsTestImage::FindAttribute(rec, kTypeData);
        return std::vector<uint8_t>(
            rec.begin() + static_cast<std::ptrdiff_t>(a + Le16(rec.data() + a + attr::RunListOffset)),
            rec.begin() + static_cast<std::ptrdiff_t>(a + Le32(rec.data() + a + attr::Length)));
    };
    TNtfsReader& reader = *fOriginal;
    std::vector<uint8_t> runs = runsOf("data/nonresident.bin");
    // Reads 5000 bytes from offset 4096. The 50000 bytes of the file take 13 clusters, hence VCN 0
    // to 12, and 5000 rounds up to 10 sectors of 512.
    std::vector<uint8_t> data = reader.ReadNonResidentData(runs.data(), runs.size(), 0, 12, 4096, 5000);
    ASSERT_EQ(data.size(), 5120u) << "rounded up to whole sectors";
    EXPECT_EQ(std::string(data.begin(), data.begin() + 5000),
              Pattern(50000, "nonresident").substr(4096, 5000));

    std::vector<uint8_t> sparse = runsOf("sparse.bin");
    const uint64_t megabyte = 1 << 20;
    // Starts one sector before the 1 MiB mark, so a single read covers the end of a hole and the
    // start of the data behind it.
    data = reader.ReadNonResidentData(sparse.data(), sparse.size(), 0, 3149823 / 4096, megabyte - 512, 1024);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 512), std::string(512, '\0'));
    EXPECT_EQ(std::string(data.begin() + 512, data.end()), Pattern(512, "sparse"));

    EXPECT_EQ(ErrorOf([&] { reader.ReadNonResidentData(runs.data(), runs.size(), 0, 12, 100, 10); }),
              "NTFS read offset is not sector aligned");
    // 13 clusters are mapped, and this asks for one byte more than they hold.
    EXPECT_EQ(ErrorOf([&] { reader.ReadNonResidentData(runs.data(), runs.size(), 0, 12, 0, 13 * 4096 + 1); }),
              "NTFS datarun does not cover the declared data size");
    // A lone terminator with an all-ones last VCN is the empty attribute: reading 0 bytes
    // succeeds, reading more is refused.
    const uint8_t none = 0;
    EXPECT_TRUE(reader.ReadNonResidentData(&none, 1, 0, ~uint64_t{0}, 0, 0).empty());
    EXPECT_EQ(ErrorOf([&] { reader.ReadNonResidentData(&none, 1, 0, ~uint64_t{0}, 0, 10); }),
              "Empty NTFS datarun does not cover the requested data");
    EXPECT_EQ(ErrorOf([&] { reader.ReadNonResidentData(nullptr, 0, 0, 0, 0, 10); }), "nothing to read");
}

TEST(NtfsBitmapTest, ABitmapShorterThanASectorIsReadRoundedAndLoggedOnce) {
    test::LogCapture log;
    auto reader = test::ReadVolume(test::FixtureImagePath("ntfs-small.img"));
    const size_t bytes = reader->GetBitmapData().size();
    // One bit per 1024-byte record, rounded up to whole bytes.
    ASSERT_EQ(bytes, (reader->GetDiskInfo().MftValidDataLength / 1024 + 7) / 8);
    EXPECT_EQ(log.Count(fmt::format("Bitmap fragment read rounded to sector size. Index=0; ReadBytes={}; "
                                    "AlignedReadBytes=512; BytesPerSector=512",
                                    bytes)),
              1u);
    // Every record the bitmap marks free is an empty node.
    const auto& bitmap = reader->GetBitmapData();
    for (uint32_t n = 1; n < reader->GetNodes().size(); ++n) {
        // Record n is bit n % 8 of byte n / 8, so record 10 is bit 2 of byte 1. Only clear bits
        // are checked, because a record in use may also have no node, as extension records do.
        if (!((bitmap[n / 8] >> (n % 8)) & 1)) {
            EXPECT_EQ(reader->GetNodes()[n].NodeIndex, 0u) << n;
        }
    }
}

} // namespace
} // namespace bh
