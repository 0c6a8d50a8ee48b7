/*
 * Saves files and folders of small made-up trees as records in memory, or builds such records byte
 * by byte, and checks what comes back. Three ways of reading are held against each other:
 * ReadSavedRecord takes a record from a stream, ParseSavedRecord takes it straight from a string,
 * and TakeSavedRecord goes through a buffered stream. The header passed along fixes the layout, so
 * its version and key size must agree with how the bytes were written. Streams are rewound between
 * writing and reading.
 */
#include "foundation/buffered_read_stream.h"
#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_records.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/scan_fixture.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace bh {
namespace {

// Callers change Version and Flags afterwards to get an older layout. HashSize is the key length
// in bytes and has to equal the size given to the writer, or the reader would take the fields
// after the key from the wrong offset.
TScanHeader Version11(uint8_t hashSize) {
    TScanHeader header;
    header.Version = 11;
    header.HashSize = hashSize;
    header.Flags = kScanFlagKeysKeepCase;
    return header;
}

// A number is a count byte followed by that many value bytes, low byte first; zero is the count
// byte alone. A value that would fill its bytes with ones takes one byte more: 254 is 01 FE but
// 255 is 02 FF 00, and 65535 is 03 FF FF 00.
TEST(SavedRecords, ExtendedLengthSizesInAFileRecord) {
    struct TCase {
        int64_t Value;
        std::string Bytes;
    };
    const TCase cases[] = {
        {0, "00"},
        {1, "0101"},
        {254, "01FE"},
        {255, "02FF00"},
        {65534, "02FEFF"},
        {65535, "03FFFF00"},
        {std::numeric_limits<int64_t>::max(), "08FFFFFFFFFFFFFF7F"},
    };
    auto root = test::MakeRoot("/data");
    for (const TCase& c : cases) {
        // The size is part of the name, so each case has a path and a key of its own.
        TIndexedFile* file = test::AddFile(root.get(), "f" + std::to_string(c.Value), c.Value, 0);
        TMemoryStream stream;
        WriteFileRecord(*file, stream, 3, false);
        // A key shorter than 8 bytes is the tail of the path's digest: with 3 bytes stored,
        // substr(5) skips the first five of eight.
        const std::string& bytes = stream.GetBytes();
        // Key, attributes (0x80: one value byte), size, allocated size 0.
        EXPECT_EQ(bytes.substr(0, 3), test::CanonicalDigest(file->GetFullPath(), true).substr(5));
        // For 255 the hex after the key reads 0180, then 02FF00, then 00.
        EXPECT_EQ(test::HexOf(bytes.substr(3)), "0180" + c.Bytes + "00") << c.Value;
        stream.SetPosition(0);
        TSavedRecord record;
        ReadSavedRecord(stream, Version11(3), false, record);
        EXPECT_EQ(record.Fields.Size, c.Value);
        EXPECT_EQ(record.Key, TruncatePathHash(ComputePathHash(file->GetFullPath(), TPathKeys::KeepCase), 3));
    }
}

// The value bytes can hold unsigned numbers that a signed 64-bit size cannot. The first case is
// 2^63, one above the largest size, and the second is 2^64 - 1; both must throw rather than turn
// negative.
TEST(SavedRecords, ValuesAboveTheLargestSizeAreRefused) {
    for (const char* value :
         {"\x08\x00\x00\x00\x00\x00\x00\x00\x80", "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}) {
        // Three key bytes, then the attributes as one value byte, 0x20.
        std::string bytes("\x01\x02\x03\x01\x20", 5);
        // The length is given because the value holds zero bytes; without it the append would stop
        // after the 08.
        bytes.append(value, 9);
        // The allocated size completes the record, so the exception comes from the size and not
        // from the stream running out.
        bytes.append(1, '\0');
        TMemoryStream stream(bytes);
        TSavedRecord record;
        EXPECT_THROW(ReadSavedRecord(stream, Version11(3), false, record), EStreamError);
    }
    // A folder's count too.
    std::string folder("\x01\x02\x03\x01\x10\x00\x00", 7);
    // Two zero values stand ahead of the refused one and eight follow it, so the record is whole
    // apart from its range.
    folder += std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x80", 9);
    folder += std::string(8, '\0');
    TMemoryStream stream(folder);
    TSavedRecord record;
    try {
        ReadSavedRecord(stream, Version11(3), true, record);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        // The message shows the stored value as unsigned: 2^63 and not its negative reading.
        EXPECT_EQ(e.Message(), "Saved-scan size or count out of range: 9223372036854775808");
    }
}

// Version 2 records end in three 4-byte floats for the times. NaN and a finite number far outside
// the calendar both become zero ticks, and neither keeps the valid time after them from being
// read.
TEST(SavedRecords, TimesOutsideTheCalendarAreNoTimes) {
    TScanHeader header = Version11(8);
    header.Version = 2;
    header.Flags = 0;
    std::string bytes(8, '\x11');
    bytes += std::string("\x01\x20\x01\x05\x00", 5);
    test::AppendF32(bytes, std::numeric_limits<float>::quiet_NaN()); // last access
    test::AppendF32(bytes, -3.0e38f);                                // creation
    test::AppendF32(bytes, 45000.5f);                                // last write
    TMemoryStream stream(bytes);
    TSavedRecord record;
    ReadSavedRecord(stream, header, false, record);
    EXPECT_EQ(FileTimeTicks(record.Fields.LastAccessTime), 0u);
    EXPECT_EQ(FileTimeTicks(record.Fields.CreationTime), 0u);
    EXPECT_NE(FileTimeTicks(record.Fields.LastWriteTime), 0u);
    // The size stands before the times and survives the bad ones.
    EXPECT_EQ(record.Fields.Size, 5);
}

TEST(SavedRecords, FolderRecordsCarryTheSums) {
    auto root = test::MakeRoot("/data");
    TIndexedFolder* sub = test::AddFolder(root.get(), "sub");
    test::AddFile(sub, "a", 5000, 8192);
    test::AddFile(sub, "b", 10, 4096);
    TMemoryStream stream;
    // The last argument stores the path with the record, which the reader expects only when the
    // header's version says so; hence the version 9 below.
    WriteFolderRecord(*sub, stream, 8, true);
    stream.SetPosition(0);
    TScanHeader header = Version11(8);
    header.Version = 9; // records carry their paths
    TSavedRecord record;
    ReadSavedRecord(stream, header, true, record);
    EXPECT_TRUE(record.HasPath);
    EXPECT_EQ(record.Path, "/data/sub");
    const TStoredFolderFields& f = record.Fields;
    EXPECT_EQ(f.Attributes, uint32_t{FILE_ATTRIBUTE_DIRECTORY});
    // 5000 + 10 bytes, allocated as 8192 + 4096 = 12288. The files lie directly in the folder, so
    // its own sums equal its totals.
    EXPECT_EQ(f.TotalFolderSize, 5010);
    EXPECT_EQ(f.TotalFileNumber, 2);
    EXPECT_EQ(f.TotalFolderNumber, 0);
    EXPECT_EQ(f.TotalAllocatedFolderSize, 12288);
    EXPECT_EQ(f.ThisFolderSize, 5010);
    EXPECT_EQ(f.ThisAllocatedSize, 12288);
    EXPECT_EQ(f.ThisFolderFileNumber, 2);
    EXPECT_EQ(f.ThisFolderSubfolderNumber, 0);
    EXPECT_EQ(f.TotalReclaimableFolderSize, 12288);
    // The record was read to its last byte, so the path's length and the fields agree with what
    // was written.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    // A stored path whose key is another's is damage.
    std::string bytes = stream.GetBytes();
    // The key comes first in the record. Flipping one of its bits leaves the path intact, so the
    // two no longer belong together.
    bytes[0] ^= 1;
    TMemoryStream damaged(bytes);
    try {
        ReadSavedRecord(damaged, header, true, record);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        // A result of 0 from rfind with position 0 means "starts with"; the hash that follows is
        // left out of the check.
        EXPECT_EQ(e.Message().rfind("Saved-scan entry path hash does not match. Hash=", 0), 0u)
            << e.Message();
        EXPECT_NE(e.Message().find("; Path=\"/data/sub\""), std::string::npos);
    }
}

} // namespace
} // namespace bh

