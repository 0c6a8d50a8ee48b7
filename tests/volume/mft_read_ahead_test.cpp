// The MFT read-ahead: blocks of in-use records within one MFT fragment,
// handed back in order.

#include "platform/exceptions.h"
#include "platform/text.h"
#include "volume/mft_read_ahead.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"
#include "volume/ntfs_record_builder.h"
#include "volume/ntfs_test_image.h"
#include "volume/volume_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string_view>
#include <tuple>

namespace bh {
namespace {

// Records Start up to, but not including, End; Fragment indexes the fragments of the MFT's data
// stream.
struct TBlock {
    uint64_t Start, End;
    int32_t Fragment;
};

// The volume is read completely first, so that its bitmap, disk information and MFT fragments can
// serve as the measure for a pipeline run over the same image.
class MftReadAheadTest : public ::testing::Test {
protected:
    // Has to run before the other helpers. The stream mode is needed because the pipeline is given
    // the unnamed data stream of record 0 with its fragments.
    void Open(const std::string& image) {
        fReader = test::ReadVolume(test::FixtureImagePath(image), test::kScanModes | rmStreams);
        fData = TNtfsReader::FindStream(fReader->GetStreams()[0], ntfs::kTypeData);
        ASSERT_NE(fData, nullptr);
    }
    uint32_t MaxInode() const { return static_cast<uint32_t>(fReader->GetNodes().size()); }
    // One bit per record, lowest bit first: record 10 is bit 2 of byte 1.
    bool InUse(uint64_t n) const { return (fReader->GetBitmapData()[n / 8] >> (n % 8)) & 1; }

    // Drains the pipeline until Take returns false. The same buffer is handed in for each block,
    // so its contents have to be checked inside the loop; only the ranges are kept.
    std::vector<TBlock> TakeAll(TMftReadAheadPipeline& pipeline, TUnfilledBytes& buffer) {
        std::vector<TBlock> blocks;
        TBlock b;
        while (pipeline.Take(buffer, b.Fragment, b.Start, b.End)) {
            blocks.push_back(b);
            const uint64_t r = fReader->GetDiskInfo().BytesPerMftRecord;
            // The first record of a block is one in use, as read from its place.
            EXPECT_EQ(ntfs::Le32(buffer.data()), ntfs::kFileSignature) << b.Start;
            // The buffer may be larger than the block, but has to hold all of its records: 64
            // records of 1024 bytes need 65536.
            EXPECT_GE(buffer.size(), (b.End - b.Start) * r);
        }
        return blocks;
    }

    std::unique_ptr<TNtfsReader> fReader;
    // Points into the streams of fReader and is not owned, so it must not be used after that
    // reader is gone.
    TNtfsStream* fData = nullptr;
};

// A block of 0x400000 bytes has room for 4096 records of 1024 bytes, more than this table holds,
// so a single read has to cover it.
TEST_F(MftReadAheadTest, ATableInOneBlockIsOneRead) {
    Open("ntfs-small.img");
    TMftReadAheadPipeline pipeline(*fReader, *fData, 0x400000, 2);
    pipeline.Prime(1, 0, MaxInode());
    TUnfilledBytes buffer(0x400000);
    std::vector<TBlock> blocks = TakeAll(pipeline, buffer);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Start, 1u);
    // The end comes from the valid length of the MFT; the divisor is this image's record size.
    EXPECT_EQ(blocks[0].End, fReader->GetDiskInfo().MftValidDataLength / 1024);
    EXPECT_EQ(pipeline.GetChunkCount(), 1u);
    // A drained pipeline has to answer false again instead of waiting for another block.
    TBlock b;
    EXPECT_FALSE(pipeline.Take(buffer, b.Fragment, b.Start, b.End));

