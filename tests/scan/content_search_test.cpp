/*
 * Checks the search for bytes and text at two levels. The Horspool functions work on memory and
 * are compared with Naive, a slow search that is easy to follow, on thousands of random inputs.
 * FindInFile is then run on real files: the fixture's Find writes the content to a temporary file,
 * searches it and hands back the byte offset of the first match, or -1. The remaining tests cover
 * matches that cross a read window, files that cannot be opened and very long paths.
 */
#include "platform/exceptions.h"
#include "scan/content_search.h"
#include "support/byte_text.h"
#include "support/deep_folder.h"
#include "support/temp_folder.h"

#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::Bytes;

// Tries every offset from the front and returns the first that fits, which is the result the fast
// variants must give. An empty pattern, or one longer than the data, gives -1.
int64_t Naive(const std::string& data, const std::string& pattern, TPatternKind kind) {
    // Folds the letters a to z and nothing else: 'a' (97) becomes 65, while 0xE9 stays as it is.
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const char16_t* upper = GetUpperCaseTable();
    // Reads two bytes as one UTF-16 unit, low byte first: 0x41 0x00 gives 0x0041. The caller must
    // make sure that i + 1 is still inside the string.
    auto unit = [](const std::string& s, size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1])
                                                                            << 8);
    };
    if (pattern.empty() || pattern.size() > data.size())
        return -1;
    // Written as a sum because the sizes are unsigned. An offset moves by one byte even for
    // UTF-16, so matches at odd offsets count too.
    for (size_t i = 0; i + pattern.size() <= data.size(); ++i) {
        bool same = true;
        if (kind == pkUtf16NoCase) {
            // Compares whole units through the upper-case table, so letters beyond ASCII are
            // folded as well, unlike in the ANSI branch.
            for (size_t k = 0; same && k + 1 < pattern.size(); k += 2)
                same = upper[unit(data, i + k)] == upper[unit(pattern, k)];
        } else {
            for (size_t k = 0; same && k < pattern.size(); ++k)
                same = kind == pkExact ? data[i + k] == pattern[k]
                                       : fold(static_cast<unsigned char>(data[i + k])) ==
                                             fold(static_cast<unsigned char>(pattern[k]));
        }
        if (same)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// Shift tables go wrong on repeated bytes and pattern ends; a small alphabet
// makes such cases common, and a fixed seed keeps the run the same.
TEST(HorspoolSearchTest, EveryVariantFindsTheFirstOccurrenceLikeAPlainScan) {
    std::mt19937 random(20240607);
    // Has both cases of two letters, a zero byte that turns them into UTF-16 units, and 0xE9,
    // which the ANSI and UTF-16 variants fold differently.
    const std::string alphabet = Bytes({'a', 'A', 'b', 'B', 0, 0xE9});
    auto text = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        // Data has 0 to 39 bytes and the pattern 1 to 6, so empty data and patterns longer than
        // the data also come up.
        const std::string data = text(random() % 40);
        const std::string pattern = text(1 + random() % 6);
        const auto* d = reinterpret_cast<const uint8_t*>(data.data());
        const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
        const auto n = static_cast<int64_t>(data.size()), m = static_cast<int64_t>(pattern.size());
        ASSERT_EQ(HorspoolSearch(d, n, p, m), Naive(data, pattern, pkExact)) << round;
        ASSERT_EQ(HorspoolSearchAnsiNoCase(d, n, p, m), Naive(data, pattern, pkAnsiNoCase)) << round;
        // A UTF-16 pattern consists of two-byte units, so one of odd length has no meaning for
        // this variant.
        if (m % 2 == 0) {
            ASSERT_EQ(HorspoolSearchUtf16NoCase(d, n, p, m), Naive(data, pattern, pkUtf16NoCase)) << round;
        }
    }
}