namespace bh {
namespace {

// Compares the numbers and the last write time. Creation and last access times are left out, so a
// difference in them would go unnoticed here.
bool SameFields(const TStoredFolderFields& a, const TStoredFolderFields& b) {
    return a.Attributes == b.Attributes && a.Size == b.Size && a.AllocatedSize == b.AllocatedSize &&
           a.TotalFolderSize == b.TotalFolderSize && a.TotalFileNumber == b.TotalFileNumber &&
           a.TotalFolderNumber == b.TotalFolderNumber && a.TotalCompressedNumber == b.TotalCompressedNumber &&
           a.TotalAllocatedFolderSize == b.TotalAllocatedFolderSize &&
           a.TotalReclaimableFolderSize == b.TotalReclaimableFolderSize &&
           a.ThisFolderSize == b.ThisFolderSize && a.ThisAllocatedSize == b.ThisAllocatedSize &&
           a.ThisReclaimableSize == b.ThisReclaimableSize &&
           a.ThisFolderFileNumber == b.ThisFolderFileNumber &&
           a.ThisFolderSubfolderNumber == b.ThisFolderSubfolderNumber &&
           FileTimeTicks(a.LastWriteTime) == FileTimeTicks(b.LastWriteTime);
}

// Every prefix of good and damaged records: a record parsed in place is the
// record read field by field, and whatever the stream's reader refuses is
// left to it.
TEST(SavedRecords, RecordsParsedInPlaceAreThoseReadFieldByField) {
    auto root = test::MakeRoot("/data");
    TIndexedFolder* sub = test::AddFolder(root.get(), "sub");
    test::AddFile(sub, "a", 5000, 8192);
    // A size of 2^62 needs all eight value bytes, which gives many prefixes that end inside a
    // number.
    TIndexedFile* big = test::AddFile(test::AddFolder(root.get(), "other"), "b", int64_t{1} << 62, 4096);
    struct TCase {
        std::string Bytes;
        bool IsFolder;
        TScanHeader Header;
    };
    // Later steps rely on this order: folder and file with 3-byte keys at 0 and 1, folder and file
    // with 8-byte keys at 2 and 3, and from 4 on the cases that must not parse in place.
    std::vector<TCase> cases;
    for (uint8_t hashSize : {3, 8}) {
        TMemoryStream folder, file;
        WriteFolderRecord(*sub, folder, hashSize, false);
        WriteFileRecord(*big, file, hashSize, false);
        cases.push_back({folder.GetBytes(), true, Version11(hashSize)});
        cases.push_back({file.GetBytes(), false, Version11(hashSize)});
    }
    std::string tooLong = cases[0].Bytes; // the attributes' count byte above 4
    // Index 3 is the first byte after the 3-byte key.
    tooLong[3] = 5;
    std::string negative = cases[1].Bytes; // the size's top bit, before an allocation of 3 bytes
    // The record ends in 02 00 10, the allocation of 4096, so the fourth byte from the end is the
    // size's highest, 0x40 before the change.
    negative[negative.size() - 4] = '\xFF';
    cases.push_back({tooLong, true, Version11(3)});
    cases.push_back({negative, false, Version11(3)});
    TScanHeader withPaths = Version11(8);
    withPaths.Version = 9;
    TMemoryStream pathRecord;
    WriteFolderRecord(*sub, pathRecord, 8, true);
    cases.push_back({pathRecord.GetBytes(), true, withPaths});
    TScanHeader dated = Version11(8);
    dated.Version = 2;
    // Twelve zero bytes are the three 4-byte times of the old layout.
    cases.push_back({cases[3].Bytes + std::string(12, '\0'), false, dated});

    for (const TCase& c : cases)
        for (size_t length = 0; length <= c.Bytes.size(); ++length) {
            const std::string bytes = c.Bytes.substr(0, length);
            TSavedRecord parsed, read;
            const size_t taken = ParseSavedRecord(bytes, c.Header, c.IsFolder, parsed);
            TMemoryStream stream(bytes);
            bool readable = true;
            try {
                ReadSavedRecord(stream, c.Header, c.IsFolder, read);
            } catch (const std::exception&) {
                readable = false;
            }
            // Zero means "not parsed here" and says nothing about the record: the stream may still
            // read it, as it does the dated and pathed ones. Only a nonzero result obliges the
            // stream to succeed and to end at the same byte.
            if (taken == 0)
                continue;
            ASSERT_TRUE(readable) << test::HexOf(bytes);
            EXPECT_EQ(taken, static_cast<size_t>(stream.GetPosition())) << test::HexOf(bytes);
            EXPECT_EQ(parsed.Key, read.Key);
            EXPECT_FALSE(parsed.HasPath);
            EXPECT_TRUE(SameFields(parsed.Fields, read.Fields)) << test::HexOf(bytes);
        }
    // Good records do parse in place; damaged, dated or pathed ones do not.
    TSavedRecord record;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ParseSavedRecord(cases[i].Bytes, cases[i].Header, cases[i].IsFolder, record),
                  cases[i].Bytes.size())
            << i;
    for (size_t i = 4; i < cases.size(); ++i) {
        EXPECT_EQ(ParseSavedRecord(cases[i].Bytes, cases[i].Header, cases[i].IsFolder, record), 0u) << i;
    }

    // A run of records through a small buffer reads as through the stream.
    std::string run;
    for (int i = 0; i < 20; ++i)
        run += cases[i % 2].Bytes;
    // Each reader needs a stream of its own over the same bytes, since both advance. The run is
    // longer than the 64-byte buffer, so the buffer has to be refilled on the way.
    TMemoryStream source(run), plain(run);
    TBufferedReadStream buffered(source, 64);
    for (int i = 0; i < 20; ++i) {
        TSavedRecord fromBuffer, fromStream;
        TakeSavedRecord(buffered, &buffered, Version11(3), i % 2 == 0, fromBuffer);
        ReadSavedRecord(plain, Version11(3), i % 2 == 0, fromStream);
        EXPECT_EQ(fromBuffer.Key, fromStream.Key);
        EXPECT_TRUE(SameFields(fromBuffer.Fields, fromStream.Fields)) << i;
        // Checked after each record, because one byte too many or too few would shift the records
        // that follow.
        EXPECT_EQ(buffered.GetPosition(), plain.GetPosition());
    }
}

} // namespace
} // namespace bh
