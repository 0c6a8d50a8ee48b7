/*
 * Tests the parts that volume readers share: little-endian field reads, allocation rounding,
 * Windows name rules, FAT and exFAT times, loop detection in cluster chains, and the entry, error,
 * progress and read bookkeeping of the base reader. The helpers are called directly. The base
 * reader is driven through TTestReader, which makes its helpers public and reads from a source in
 * memory, so a test can add entries by hand and then look at paths, counters and callbacks.
 */
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "volume/chain_loop_detector.h"
#include "volume/fat_timestamps.h"
#include "volume/volume_exceptions.h"
#include "volume/volume_test_support.h"
#include "volume/win32_safe_name.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

// The base reader with its helpers opened for tests.
class TTestReader : public test::TPlainVolumeReader {
public:
    using TPlainVolumeReader::TPlainVolumeReader;
    // Does nothing, so the entries and errors a test sees are just those it added itself.
    void Process() override {}
    using TVolumeMetadataReader::AddEntry;
    using TVolumeMetadataReader::AddError;
    using TVolumeMetadataReader::GetEntryPath;
    using TVolumeMetadataReader::ReadBytes;
    using TVolumeMetadataReader::SetEntryAllocatedSize;
    using TVolumeMetadataReader::SetTotalMetadataBytes;
    // Adds an entry with a logical size of 1, an allocated size of 2 and empty times, and returns
    // its id. The two sizes differ so that a test can tell which of them a call changed.
    uint32_t Add(uint32_t parent, const std::string& name, uint32_t attributes = 0x20) {
        return AddEntry(parent, name, attributes, 1, 2, {}, {}, {}, true);
    }
};

std::shared_ptr<test::TMemoryVolumeSource> Source(size_t size = 4096) {
    return std::make_shared<test::TMemoryVolumeSource>(TBytes(size, 0xAB));
}

using test::Raised;

TEST(VolumeFields, LittleEndianReadsStayInsideTheBuffer) {
    const TBytes four = {1, 2, 3, 4};
    EXPECT_EQ(ReadUInt32(four, 0), 0x04030201u);
    EXPECT_EQ(ReadUInt16(four, 2), 0x0403u);
    // The set top bit of the last byte must land in bit 63, without sign extension or loss on the
    // way.
    EXPECT_EQ(ReadUInt64(TBytes{1, 0, 0, 0, 0, 0, 0, 0x80}, 0), 0x8000000000000001ull);
    const std::string past = "Metadata field extends past the input buffer";
    EXPECT_EQ(Raised<EVolumeFormatError>([] { ReadUInt32(TBytes{1, 2, 3}, 0); }), past);
    // A negative offset must be refused rather than wrap to a huge one. The next case starts
    // inside the buffer, but only 3 of its 4 bytes are there.
    EXPECT_EQ(Raised<EVolumeFormatError>([&] { ReadUInt32(four, -1); }), past);
    EXPECT_EQ(Raised<EVolumeFormatError>([&] { ReadUInt32(four, 1); }), past);
}

TEST(VolumeFields, AllocationRounding) {
    // A size of 0 needs no unit, so a unit of 0 is an error only for a nonzero size, as shown
    // below.
    EXPECT_EQ(RoundUpToAllocationUnit(0, 0), 0u);
    EXPECT_EQ(RoundUpToAllocationUnit(4097, 4096), 8192u);
    EXPECT_EQ(RoundUpToAllocationUnit(4096, 4096), 4096u);
    // 2^64 - 4096 is the largest multiple of 4096 that fits and stays as it is. One byte more, in
    // the overflow case below, would round up to 2^64.
    EXPECT_EQ(RoundUpToAllocationUnit(UINT64_MAX - 4095, 4096), UINT64_MAX - 4095);
    EXPECT_EQ(Raised<EVolumeFormatError>([] { RoundUpToAllocationUnit(1, 0); }),
              "Allocation unit size is zero");
    EXPECT_EQ(Raised<EVolumeFormatError>([] { RoundUpToAllocationUnit(UINT64_MAX - 4094, 4096); }),
              "Allocation size overflow");
    EXPECT_TRUE(IsPowerOfTwo(4096));
    EXPECT_FALSE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(768));
}

