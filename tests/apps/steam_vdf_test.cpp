/*
 * Feeds short literal texts to the VDF readers and to the checks on what was read. Values are
 * found line by line through the quoted key, without regard to nesting. Ids and folder names are
 * then judged by separate functions, because the readers return whatever text stands there.
 */
#include "apps/steam_vdf.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// A value ends at the next quote even behind a backslash: "Portal \"2\"" gives Portal and a single
// backslash, not the full name. A missing key and a missing value both give an empty string.
TEST(SteamVdfTest, ValuesAreTheNextQuotedTextAfterTheQuotedKey) {
    struct {
        const char* Line;
        const char* Key;
        const char* Value;
    } cases[] = {
        {"\t\"installdir\"\t\t\"Half-Life\"", "installdir", "Half-Life"},
        {"\t\"InstallDir\"\t\t\"Half-Life\"", "installdir", "Half-Life"},   // key case ignored
        {"\"path\"\t\t\"D:\\\\SteamLibrary\"", "path", "D:\\SteamLibrary"}, // doubled backslashes
        {"\"path\"\t\t\"\\\\\\\\server\\\\x\"", "path", "\\\\server\\x"},
        {"\"path\"\t\t\"/home/ann/Games", "path", "/home/ann/Games"}, // no closing quote: to the end
        {"\"path\"", "path", ""},                                     // no value on the line
        {"\"pathx\"\t\"no\"", "path", ""},                            // only the whole key in quotes
        {"\"name\"\t\"Portal \\\"2\\\"\"", "name", "Portal \\"},
        {"\"a\"\"appid\"\t\"70\"", "appid", "70"},
        {"", "appid", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadVdfValue(c.Line, c.Key), c.Value) << c.Line;
}

TEST(SteamVdfTest, TheFirstLineHoldingTheKeyGivesTheValueWhereverItIsNested) {
    // The byte-order mark and the CRLF line ends are here on purpose: the values expected below
    // carry no carriage return.
    const std::string text =
        "\xEF\xBB\xBF\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"/s\"\r\n"
        "\t\t\"apps\"\r\n\t\t{\r\n\t\t\t\"70\"\t\"1\"\r\n\t\t}\r\n\t}\r\n\t\"1\"\r\n\t{\r\n"
        "\t\t\"path\"\t\t\"/d/Library\"\r\n\t}\r\n}\r\n";
    EXPECT_EQ(ReadVdfTextValue(text, "path"), "/s");
    EXPECT_EQ(ReadVdfTextValues(text, "path"), (std::vector<std::string>{"/s", "/d/Library"}));
    EXPECT_EQ(ReadVdfTextValue(text, "missing"), "");
}

TEST(SteamVdfTest, AppIdsAreShortDecimalNumbersAndInstallFoldersPlainNames) {
    EXPECT_TRUE(IsSteamAppId("70"));
    // The largest 32-bit number, ten digits long; the refused list below has one of eleven.
    EXPECT_TRUE(IsSteamAppId("4294967295"));
    for (const char* bad : {"", "12a", "-1", "12345678901", "1/../2", " 70"})
        EXPECT_FALSE(IsSteamAppId(bad)) << bad;
    EXPECT_TRUE(IsPlainFolderName("Half-Life 2"));
    // Two leading dots are fine in a longer name; it is the exact names . and .. that are refused.
    // A backslash is refused as well as a slash, on Linux too.
    EXPECT_TRUE(IsPlainFolderName("..game"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc", "..\\.."})
        EXPECT_FALSE(IsPlainFolderName(bad)) << bad;
}

} // namespace
} // namespace bh
