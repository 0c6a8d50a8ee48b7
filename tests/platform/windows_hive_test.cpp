/*
 * Checks the reader of Windows registry hive files against hives built on the spot by a test
 * writer. A hive is opened from a file or from bytes into a shared handle, a root key is taken
 * from the handle, and subkeys and values are read from there with Windows error codes as results.
 * The later tests feed it missing, oversized, cut and bit-flipped input, which must be refused or
 * read without a crash. Most tests share the one filled hive of the fixture, so a change to its
 * contents changes what they expect.
 */
#include "platform/windows_hive.h"
#include "support/hive_builder.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using test::HiveWriter;
using test::TempFolder;

// A file that cannot be opened gives an empty string and no error; the caller has to check the
// size.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The stream is closed on return, so the bytes are in the file before the
// caller opens or resizes it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads every key and value below `key`; returns the number of keys seen.
size_t WalkAll(const TWindowsHiveKey& key, int depth = 0) {
    // The key itself counts as one, so even a hive without subkeys gives 1.
    size_t count = 1;
    std::vector<TRegValue> values;
    // The result is not looked at: in a damaged hive the values may be refused, and the point is
    // that trying does no harm.
    key.EnumValues(values);
    std::vector<std::string> names;
    // The depth limit ends the walk when damaged links lead from a key back to one of its parents.
    // The deepest path of the filled hive has 40 levels, so an undamaged hive is walked whole.
    if (key.EnumSubKeyNames(names) != ERROR_SUCCESS || depth > 64)
        return count;
    for (const auto& name : names) {
        TWindowsHiveKey child;
        if (key.OpenSubKey(name, child) == ERROR_SUCCESS)
            count += WalkAll(child, depth + 1);
    }
    return count;
}

