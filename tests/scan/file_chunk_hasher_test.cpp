/*
 * Checks how a file is cut into chunks, hashed chunk by chunk and compared with another file,
 * using real files in a temporary folder. Expected hashes come from calling xxHash directly on the
 * same bytes. The later tests change a file on disk after its hasher was built, so they depend on
 * the order of construction, change and read. Failures are checked through the error code and text
 * of the exception.
 */
#include "scan/file_chunk_hasher.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <xxhash.h>

namespace bh {
namespace {

// The first chunk holds up to 131072 bytes and later ones up to 1048576, so two full chunks end at
// 131072 + 1048576 = 1179648, and one byte more starts a third.
TEST(ChunkLayoutTest, ChunkCountsAtTheChunkBoundaries) {
    struct Case {
        int64_t Size;
        int64_t Chunks;
    } cases[] = {{0, 0},       {1, 1},       {131072, 1},  {131073, 2},
                 {1179648, 2}, {1179649, 3}, {2228224, 3}, {2228225, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ChunkCountOf(c.Size), c.Chunks) << c.Size;
    // The last chunk is cut to what remains: index 2 of 1179649 bytes starts at 1179648 and has
    // length 1.
    struct Span {
        int64_t Index, Size, Start, Length;
    } spans[] = {{0, 100, 0, 100},
                 {0, 131073, 0, 131072},
                 {1, 131073, 131072, 1},
                 {1, 1179649, 131072, 1048576},
                 {2, 1179649, 1179648, 1}};
    for (const Span& s : spans) {
        TChunkSpan span = ChunkSpanOf(s.Index, s.Size);
        EXPECT_EQ(span.Start, s.Start) << s.Index << " of " << s.Size;
        EXPECT_EQ(span.Length, s.Length) << s.Index << " of " << s.Size;
    }
}

class FileChunkHasherTest : public ::testing::Test {
protected:
    // Repeated calls return the same memory, so one chunk's bytes must not be relied on after the
    // next read.
    std::span<uint8_t> Buffer() { return {fBuffer.get(), static_cast<size_t>(kChunkSize)}; }

    test::TempFolder fTemp;
    std::unique_ptr<uint8_t[]> fBuffer{new uint8_t[kChunkSize]};
};

TEST_F(FileChunkHasherTest, ChunksAreHashedWithXxh64SeedZero) {
    // One byte past the first chunk, so the second chunk is just the "z".
    std::string content(131073, 'a');
    content.back() = 'z';
    TFileChunkHasher hasher(fTemp.WriteFile("a", content));
    ASSERT_EQ(hasher.GetChunkCount(), 2);
    EXPECT_EQ(hasher.GetChunkHash(0, Buffer()), XXH64(content.data(), 131072, 0));
    EXPECT_EQ(hasher.GetChunkHash(1, Buffer()), XXH64("z", 1, 0));
    EXPECT_THROW(hasher.GetChunkHash(2, Buffer()), Exception);
    EXPECT_THROW(hasher.GetChunkHash(-1, Buffer()), Exception);
}

TEST_F(FileChunkHasherTest, ComparisonNeedsEqualSizesAndEveryChunk) {
    // Three chunks, the last a single byte. Changing only that byte means a comparison that
    // stopped after two chunks would wrongly report equality.
    std::string base(1179649, 'x');
    std::string lastByte = base;
    lastByte.back() = 'y';
    TFileChunkHasher a(fTemp.WriteFile("a", base));
    TFileChunkHasher same(fTemp.WriteFile("same", base));
    TFileChunkHasher differs(fTemp.WriteFile("differs", lastByte));
    TFileChunkHasher longer(fTemp.WriteFile("longer", base + "x"));
    TFileChunkHasher empty1(fTemp.WriteFile("e1", "")), empty2(fTemp.WriteFile("e2", ""));
    EXPECT_TRUE(a.CompareTo(same, {}));
    EXPECT_FALSE(a.CompareTo(differs, {}));
    EXPECT_FALSE(a.CompareTo(longer, {}));
    EXPECT_TRUE(empty1.CompareTo(empty2, {}));
    // The files are equal, so only the callback returning true can end this comparison with
    // EAbort.
    EXPECT_THROW(a.CompareTo(same, [] { return true; }), EAbort);
}

TEST_F(FileChunkHasherTest, AFileReplacedWhileClosedIsNotReadAsTheSameFile) {
    const std::string content(200000, 'c');
    const std::string path = fTemp.WriteFile("a", content);
    // Declared before the hashers, which are given its address, so it is destroyed after them.
    TOpenChunkFiles openFiles(1);
    TFileChunkHasher a(path, &openFiles);
    TFileChunkHasher b(fTemp.WriteFile("b", content), &openFiles);
    EXPECT_FALSE(a.IsOpen()); // b took the only place
    EXPECT_TRUE(b.IsOpen());
    // The replacement has the same path, size and bytes, so content cannot reveal the swap. As a
    // is closed, its next read has to open the path again.
    ASSERT_EQ(std::rename(fTemp.WriteFile("new", content).c_str(), path.c_str()), 0);
    try {
        a.GetChunkHash(1, Buffer());
        FAIL() << "no exception";
    } catch (const EFileAccessError& e) {
        EXPECT_EQ(e.GetFileName(), path);
        EXPECT_EQ(e.GetWin32ErrorCode(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(FileChunkHasherTest, MissingFilesAndShortReadsRaiseFileAccessErrors) {
    try {
        TFileChunkHasher missing(fTemp / "missing");
        FAIL() << "no exception";
    } catch (const EFileAccessError& e) {
        EXPECT_EQ(e.GetWin32ErrorCode(), ERROR_FILE_NOT_FOUND);
        // Finding the text at position 0 makes this a prefix check, leaving the rest of the
        // message open.
        EXPECT_EQ(e.Message().rfind("Error opening file: " + fTemp / "missing" + "\r\n", 0), 0u);
    }
    const std::string path = fTemp.WriteFile("shrinks", std::string(200000, 's'));
    TFileChunkHasher hasher(path);
    // The hasher was built at 200000 bytes, so chunk 1 should have 200000 - 131072 = 68928 bytes,
    // but only 140000 - 131072 = 8928 are left.
    ASSERT_EQ(::truncate(path.c_str(), 140000), 0);
    try {
        hasher.GetChunkHash(1, Buffer());
        FAIL() << "no exception";
    } catch (const EFileAccessError& e) {
        EXPECT_EQ(e.GetWin32ErrorCode(), ERROR_HANDLE_EOF);
        EXPECT_EQ(e.Message(),
                  "Short read comparing file: " + path + ". Expected 68928 bytes, received 8928.");
    }
}

} // namespace
} // namespace bh