class ContentSearchTest : public ::testing::Test {
protected:
    // Each call writes the same file anew. The error code starts at -1, so finding 0 afterwards
    // proves that FindInFile set it.
    int64_t Find(const std::string& content, const std::string& text, TSearchMatches matches) {
        std::string path = fTemp.WriteFile("f", content);
        int32_t errorCode = -1;
        int64_t result = FindInFile(path, text, matches, errorCode);
        EXPECT_EQ(errorCode, 0);
        return result;
    }

    test::TempFolder fTemp;
};

TEST_F(ContentSearchTest, FormsAndCaseRules) {
    const TSearchMatches ansi{smAnsi}, ansiNoCase{smAnsi, smCaseInsensitive}, utf8{smUtf8};
    const TSearchMatches ansiUtf8{smAnsi, smUtf8}, utf8NoCase{smUtf8, smCaseInsensitive};
    const TSearchMatches ucs2{smUcs2}, ucs2NoCase{smUcs2, smCaseInsensitive}, hex{smHex};
    // Expected is a byte offset, also for UTF-16, with -1 for no match. In the truncation case "Ĭ"
    // is U+012C; its low byte 0x2C is searched for and found after the 'x', at 1. With several
    // forms the smallest offset of any of them counts.
    struct Case {
        const char* Name;
        std::string Content;
        std::string Text;
        TSearchMatches Matches;
        int64_t Expected;
    } cases[] = {
        {"ansi exact", "xxabc", "abc", ansi, 2},
        {"ansi exact, other case", "ABc", "abc", ansi, -1},
        {"ansi without case", "xABc", "abc", ansiNoCase, 1},
        {"ansi folds ascii only", Bytes({0xC9}), "é", ansiNoCase, -1},
        {"ansi é is one byte", Bytes({'x', 0xE9}), "é", ansi, 1},
        {"ansi é is not its utf-8", Bytes({0xC3, 0xA9}), "é", ansi, -1},
        {"ansi truncates above U+00FF", Bytes({'x', 0x2C}), "Ĭ", ansi, 1},
        {"ansi and utf-8: latin-1 byte", Bytes({'x', 0xE9}), "é", ansiUtf8, 1},
        {"ansi and utf-8: utf-8 bytes", Bytes({'x', 'x', 0xC3, 0xA9}), "é", ansiUtf8, 2},
        {"ansi and utf-8: ascii", "zabc", "abc", ansiUtf8, 1},
        {"utf-8", Bytes({'y', 0xC3, 0xA9}), "é", utf8, 1},
        {"utf-8 ignores the case flag", "ABC", "abc", utf8NoCase, -1},
        {"utf-16", Bytes({'a', 0, 'b', 0, 'c', 0}), "abc", ucs2, 0},
        {"utf-16 at an odd offset", Bytes({1, 'a', 0, 'b', 0, 'c', 0}), "abc", ucs2, 1},
        {"utf-16 exact, other case", Bytes({'A', 0, 'B', 0, 'C', 0}), "abc", ucs2, -1},
        {"utf-16 without case", Bytes({7, 7, 7, 'A', 0, 'B', 0, 'C', 0}), "abc", ucs2NoCase, 3},
        {"utf-16 without case beyond ascii", Bytes({0xC9, 0}), "é", ucs2NoCase, 0},
        {"hex with 0x and blanks", Bytes({0, 0x4D, 0x5A}), "0x4D 0x5A", hex, 1},
        {"hex with commas", Bytes({0, 0x4D, 0x5A}), "4d,5a", hex, 1},
        {"hex plain", Bytes({0x4D, 0x5A}), "4D5A", hex, 0},
        {"hex of odd length", Bytes({0x4D, 0x50}), "4D5", hex, -1},
        {"hex that is not hex", "XYZ", "XYZ", hex, -1},
        {"earliest of several forms", Bytes({'a', 0, 'b', 0, 'x', 'a', 'b'}), "ab",
         TSearchMatches{smAnsi, smUcs2}, 0},
        {"no forms", "abc", "abc", TSearchMatches{}, -1},
        {"empty text", "abc", "", ansi, -1},
        {"empty file", "", "abc", ansi, -1},
        {"pattern longer than the file", "ab", "abc", ansi, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.Content, c.Text, c.Matches), c.Expected) << c.Name;
}