class WindowsHiveTest : public ::testing::Test {
protected:
    std::string MakeFilledHive() {
        std::string path = fTemp / "SOFTWARE";
        HiveWriter writer(path);
        writer.SetString("Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "D:\\Windows");
        // The text holds UTF-8 characters of one to four bytes. Hives keep strings in UTF-16,
        // where the four-byte character needs a surrogate pair, so both the ordinary and the
        // paired conversion are covered.
        writer.SetExpandString("Microsoft\\Windows NT\\CurrentVersion", "PathName",
                               "%SystemDrive%\\Üsers\\Zoë €\xF0\x9D\x84\x9E");
        writer.SetDword("Numbers", "Dword", 0xDEADBEEF);
        writer.SetQword("Numbers", "Qword", 0x0123456789ABCDEFull);
        writer.SetMultiString("Numbers", "List", {"one", "twö", "three"});
        // An empty name stands for the default value of the key.
        writer.SetString("Numbers", "", "the default");
        // The length is given because the first byte is zero, which would otherwise end the text
        // at once.
        writer.SetBinary("Numbers", "Blob", std::string("\x00\x01\x02\xFF", 4));
        std::string deep;
        for (int i = 0; i < 40; ++i)
            deep += (i ? "\\" : "") + std::string("Level") + std::to_string(i);
        writer.SetString(deep, "Leaf", "bottom");
        writer.Commit();
        return path;
    }

    TempFolder fTemp;
};

TEST_F(WindowsHiveTest, EmptyHiveHasOnlyItsRoot) {
    std::string path = fTemp / "EMPTY";
    WriteAll(path, test::EmptyHiveBytes());
    TWindowsHivePtr hive;
    ASSERT_EQ(OpenWindowsHive(path, hive), ERROR_SUCCESS);
    TWindowsHiveKey root = TWindowsHiveKey::Root(hive);
    ASSERT_TRUE(root.IsOpen());
    std::vector<std::string> names;
    EXPECT_EQ(root.EnumSubKeyNames(names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    std::vector<TRegValue> values;
    EXPECT_EQ(root.EnumValues(values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());
    TWindowsHiveKey missing;
    // A key that is not found leaves the output key closed.
    EXPECT_EQ(root.OpenSubKey("Software", missing), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(WindowsHiveTest, ValuesOfEveryTypeReadBack) {
    TWindowsHivePtr hive;
    ASSERT_EQ(OpenWindowsHive(MakeFilledHive(), hive), ERROR_SUCCESS);
    TWindowsHiveKey root = TWindowsHiveKey::Root(hive);

    // Key and value names match without regard to case, also in a long path.
    TWindowsHiveKey current;
    // One backslash at the start and one at the end of the path are ignored.
    ASSERT_EQ(root.OpenSubKey("\\MICROSOFT\\windows nt\\CurrentVersion\\", current), ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(current.GetString("systemroot", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "D:\\Windows");
    TRegValue raw;
    ASSERT_EQ(current.QueryValue("PathName", raw), ERROR_SUCCESS);
    EXPECT_EQ(raw.Type, REG_EXPAND_SZ);
    // GetString also accepts the expandable type and returns %SystemDrive% as it is stored,
    // unexpanded.
    EXPECT_EQ(current.GetString("PathName", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "%SystemDrive%\\Üsers\\Zoë €\xF0\x9D\x84\x9E");

    TWindowsHiveKey numbers;
    ASSERT_EQ(root.OpenSubKey("numbers", numbers), ERROR_SUCCESS);
    uint32_t dword = 0;
    EXPECT_EQ(numbers.GetDword("Dword", dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xDEADBEEFu);
    uint64_t qword = 0;
    EXPECT_EQ(numbers.GetQword("QWORD", qword), ERROR_SUCCESS);
    EXPECT_EQ(qword, 0x0123456789ABCDEFull);
    std::vector<std::string> items;
    EXPECT_EQ(numbers.GetMultiString("List", items), ERROR_SUCCESS);
    EXPECT_EQ(items, (std::vector<std::string>{"one", "twö", "three"}));
    EXPECT_EQ(numbers.GetString("", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "the default");
    ASSERT_EQ(numbers.QueryValue("blob", raw), ERROR_SUCCESS);
    EXPECT_EQ(raw.Type, REG_BINARY);
    EXPECT_EQ(raw.Data, std::string("\x00\x01\x02\xFF", 4));
    // Wrong types and missing values.
    EXPECT_EQ(numbers.GetDword("List", dword), ERROR_INVALID_DATA);
    // A value of another type is invalid data, while a missing one is not found, so a caller can
    // tell the two apart.
    EXPECT_EQ(numbers.GetString("Dword", text), ERROR_INVALID_DATA);
    EXPECT_EQ(numbers.GetString("Nothing", text), ERROR_FILE_NOT_FOUND);

    std::vector<TRegValue> values;
    EXPECT_EQ(numbers.EnumValues(values), ERROR_SUCCESS);
    // Dword, Qword, List, Blob and the unnamed default value.
    EXPECT_EQ(values.size(), 5u);

    std::string deep = "Level0";
    for (int i = 1; i < 40; ++i)
        deep += "\\level" + std::to_string(i);
    TWindowsHiveKey leaf;
    ASSERT_EQ(root.OpenSubKey(deep, leaf), ERROR_SUCCESS);
    EXPECT_EQ(leaf.GetString("Leaf", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "bottom");
    std::string name;
    EXPECT_EQ(leaf.GetName(name), ERROR_SUCCESS);
    // The path asked for "level39"; the name comes back in its stored spelling.
    EXPECT_EQ(name, "Level39");
}

TEST_F(WindowsHiveTest, CopyOutlivesChangesOfTheFile) {
    std::string path = MakeFilledHive();
    TWindowsHivePtr hive;
    // Truncating is the harder check: reading a mapped file past its new end raises SIGBUS,
    // whereas removal alone would go unnoticed, since an open file outlives its name.
    ASSERT_EQ(OpenWindowsHive(path, hive), ERROR_SUCCESS);
    // The file shrinks to nothing and is removed: the copy still reads.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    std::filesystem::remove(path);
    TWindowsHiveKey numbers;
    ASSERT_EQ(TWindowsHiveKey::Root(hive).OpenSubKey("Numbers", numbers), ERROR_SUCCESS);
    uint32_t dword = 0;
    EXPECT_EQ(numbers.GetDword("Dword", dword), ERROR_SUCCESS);
}

TEST_F(WindowsHiveTest, RefusesWhatIsNoHive) {
    TWindowsHivePtr hive;
    EXPECT_EQ(OpenWindowsHive(fTemp / "missing", hive), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(hive);
    // These 0x3000 bytes are long enough to hold a header, so it is the content that is refused.
    // The next file begins with the right signature but ends after 4 bytes.
    std::string text = fTemp.WriteFile("text", std::string(0x3000, 'x'));
    EXPECT_EQ(OpenWindowsHive(text, hive), ERROR_BADDB);
    std::string small = fTemp.WriteFile("small", "regf");
    EXPECT_EQ(OpenWindowsHive(small, hive), ERROR_BADDB);
    // A symbolic link is not followed.
    std::string real = MakeFilledHive();
    std::filesystem::create_symlink(real, fTemp / "link");
    EXPECT_EQ(OpenWindowsHive(fTemp / "link", hive), ERROR_CANT_RESOLVE_FILENAME);
    // A file over the size limit is refused before it is read.
    std::string huge = fTemp / "huge";
    WriteAll(huge, test::EmptyHiveBytes());
    // Truncating upwards extends the file with a hole, so the oversized file begins with valid
    // hive bytes and takes hardly any disk space.
    ASSERT_EQ(::truncate(huge.c_str(), kMaxWindowsHiveSize + 4096), 0);
    EXPECT_EQ(OpenWindowsHive(huge, hive), ERROR_BADDB);
}

TEST_F(WindowsHiveTest, TruncatedAndBitFlippedHivesFailCleanly) {
    const std::string bytes = ReadAll(MakeFilledHive());
    ASSERT_GT(bytes.size(), 0x2000u);
    TWindowsHivePtr hive;
    // The cuts fall before and inside the 0x1000-byte base block, right after it, one byte short
    // of the next 0x1000, halfway, and at the last byte. A cut copy may still open, in which case
    // it is walked; otherwise ERROR_BADDB is the one code accepted.
    for (size_t size :
         {size_t{0}, size_t{100}, size_t{0x1000}, size_t{0x1FFF}, bytes.size() / 2, bytes.size() - 1}) {
        DWORD e = OpenWindowsHiveFromBytes(std::string_view(bytes).substr(0, size), hive);
        if (e == ERROR_SUCCESS)
            WalkAll(TWindowsHiveKey::Root(hive));
        else
            EXPECT_EQ(e, ERROR_BADDB) << size;
    }
    // Bytes spread over the cells flipped in turn, one bit at a time: each
    // copy opens and reads or is refused, never more.
    size_t opened = 0;
    // About 400 positions are tried. The step is made odd so that offset % 8 runs through all
    // eight bits: with 8192 bytes of cells, 8192 / 400 = 20 becomes 21, and the offsets 4096, 4117
    // and 4138 flip bits 0, 5 and 2. A step of 24 would flip bit 0 for ever.
    const size_t step = std::max<size_t>(1, (bytes.size() - 0x1000) / 400) | 1;
    for (size_t offset = 0x1000; offset < bytes.size(); offset += step) {
        std::string damaged = bytes;
        damaged[offset] = static_cast<char>(damaged[offset] ^ (1 << (offset % 8)));
        if (OpenWindowsHiveFromBytes(damaged, hive) == ERROR_SUCCESS) {
            ++opened;
            WalkAll(TWindowsHiveKey::Root(hive));
        }
    }
    // Without this the loop would also pass if all copies were refused and none was ever walked.
    EXPECT_GT(opened, 0u);
    // A damaged base block is refused by its checksum.
    std::string header = bytes;
    // Offset 0x30 lies in the part of the base block that the checksum covers, and the checksum
    // itself is left as it was.
    header[0x30] ^= 1;
    EXPECT_EQ(OpenWindowsHiveFromBytes(header, hive), ERROR_BADDB);
}

} // namespace
} // namespace bh
