// The pass over the table: progress, the skipped-record reports and the
// diagnostic lines.

#include "platform/exceptions.h"
#include "volume/ntfs_damage_cases.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <cstring>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>

namespace bh {
namespace {

// The fields follow the order of the callback's arguments, which the brace initialization in the
// first test relies on.
struct TProgress {
    uint32_t Reached, Total, Folders;
};

// Records each progress call and checks the whole sequence afterwards, on two different images.
TEST(NtfsProcessingTest, ProgressComesPerBlockAndOnceAtTheEnd) {
    for (const char* image : {"ntfs-small.img", "ntfs-fragmented.img"}) {
        SCOPED_TRACE(image);
        TNtfsReader reader(test::FixtureImagePath(image), "/vol", test::kScanModes, false);
        std::vector<TProgress> calls;
        reader.SetOnMftProgress([&](uint32_t a, uint32_t b, uint32_t c) { calls.push_back({a, b, c}); });
        reader.ProcessMft();
        // Taken from the node table after the pass, so the loop below proves that even the first
        // call already knew the final total.
        const uint32_t total = static_cast<uint32_t>(reader.GetNodes().size());
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front().Reached, 1u);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].Total, total);
            if (i > 0) {
                // Strict growth also rules out a second report of the end, for instance when the
                // last block finishes exactly there. Folders may stay equal, since a block need
                // not contain one.
                EXPECT_GT(calls[i].Reached, calls[i - 1].Reached);
                EXPECT_GE(calls[i].Folders, calls[i - 1].Folders);
            }
        }
        EXPECT_EQ(calls.back().Reached, total);
        EXPECT_EQ(calls.back().Folders, reader.GetNumFolders());
    }
}

// The exception must leave ProcessMft unchanged. It is the caller's way to stop the read, so it
// must not be taken for a damaged record and counted as skipped.
TEST(NtfsProcessingTest, AnExceptionFromTheProgressProcedureEndsTheRead) {
    TNtfsReader reader(test::FixtureImagePath("ntfs-small.img"), "/vol", test::kScanModes, true);
    reader.SetOnMftProgress([](uint32_t, uint32_t, uint32_t) { throw EAbort("stop"); });
    EXPECT_THROW(reader.ProcessMft(), EAbort);
    // The phase stays at the step the exception interrupted, so the state can still be logged
    // after the failure.
    EXPECT_NE(reader.GetDiagnosticState().find("Phase=\"ProcessMft:wait-read-ahead\""), std::string::npos);
    EXPECT_EQ(reader.GetSkippedRecords(), 0u);
}