// A device name stays reserved with an extension, with spaces before the dot and in either case,
// and the superscript digit in COM\xC2\xB9 counts as a digit. A longer name such as COM10 or
// CONSOLE is an ordinary one.
TEST(Win32SafeNames, DeviceNamesTrailingDotsAndForbiddenCharacters) {
    for (const char* unsafe : {"nul.txt", "Con .log", "COM1.txt", "lpt9", "COM\xC2\xB9", "file.", "file ",
                               "aux", "CLOCK$", "conout$.x"})
        EXPECT_FALSE(IsWin32SafeName(unsafe)) << unsafe;
    for (const char* safe :
         {"COM10", "COM0", ".hidden", "CONSOLE", "nul_file", "LPT\xC2\xB9x", "\xC3\xA9t\xC3\xA9"})
        EXPECT_TRUE(IsWin32SafeName(safe)) << safe;
    for (const char* invalid : {"a:b", "a?b", ".", "..", "", "a\x01", "a|b", "a\\b"})
        EXPECT_FALSE(HasValidWin32NameChars(invalid)) << invalid;
    // One reserved component in the middle makes the whole path unsafe, with either separator.
    // Empty components, as between doubled separators, are passed over.
    EXPECT_FALSE(IsWin32SafePath("/docs/nul/a.txt"));
    EXPECT_FALSE(IsWin32SafePath("\\docs\\nul\\a.txt"));
    EXPECT_TRUE(IsWin32SafePath("\\docs\\\\a.txt"));
    EXPECT_TRUE(IsWin32SafePath(""));
    EXPECT_TRUE(IsWin32SafePath("/"));
}

TEST(FatTimestamps, LocalTimeBecomesUtc) {
    // The year since 1980 sits above bit 9, the month in bits 5 to 8 and the day in the low 5
    // bits.
    const uint16_t date = (2023 - 1980) << 9 | 11 << 5 | 14; // 2023-11-14
    // Seconds are stored in steps of two, so 10 stands for 20.
    const uint16_t time = 22 << 11 | 13 << 5 | 10;           // 22:13:20
    const uint32_t stamp = static_cast<uint32_t>(date) << 16 | time;
    FILETIME ft;
    {
        test::ScopedTimeZone utc("UTC");
        EXPECT_TRUE(FatDateTimeToFileTime(date, time, ft));
        EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 22:13:20.000");
        // A date of 0 has no valid month or day; the call fails and also clears the time left in
        // ft by the call before.
        EXPECT_FALSE(FatDateTimeToFileTime(0, time, ft));
        EXPECT_TRUE(IsEmptyFileTime(ft));
        EXPECT_FALSE(FatDateTimeToFileTime(date & ~0x1E0, time, ft)); // month 0
        // The extra count is in steps of 10 ms and stops at 199: 200 gives 20 s + 1.99 s = 21.990.
        EXPECT_TRUE(ExFatTimestampToFileTime(stamp, 200, 0, ft));
        EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 22:13:21.990");
        // The stamp holds only the time of day, so its date half is 0, and a valid UTC offset does
        // not rescue it.
        EXPECT_FALSE(ExFatTimestampToFileTime(time, 0, 0x84, ft));
        EXPECT_TRUE(IsEmptyFileTime(ft));
    }
    // POSIX counts hours west of Greenwich as positive, so -1 lies east and local 22:13:20 is
    // 21:13:20 UTC.
    test::ScopedTimeZone east("XXX-1"); // UTC+1, no summer time
    EXPECT_TRUE(FatDateTimeToFileTime(date, time, ft));
    EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 21:13:20.000");
    // An offset recorded on the volume wins over the time zone's.
    EXPECT_TRUE(ExFatTimestampToFileTime(stamp, 0, 0x84, ft)); // UTC+1
    EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 21:13:20.000");
    // Bit 7 marks the offset as valid, and the low 7 bits are a signed count of quarter hours:
    // 0x7C is 124 - 128 = -4, one hour west. In 0x84 the count is +4.
    EXPECT_TRUE(ExFatTimestampToFileTime(stamp, 0, 0xFC, ft)); // UTC-1
    EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 23:13:20.000");
    EXPECT_TRUE(ExFatTimestampToFileTime(stamp, 0, 0x80, ft)); // UTC
    EXPECT_EQ(test::FormatUtc(ft), "2023-11-14 22:13:20.000");
}

TEST(ChainLoopDetector, FindsLoopsAndOnlyLoops) {
    TChainLoopDetector loop;
    loop.Init(5);
    EXPECT_FALSE(loop.Step(6));
    EXPECT_FALSE(loop.Step(7));
    // The chain is 5, 6, 7, 5 and so on. The detector may notice the loop at any of these steps,
    // and || stops at the first that does.
    EXPECT_TRUE(loop.Step(5) || loop.Step(6) || loop.Step(7) || loop.Step(5));
    // A long loop that does not return to the start is found within a few rounds.
    loop.Init(1);
    int steps = 0;
    bool found = false;
    // After 1000 the chain jumps back to 500, so it circles through 501 clusters and never meets
    // the start value 1 again.
    for (uint32_t c = 2; steps < 10000 && !found; ++steps, c = c == 1000 ? 500 : c + 1)
        found = loop.Step(c);
    EXPECT_TRUE(found);
    // Init must forget the loop just found; a chain that only moves forward may then not be
    // reported at any step.
    loop.Init(2);
    for (uint32_t c = 3; c < 100000; ++c)
        ASSERT_FALSE(loop.Step(c));
}

