/*
 * Checks how values of an INI file are read: first the decoding of backslash escapes on its own,
 * then whole files loaded from a temporary folder. ReadEscapedIniString looks a value up by
 * section and key and decodes it, while ReadBool takes the value as an integer. A file that cannot
 * be loaded gives no object, whereas a missing key in a loaded one gives an empty text or the
 * caller's default.
 */
#include "storage/ini_settings.h"
#include "storage/storage_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(UnescapeIniValueTest, DecodesTheEscapes) {
    struct TCase {
        std::string Text, Expected;
    };
    // Hex digits are read greedily, which is why the folder name below writes its "c" as \x63: a
    // plain "c" after \xe9 would make it U+0E9C. An \x without digits vanishes, and a lone
    // backslash at the end stays.
    for (const TCase& c : {
             TCase{R"(C:\\Downloads\\)", R"(C:\Downloads\)"},
             TCase{R"(\x41)", "A"},
             TCase{R"(\x41B)", "\xD0\x9B"},       // U+041B: every following digit counts
             TCase{R"(\x1F600)", "\xEF\x98\x80"}, // kept to 16 bits: U+F600
             TCase{R"(a\xz)", "az"},
             TCase{R"(\q)", ""},
             TCase{R"(x\qy)", "xy"},
             TCase{"a\\\xC3\xA9z", "az"}, // the whole character after the backslash goes
             TCase{R"(\"quoted\" \'s\' \?)", R"("quoted" 's' ?)"},
             TCase{R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v"},
             TCase{R"(end\)", R"(end\)"},
             TCase{R"(/home/ann/T\xe9l\xe9\x63hargements)", "/home/ann/T\xC3\xA9l\xC3\xA9"
                                                            "chargements"},
             TCase{"", ""},
         })
        EXPECT_EQ(UnescapeIniValue(c.Text), c.Expected) << c.Text;
}

TEST(UnescapeIniValueTest, ValuesThatWouldCutOrBreakAPathReadAsEmpty) {
    // One bad character empties the whole value instead of shortening it. \x10000 is among them
    // because its low 16 bits are 0; the last two are surrogates, which stand for no character
    // alone.
    for (const char* text :
         {R"(/srv\x0/other)", R"(/srv/\x00)", R"(\x10000)", R"(/a\xD800)", R"(/a\xdfff/b)"})
        EXPECT_EQ(UnescapeIniValue(text), "") << text;
    // The neighbours just outside the surrogate range D800 to DFFF still decode.
    EXPECT_EQ(UnescapeIniValue(R"(\xD7FF)"), "\xED\x9F\xBF");
    EXPECT_EQ(UnescapeIniValue(R"(\xE000)"), "\xEE\x80\x80");
}

TEST(IniSettingsFileTest, ReadsQBittorrentSettings) {
    test::TempFolder folder;
    // The byte order mark must be skipped or the first section would not be found. Line ends are
    // mixed on purpose, and no carriage return may stay in a value.
    const std::string text = "\xEF\xBB\xBF[BitTorrent]\r\n"
                             "Session\\DefaultSavePath=/home/ann/T\\xe9l\\xe9\\x63hargements\r\n"
                             "Session\\TempPathEnabled=true\r\n"
                             "session\\temppath=/home/ann/first\r\n"
                             "Session\\TempPath = /home/ann/second \r\n"
                             "\r\n"
                             "; Session\\DefaultSavePath=/commented\r\n"
                             "[Preferences]\n"
                             "Downloads\\SavePath=\"/data/with \\\"quotes\\\"\"\n"
                             "Downloads\\TempPathEnabled=1\n"
                             "Downloads\\TempPath=/data/temp\n"
                             "Downloads\\Hex=0x10\n"
                             "Downloads\\Zero=0\n"
                             "Downloads\\Text=yes\n"
                             "Downloads\\Equals=a=b\n";
    auto file = TIniSettingsFile::Load(folder.WriteFile("qBittorrent.conf", text), {});
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadEscapedIniString(*file, "BitTorrent", "Session\\DefaultSavePath"),
              "/home/ann/T\xC3\xA9l\xC3\xA9"
              "chargements");
    EXPECT_EQ(ReadEscapedIniString(*file, "bittorrent", "SESSION\\TEMPPATH"), "/home/ann/first")
        << "names fold case; the first of repeated keys counts";
    // The outer quotes belong to the value and stay; just the backslashes before the inner ones
    // go.
    EXPECT_EQ(ReadEscapedIniString(*file, "Preferences", "Downloads\\SavePath"), "\"/data/with \"quotes\"\"");
    EXPECT_EQ(ReadEscapedIniString(*file, "Preferences", "Downloads\\Equals"), "a=b");
    EXPECT_EQ(ReadEscapedIniString(*file, "Preferences", "Missing"), "");
    EXPECT_EQ(ReadEscapedIniString(*file, "Nowhere", "Downloads\\SavePath"), "");

    // Switches are integers: "true" is no integer and reads as the default.
    EXPECT_FALSE(file->ReadBool("BitTorrent", "Session\\TempPathEnabled", false));
    EXPECT_TRUE(file->ReadBool("Preferences", "Downloads\\TempPathEnabled", false));
    EXPECT_TRUE(file->ReadBool("Preferences", "Downloads\\Hex", false));
    // The default is the opposite of the stored value here, so the result must come from the file.
    EXPECT_FALSE(file->ReadBool("Preferences", "Downloads\\Zero", true));
    EXPECT_TRUE(file->ReadBool("Preferences", "Downloads\\Text", true));
    EXPECT_FALSE(file->ReadBool("Preferences", "Downloads\\Missing", false));
}

TEST(IniSettingsFileTest, UnreadableFilesGiveNothing) {
    test::TempFolder folder;
    EXPECT_FALSE(TIniSettingsFile::Load(folder / "missing.conf", {}));
    test::MakeFifo(folder / "fifo.conf");
    EXPECT_FALSE(TIniSettingsFile::Load(folder / "fifo.conf", {}));
    EXPECT_FALSE(TIniSettingsFile::Load(folder.WriteFile("a.conf", "[a]\nb=c\n"), [] { return true; }));
    // An empty file still loads, unlike the cases above, and each lookup in it falls back to the
    // default.
    auto empty = TIniSettingsFile::Load(folder.WriteFile("empty.conf", ""), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ReadString("a", "b", "default"), "default");
}

} // namespace
} // namespace bh