TEST(NtfsProcessingTest, DiagnosticStateAndSummaryLinesDescribeTheRead) {
    // Created before the reader, so that lines logged during construction are captured too.
    test::LogCapture log;
    TNtfsReader reader(test::FixtureImagePath("ntfs-small.img"), "/vol", test::kScanModes, true);
    const std::string state = reader.GetDiagnosticState();
    // Before ProcessMft the counters are all 0, while the geometry from the boot sector is already
    // known: 512 bytes * 8 sectors gives the 4096-byte cluster. The comparison stops before the
    // value of MftValidDataLength.
    EXPECT_TRUE(
        state.starts_with("Drive=\"/vol\"; Phase=\"constructor\"; LastNode=0; BlockStart=0; BlockEnd=0; "
                          "Nodes=0; Streams=0; BitmapBytes=0; Names=0; Skipped=0; NumFolders=0; "
                          "RejectedCompressedSizeFields=0; ChildCountEntries=0; ChildCountParents=0; "
                          "BytesPerSector=512; SectorsPerCluster=8; TotalSectors=49151; MftStartLcn=4; "
                          "Mft2StartLcn=3071; BytesPerMftRecord=1024; BytesPerCluster=4096; "
                          "MftValidDataLength="))
        << state;
    reader.ProcessMft();
    const std::string text = log.Text();
    // Each comma ends one expected line; neighbouring literals without a comma join into one
    // pattern. Times and most sizes are left open as digits, while geometry and read counts are
    // exact. TotalClusters is 49151 / 8 rounded down to 6143, and 246 is the signed byte -10,
    // meaning records of 2^10 = 1024 bytes. The search runs over the whole text, so the order of
    // the lines is not checked.
    for (
        const char* line :
        {R"(\[MftReader\] Drive="/vol"; BootSector BytesPerSector=512; SectorsPerCluster=8; TotalSectors=49151; )"
         R"(MftStartLcn=4; Mft2StartLcn=3071; ClustersPerMftRecord=246; BytesPerMftRecord=1024; )"
         R"(BytesPerCluster=4096; TotalClusters=6143; MftValidDataLength=\d+)",
         R"(Drive="/vol"; DataStreamSize=\d+; MftValidDataLength=\d+; BitmapBytes=\d+; MaxInode=\d+; )"
         R"(BytesPerMftRecord=1024)",
         R"(Drive="/vol"; Deferred FILE_NAME AttributeLists=\d+; CachedExtensionRecords=\d+)",
         R"(Drive="/vol"; ParsedRecords=\d+; SkippedRecords=0)",
         R"(Drive="/vol"; MFT child capacities collected. Entries=\d+; Parents=\d+; Bytes=\d+)",
         R"(Drive="/vol"; ProcessMft timing. TotalMs=\d+; SynchronousReadMs=\d+; AsyncReadSpanMs=\d+; )"
         R"(ReadAheadWaitMs=\d+; PipelineNonWaitMs=\d+; CriticalPathNonWaitMs=\d+; QueueDepth=2; )"
         R"(AverageOutstanding=\d+\.\d\d; MaxOutstanding=1; AverageSubmitToConsumeMs=\d+; MaxSubmitToConsumeMs=\d+; )"
         R"(PendingReads=1; ImmediateReads=0; ReadAheadChunks=1; ReadCalls=\d+; RequestedBytes=\d+; )"
         R"(CompletedBytes=\d+; MftDataBytes=\d+; MftFragments=1; BufferBytes=4194304)"})
        EXPECT_TRUE(std::regex_search(text, std::regex(line))) << line << "\n" << text;
    // After a finished pass the state still names a phase instead of going blank.
    EXPECT_NE(reader.GetDiagnosticState().find("Phase=\"ProcessMft:record-bitmap\""), std::string::npos);
}

// A file counts once per name it will have in the tree: 45 names of 2^58
// bytes take the volume's totals past 2^63 - 1 bytes where one name would not.
TEST(NtfsProcessingTest, EachNameOfAFileCountsAgainstTheVolumeTotals) {
    test::NtfsTestImage image("ntfs-small.img");
    // The path is one of the file's hard links; it serves only to find the record they share.
    const uint32_t n =
        test::ManifestInode("ntfs-small.img", "many/one/hard link with a fairly long name number 12.bin");
    test::EditRecord(image, n, [](std::vector<uint8_t>& r) {
        const uint64_t size = uint64_t{1} << 58;
        // Only the 64-bit data size changes. The allocated size keeps its old value, which is why
        // the message pairs 2^58 with 16384.
        std::memcpy(r.data() + test::NtfsTestImage::FindAttribute(r, ntfs::kTypeData) + ntfs::attr::DataSize,
                    &size, 8);
    });
    test::LogCapture log;
    auto reader = test::ReadVolume(image.Save());
    // Exactly one skip also shows that the rejected size was not left in the totals, where it
    // would push out the files read after it.
    ASSERT_EQ(reader->GetSkippedRecords(), 1u);
    EXPECT_EQ(reader->GetNodes()[n].NodeIndex, 0u);
    TNtfsCorruptionInfo info;
    ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
    EXPECT_EQ(info.MessageText,
              fmt::format("NTFS file sizes in MFT record {} take the volume's totals past 2^63 - 1 bytes. "
                          "Size=288230376151711744; AllocatedSize=16384; CompressedSize=0; Names=45.",
                          n));
    // The report may use any of the file's names, so only their common folder is checked.
    EXPECT_TRUE(info.FileName.starts_with("/vol/many/")) << info.FileName;
    const std::string text = log.Text();
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(\[MftReader\] Drive="/vol"; Records beyond the volume's )"
                                           R"(size totals skipped\. Count=1; LogicalBytes=\d+; )"
                                           R"(AllocatedBytes=\d+)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(Drive="/vol"; ParsedRecords=\d+; SkippedRecords=1)")))
        << text;
}