TEST_F(ContentSearchTest, MatchesAcrossTheWindowEndAreFound) {
    // Each pattern starts one byte before the first window ends.
    std::string content(kContentSearchWindow + 64, '.');
    // 'a' is the last byte of the first window and "bcd" opens the second, so a search that looked
    // at each window alone would miss "abcd".
    content.replace(kContentSearchWindow - 1, 4, "abcd");
    EXPECT_EQ(Find(content, "abcd", {smAnsi}), kContentSearchWindow - 1);
    EXPECT_EQ(Find(content, "ABCD", {smAnsi, smCaseInsensitive}), kContentSearchWindow - 1);
    // This one begins exactly at the second window; the offset must be neither shifted nor counted
    // twice by the overlap.
    EXPECT_EQ(Find(content, "bcd", {smAnsi}), kContentSearchWindow);

    std::string wide(2 * kContentSearchWindow + 10, '.');
    // Splits a single UTF-16 unit: 'x' ends the second window and its zero byte starts the third.
    // Using the second boundary also checks that offsets add up over more than one window.
    wide.replace(2 * kContentSearchWindow - 1, 6, Bytes({'x', 0, 'y', 0, 'z', 0}));
    EXPECT_EQ(Find(wide, "XYZ", {smAnsi, smUcs2, smCaseInsensitive}), 2 * kContentSearchWindow - 1);
}

TEST_F(ContentSearchTest, FailuresToOpenRaiseWithTheirCode) {
    int32_t errorCode = 0;
    try {
        FindInFile(fTemp / "missing", "abc", {smAnsi}, errorCode);
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        // The code is given twice, in the out parameter and in the exception, and both must agree.
        EXPECT_EQ(errorCode, 2);
        EXPECT_EQ(e.ErrorCode(), 2u);
        EXPECT_EQ(e.Message().rfind("Error opening file: " + fTemp / "missing" + "\r\n", 0), 0u)
            << e.Message();
    }
    // Symbolic links are not followed, not even to a file holding the text.
    fTemp.WriteFile("target", "abc");
    // The link's target is relative to the link's own folder, so it does lead to the file with
    // "abc"; the failure below comes from the link and not from a missing file.
    ASSERT_EQ(::symlink("target", (fTemp / "link").c_str()), 0);
    EXPECT_THROW(FindInFile(fTemp / "link", "abc", {smAnsi}, errorCode), EInOutError);
    EXPECT_NE(errorCode, 0);
    // Anything but a regular file is refused without being opened for reading.
    ASSERT_EQ(::mkfifo((fTemp / "fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. No writer comes here, so
    // without the early refusal the test would hang.
    EXPECT_THROW(FindInFile(fTemp / "fifo", "abc", {smAnsi}, errorCode), EInOutError);
    EXPECT_EQ(errorCode, 5);
}

TEST_F(ContentSearchTest, FilesDeeperThanPathMaxAreSearched) {
    // Forty folders with names of 120 characters, each with a slash, come to 40 × 121 = 4,840
    // characters, more than the 4,096 of Linux's PATH_MAX. One open call with the whole path would
    // fail.
    std::string file = test::MakeDeepFile(fTemp.Path(), 40, std::string(120, 'q'), "leaf.txt", "..needle..");
    ASSERT_GT(file.size(), static_cast<size_t>(PATH_MAX));
    int32_t errorCode = -1;
    // The two dots in front of "needle" put the match at offset 2.
    EXPECT_EQ(FindInFile(file, "NEEDLE", {smAnsi, smCaseInsensitive}, errorCode), 2);
    EXPECT_EQ(errorCode, 0);
}

} // namespace
} // namespace bh