    // A primed pipeline that is never taken from goes without waiting forever.
    TMftReadAheadPipeline untouched(*fReader, *fData, 0x400000, 2);
    untouched.Prime(1, 0, MaxInode());
}

TEST_F(MftReadAheadTest, BlocksStayInsideOneFragmentAndCoverEveryRecordInUse) {
    Open("ntfs-fragmented.img");
    const uint64_t k = fReader->GetDiskInfo().BytesPerCluster, r = fReader->GetDiskInfo().BytesPerMftRecord;
    // Depth 0 is the case without a queue: the pipeline then reports a depth of 1, and one
    // outstanding read is the most it may reach.
    for (int32_t depth : {0, 2}) {
        SCOPED_TRACE(depth);
        TMftReadAheadPipeline pipeline(*fReader, *fData, 64 * 1024, depth);
        EXPECT_EQ(pipeline.GetQueueDepth(), depth > 0 ? depth : 1);
        pipeline.Prime(1, 0, MaxInode());
        TUnfilledBytes buffer(64 * 1024);
        std::vector<TBlock> blocks = TakeAll(pipeline, buffer);
        // Equality also demands that depth 2 is really used: a pipeline that read one block after
        // another would report 1.
        EXPECT_EQ(pipeline.GetMaxOutstanding(), static_cast<uint32_t>(depth > 0 ? depth : 1));
        // The first record not yet accounted for. Records between two blocks may be left out only
        // if the bitmap has them free: after a block ending at 40 and before one starting at 48,
        // records 40 to 47 must all be unused.
        uint64_t next = 1;
        for (const TBlock& b : blocks) {
            const TFragment& f = fData->GetFragments()[b.Fragment];
            // Fragments count clusters and blocks count records, so both are compared in bytes.
            // With 4096-byte clusters and 1024-byte records, a fragment of clusters 10 up to 20
            // holds records 40 up to 80.
            EXPECT_LE(f.Vcn * k, b.Start * r);
            EXPECT_LE(b.End * r, f.NextVcn * k);
            // 64 KiB divided by 1024-byte records.
            EXPECT_LE(b.End - b.Start, 64u);
            EXPECT_TRUE(InUse(b.Start));
            for (uint64_t n = next; n < b.Start; ++n)
                EXPECT_FALSE(InUse(n)) << "record " << n << " was never read";
            next = b.End;
        }
        // The records behind the last block need the same check, or a pipeline that stopped early
        // would pass.
        for (uint64_t n = next; n < MaxInode(); ++n)
            EXPECT_FALSE(InUse(n)) << n;
        // Ensures the image really splits the table; with few blocks the fragment limits would
        // hardly be tested.
        EXPECT_GT(blocks.size(), 50u);
    }
}

TEST_F(MftReadAheadTest, ASparseMftFragmentIsRefused) {
    Open("ntfs-small.img");
    // A copy is damaged, so the fixture's own stream keeps its fragments. The refusal must come
    // out of Prime, before any block is taken.
    TNtfsStream damaged(0, ntfs::kTypeData, fData->Size);
    damaged.GetFragments() = fData->GetFragments();
    damaged.GetFragments()[0].Lcn = kSparseLcn;
    TMftReadAheadPipeline pipeline(*fReader, damaged, 0x400000, 2);
    try {
        pipeline.Prime(1, 0, MaxInode());
        ADD_FAILURE();
    } catch (const Exception& e) {
        // NextVcn is taken from the damaged stream because the length of the first fragment
        // depends on the image.
        EXPECT_EQ(e.Message(),
                  fmt::format("MFT $DATA contains a sparse fragment. Node=1; Fragment=0; Vcn=0; NextVcn={}",
                              damaged.GetFragments()[0].NextVcn));
    }
}

// Every record a read thread decodes is the record the pass decodes itself
// (read here with streams, which keeps decoding on the pass), name for name;
// a file with further names is left to the pass, which keeps their table.
TEST(MftDecodingAheadTest, DecodedRecordsMatchThePassAndFurtherNamesAreLeftToIt) {
    for (const char* image : {"ntfs-small.img", "ntfs-fragmented.img", "ntfs-4k-sectors.img"}) {
        const std::string path = test::FixtureImagePath(image);
        const auto reference = test::ReadVolume(path, test::kScanModes | rmStreams);
        // This reader is the one the pipeline works for, so names decoded ahead are looked up in
        // its name table and not in the reference's.
        const auto reader = test::ReadVolume(path, test::kScanModes);
        // The stream comes from the reference, which was read with rmStreams.
        TNtfsStream* data = TNtfsReader::FindStream(reference->GetStreams()[0], ntfs::kTypeData);
        ASSERT_NE(data, nullptr);
        const auto& nodes = reference->GetNodes();
        for (int32_t threads : {1, 3}) {
            SCOPED_TRACE(fmt::format("{} on {} threads", image, threads));
            TMftReadAheadPipeline pipeline(*reader, *data, 64 * 1024, 2, threads,
                                           TMftBlockDecoding::OnReadThreads);
            pipeline.Prime(1, 0, static_cast<uint32_t>(nodes.size()));
            TUnfilledBytes buffer;
            std::vector<TDecodedBlock> parts;
            int32_t fragment = 0;
            uint64_t start = 0, end = 0;
            uint32_t decoded = 0, furtherNames = 0;
            while (pipeline.Take(buffer, parts, fragment, start, end)) {
                // Take fills one part per thread, and a part may be empty.
                ASSERT_EQ(parts.size(), static_cast<size_t>(threads));
                // Parts that hold records must join without gap or overlap and reach the end of
                // the block: records 64 up to 128 may be cut at 86 and 108, but the second part
                // must then start at exactly 86.
                uint64_t next = start;
                for (const TDecodedBlock& part : parts) {
                    if (part.Records.empty())
                        continue;
                    EXPECT_EQ(part.FirstRecord, next);
                    next = part.FirstRecord + part.Records.size();
                    for (uint64_t i = part.FirstRecord; i < next; ++i) {
                        // Records are indexed from the start of their part: record 90 in a part
                        // starting at 86 is entry 4.
                        const TDecodedRecord& ahead = part.Records[i - part.FirstRecord];
                        const TNode& node = nodes[i];
                        // A node that does not carry its own record number was not stored by the
                        // reference, as with free or extension records.
                        const bool stored = node.NodeIndex == i;
                        if (stored && reference->GetFileNameLinkCount(node) > 1) {
                            ++furtherNames;
                            EXPECT_NE(ahead.Outcome, TDecodedOutcome::Decoded) << i;
                        }
                        // Any other outcome means that the pass handles the record, so there is no
                        // node to compare.
                        if (ahead.Outcome != TDecodedOutcome::Decoded)
                            continue;
                        ++decoded;
                        // A record decoded ahead must also be one the reference keeps; otherwise
                        // the comparison below would be made against an empty node.
                        ASSERT_TRUE(stored) << i;
                        const TNode& got = ahead.Node;
                        // NameIndex is left out because the two readers fill separate name tables;
                        // the names are compared as text further down.
                        EXPECT_EQ(
                            std::tie(got.ParentNodeIndex, got.SequenceNumber, got.ParentSequenceNumber,
                                     got.Size, got.AllocatedSize, got.CompressedSize, got.NodeIndex,
                                     got.HasAttributeList, got.HasDataAttribute, got.CompressedSizeSource,
                                     got.DataAttributeEvidence, got.AllocationSizeSource,
                                     got.FileNameNamespace, got.LinkCount, got.dwAttributes),
                            std::tie(node.ParentNodeIndex, node.SequenceNumber, node.ParentSequenceNumber,
                                     node.Size, node.AllocatedSize, node.CompressedSize, node.NodeIndex,
                                     node.HasAttributeList, node.HasDataAttribute, node.CompressedSizeSource,
                                     node.DataAttributeEvidence, node.AllocationSizeSource,
                                     node.FileNameNamespace, node.LinkCount, node.dwAttributes))
                            << i;
                        if (node.NameIndex <= 0) {
                            EXPECT_EQ(got.NameIndex, 0) << i;
                        } else {
                            // Name indexes start at 1 and include the count itself, with 0 for no
                            // name. The range is asserted first because the lookup below depends
                            // on it.
                            ASSERT_GE(got.NameIndex, 1) << i;
                            ASSERT_LE(static_cast<size_t>(got.NameIndex), reader->GetNameCount()) << i;
                            EXPECT_EQ(reader->GetNodeName(got), reference->GetNodeName(node)) << i;
                        }
                        EXPECT_EQ(ahead.Folders, node.IsDirectory() ? 1 : 0) << i;
                    }
                }
                EXPECT_EQ(next, end);
            }
            // Without a minimum, a pipeline that left every record to the pass would skip all the
            // comparisons and still succeed.
            EXPECT_GT(decoded, 50u);
            // Only this image has to show the case of a file with several names.
            if (std::string_view(image) == "ntfs-small.img") {
                EXPECT_GT(furtherNames, 0u);
            }
        }
    }
}

// Without streams the read threads decode the records ahead and the pass
// takes them in order; the reading ends as the pass decoding every record
// itself leaves it (read with streams, which also names the streams: names
// are compared as text): nodes, names, folders, child counts, the records
// noted and the ones skipped. The fragmented image has records for several
// threads and blocks; given each file four short names more, it has more
// names than the name table is sized for: the read threads leave records to
// the pass until it has grown the table.
TEST(MftDecodingAheadTest, APassOfRecordsDecodedAheadEndsAsAPassDecodingThemItself) {
    test::NtfsTestImage manyNames("ntfs-fragmented.img");
    {
        // Read from the fixture file and not from the copy being changed, so the loop sees the
        // same nodes however many records it has already rewritten.
        const auto original =
            test::ReadVolume(test::FixtureImagePath("ntfs-fragmented.img"), test::kScanModes);
        uint32_t rewritten = 0;
        for (const TNode& node : original->GetNodes()) {
            // System records, folders and files with several names keep their records; rewriting
            // them would lose attributes the volume or the other names need.
            if (node.NodeIndex < ntfs::kFirstUserRecord || node.IsDirectory() ||
                original->GetFileNameLinkCount(node) != 1)
                continue;
            // The sequence number is kept so that references to this record still match.
            test::NtfsRecordBuilder record(manyNames.RecordBytes(), node.SequenceNumber);
            record.StandardInformation().FileName(node.ParentNodeIndex, node.ParentSequenceNumber,
                                                  Utf8ToUtf16(original->GetNodeName(node)));
            // The record number makes the names differ between files: record 100 gets N100~0 to
            // N100~3.
            for (int k = 0; k < 4; ++k)
                record.FileName(node.ParentNodeIndex, node.ParentSequenceNumber,
                                Utf8ToUtf16(fmt::format("N{}~{}", node.NodeIndex, k)), kNamespaceDos);
            manyNames.WriteRecord(node.NodeIndex, record.Build());
            ++rewritten;
        }
        // Guards the premise of the test: too few rewritten files would not outgrow the name
        // table.
        ASSERT_GT(rewritten, 1000u);
    }
    const std::string manyNamesPath = manyNames.Save();
    for (const std::string& path :
         {test::FixtureImagePath("ntfs-small.img"), test::FixtureImagePath("ntfs-fragmented.img"),
          test::FixtureImagePath("ntfs-4k-sectors.img"), manyNamesPath}) {
        SCOPED_TRACE(path);
        const auto reference = test::ReadVolume(path, test::kScanModes | rmStreams);
        const auto reader = test::ReadVolume(path, test::kScanModes);
        const auto& want = reference->GetNodes();
        const auto& got = reader->GetNodes();
        // Has to stop the test on a difference, since the loop uses one index for both tables.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const TNode& a = got[i];
            const TNode& b = want[i];
            EXPECT_EQ(std::tie(a.ParentNodeIndex, a.SequenceNumber, a.ParentSequenceNumber, a.Size,
                               a.AllocatedSize, a.CompressedSize, a.NodeIndex, a.HasAttributeList,
                               a.HasDataAttribute, a.CompressedSizeSource, a.DataAttributeEvidence,
                               a.AllocationSizeSource, a.FileNameNamespace, a.LinkCount, a.dwAttributes),
                      std::tie(b.ParentNodeIndex, b.SequenceNumber, b.ParentSequenceNumber, b.Size,
                               b.AllocatedSize, b.CompressedSize, b.NodeIndex, b.HasAttributeList,
                               b.HasDataAttribute, b.CompressedSizeSource, b.DataAttributeEvidence,
                               b.AllocationSizeSource, b.FileNameNamespace, b.LinkCount, b.dwAttributes))
                << i;
            EXPECT_EQ(reader->GetNodeName(a), reference->GetNodeName(b)) << i;
            EXPECT_EQ(reader->GetFileNameLinkCount(a), reference->GetFileNameLinkCount(b)) << i;
        }
        EXPECT_EQ(reader->GetFolderOrRootRecords(), reference->GetFolderOrRootRecords());
        EXPECT_EQ(reader->GetNumFolders(), reference->GetNumFolders());
        EXPECT_EQ(reader->GetSkippedFileNames(), reference->GetSkippedFileNames());
        uint64_t entries = 0, wantEntries = 0;
        uint32_t parents = 0, wantParents = 0;
        // Both totals are filled through references by these calls, so they can be compared only
        // afterwards.
        EXPECT_EQ(reader->ExtractChildEntryCounts(entries, parents),
                  reference->ExtractChildEntryCounts(wantEntries, wantParents));
        EXPECT_EQ(entries, wantEntries);
        EXPECT_EQ(parents, wantParents);
    }
}

TEST(MftReadAheadFailureTest, AVolumeLargerThanItsDeviceIsRefused) {
    // The image ends inside the MFT's records.
    test::NtfsTestImage image("ntfs-small.img");
    // The boot sector still states the full volume size while the file now stops at record 100,
    // and the constructor has to refuse this before ProcessMft is ever called.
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
    // With no length to compare against, the constructor cannot refuse the volume as in the test
    // above, so the short image shows only when ProcessMft waits for a block.
    TNtfsReader reader(std::make_shared<test::TMemoryVolumeSource>(image.Bytes(), false), "/vol",
                       test::kScanModes, true);
    try {
        reader.ProcessMft();
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        // The end of the block depends on how the table is cut, so the message is compared only up
        // to there.
        EXPECT_TRUE(e.Message().starts_with("MFT queued read completion failed. BlockStart=1; BlockEnd="))
            << e.Message();
    }
    // The state must still tell the phase and the last node after the exception has left
    // ProcessMft.
    EXPECT_TRUE(reader.GetDiagnosticState().find("Phase=\"ProcessMft:wait-read-ahead\"; LastNode=1;") !=
                std::string::npos)
        << reader.GetDiagnosticState();
}

} // namespace
} // namespace bh