// Damages more records than the log describes in detail, then checks the stored reports, the
// limits of the getters and the shape of the logged batch.
TEST(NtfsCorruptionReportTest, ManySkippedRecordsAreLoggedInOneBoundedBatch) {
    // 1500 records of the fragmented volume lose their update sequence.
    test::NtfsTestImage image("ntfs-fragmented.img");
    std::vector<uint32_t> damaged;
    for (const test::TManifestEntry& e : test::LoadManifest("ntfs-fragmented.img"))
        if (e.Type == 'f' && damaged.size() < 1500)
            damaged.push_back(e.Inode);
    // Reports are expected in record order, so after sorting damaged[0] is the record of report 0
    // and of the first detail line.
    std::sort(damaged.begin(), damaged.end());
    for (uint32_t n : damaged)
        image.Bytes()[image.RecordOffset(n) + 1022] ^= 0x5A;
    auto reader = test::ReadVolume(image.Save());
    ASSERT_EQ(reader->GetSkippedRecords(), 1500u);
    for (uint32_t n : damaged)
        EXPECT_EQ(reader->GetNodes()[n].NodeIndex, 0u);

    TNtfsCorruptionInfo info;
    ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
    EXPECT_EQ(info.FileName, fmt::format("MFT record #{}", damaged[0]));
    EXPECT_EQ(info.MessageText, "NTFS FILE record sector 2 has an invalid update-sequence word.");
    // Index 1500 is one past the last report, 1499. The old text shows that a failed lookup clears
    // `info` instead of leaving the previous report in it.
    info.FileName = "stale";
    EXPECT_FALSE(reader->TryGetCorruptionInfo(1500, info));
    EXPECT_EQ(info.FileName, "");
    // The argument is a maximum: a negative one gives an empty list, and 5000 is cut to the 1500
    // reports there are.
    EXPECT_TRUE(reader->GetCorruptionInfo(-5).empty());
    EXPECT_EQ(reader->GetCorruptionInfo(3).size(), 3u);
    EXPECT_EQ(reader->GetCorruptionInfo(5000).size(), 1500u);
    EXPECT_EQ(reader->GetSkippedFileNames().size(), 1500u);
    EXPECT_EQ(reader->GetSkippedFileMessages().size(), 1500u);

    // Capturing starts only after the read, so the text holds the lines of LogCorruptionDetails
    // alone.
    test::LogCapture log;
    reader->LogCorruptionDetails();
    std::string text = log.Text();
    std::vector<std::string> lines;
    // Splits at CRLF and steps over both characters. Text after the last CRLF would be dropped, so
    // each line must end with one to be counted.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // One summary line plus 1000 examples; the other 500 of the 1500 appear only as the Suppressed
    // count.
    ASSERT_EQ(lines.size(), 1001u);
    // All that precedes the tag in the first line. Finding the same prefix on every line shows
    // that the batch was stamped once, not line by line.
    const std::string stamp = lines[0].substr(0, lines[0].find(" [MftReader.Corruption] "));
    EXPECT_TRUE(lines[0].ends_with(
        "[MftReader.Corruption] Drive=\"/vol\"; CorruptRecords=1500; DetailedExamples=1000; Suppressed=500"));
    EXPECT_TRUE(
        lines[1].ends_with(fmt::format("Drive=\"/vol\"; Node={0}; Path=\"MFT record #{0}\"; Problem=\"NTFS "
                                       "FILE record sector 2 has an invalid update-sequence word.\"",
                                       damaged[0])))
        << lines[1];
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with(stamp + " [MftReader.Corruption] "));
}

} // namespace
} // namespace bh