TEST(VolumeMetadataReader, EntriesPathsAndErrors) {
    EXPECT_EQ(Raised<EArgumentNilException>([] { TTestReader reader(nullptr); }), "Source");
    TTestReader reader(Source());
    // Ids count from 1 in the order of adding, and parent 0 is the root, so entry id n is at index
    // n - 1 of GetEntries.
    const uint32_t photos = reader.Add(0, "Photos", 0x10);
    const uint32_t year = reader.Add(photos, "2019", 0x10);
    const uint32_t jpg = reader.Add(year, "a.jpg");
    const uint32_t txt = reader.Add(0, "a.txt");
    EXPECT_EQ(jpg, 3u);
    EXPECT_EQ(reader.GetEntryPath(jpg), "/Photos/2019/a.jpg");
    EXPECT_EQ(reader.GetEntryPath(txt), "/a.txt");
    EXPECT_EQ(reader.GetEntryPath(0), "/");
    EXPECT_EQ(reader.GetEntryPath(99), "/");
    EXPECT_EQ(Raised<EVolumeFormatError>([&] { reader.Add(0, ""); }), "A volume entry has an empty name");
    EXPECT_EQ(Raised<EArgumentOutOfRangeException>([&] { reader.SetEntryAllocatedSize(0, 1); }), "EntryId");
    // Four entries exist, so 5 is the first id past the end; the Add refused above used up none.
    EXPECT_EQ(Raised<EArgumentOutOfRangeException>([&] { reader.SetEntryAllocatedSize(5, 1); }), "EntryId");
    reader.SetEntryAllocatedSize(jpg, 4096);
    EXPECT_EQ(reader.GetEntries()[jpg - 1].AllocatedSize, 4096u);
    EXPECT_EQ(reader.GetEntries()[jpg - 1].LogicalSize, 1u);
    // The file name is fine, but the folder "trailing." ends in a dot, which makes the whole path
    // unsafe.
    reader.AddError("/docs/trailing./a.txt", "message", 1392);
    ASSERT_EQ(reader.GetErrors().size(), 1u);
    EXPECT_FALSE(reader.GetErrors()[0].Win32ActionsSafe);
    EXPECT_EQ(reader.GetDiagnosticState(),
              "Source=\"memory\"; Entries=4; Folders=2; Errors=1; BytesRead=0; MetadataBytes=0");
}

TEST(VolumeMetadataReader, ProgressIsBoundedUnlessForced) {
    TTestReader reader(Source());
    std::vector<std::array<uint64_t, 4>> calls;
    reader.SetOnProgress([&](int32_t entries, uint32_t folders, uint64_t bytes, uint64_t total) {
        calls.push_back({static_cast<uint64_t>(entries), folders, bytes, total});
    });
    // Taken before the forced call, so the time measured below is never shorter than the time
    // since that report.
    const uint64_t forcedAt = GetTickCount64();
    reader.SetTotalMetadataBytes(1000);
    ASSERT_EQ(calls.size(), 1u);
    for (int i = 0; i < 1000; ++i)
        reader.Add(0, "f" + std::to_string(i));
    reader.ReadBytes(0, 512);
    // A busy machine may have held this thread past the interval.
    if (GetTickCount64() - forcedAt < 100) {
        EXPECT_EQ(calls.size(), 1u);
    }
    // Drops reports a slow run may have added, so the counts below start from one call again.
    calls.resize(1);
    reader.SetTotalMetadataBytes(2000);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), (std::array<uint64_t, 4>{1000, 0, 512, 2000}));
    // Longer than the 100 ms interval, so the next entry reports without being forced.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    reader.Add(0, "late");
    EXPECT_EQ(calls.size(), 3u);
}

TEST(VolumeMetadataReader, ReadsCountAndCancel) {
    auto source = Source();
    TTestReader reader(source);
    EXPECT_EQ(reader.ReadBytes(512, 0).size(), 0u);
    EXPECT_EQ(reader.ReadBytes(512, 16), TBytes(16, 0xAB));
    EXPECT_EQ(reader.GetBytesRead(), 16u);
    bool cancel = false;
    reader.SetIsCancelled([&] { return cancel; });
    cancel = true;
    EXPECT_EQ(Raised<EVolumeScanCancelled>([&] { reader.ReadBytes(0, 16); }), "Volume scan cancelled");
    // Of the three ReadBytes calls one reached the source: the empty read and the cancelled one
    // were both settled before it.
    EXPECT_EQ(source->Reads(), 1);
}

} // namespace
} // namespace bh
