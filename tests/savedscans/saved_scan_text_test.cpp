/*
 * Checks three stored forms of text: short text with a growing length prefix, long text with a
 * four-byte length, and the fixed display-name field of UTF-16 units. The stream tests write,
 * compare the raw bytes, then rewind before reading, because writing and reading share one
 * position. Refusals are checked by the exact message of the EStreamError.
 */
#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/saved_scan_text.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Lengths up to 254 take one byte. From 255 on, FF is followed by two length bytes, low byte
// first, so 255 gives FF FF 00 and 65535 gives FF FF FF. A length of 65536 no longer fits.
TEST(SavedScanText, ShortTextPrefixes) {
    struct TCase {
        size_t Length;
        std::string Prefix;
    };
    for (const TCase& c : {TCase{0, "00"}, TCase{254, "FE"}, TCase{255, "FFFF00"}, TCase{65535, "FFFFFF"}}) {
        TMemoryStream stream;
        WriteShortUtf8(stream, std::string(c.Length, 'a'), "Schedule name");
        EXPECT_EQ(test::HexOf(stream.GetBytes().substr(0, c.Prefix.size() / 2)), c.Prefix) << c.Length;
        EXPECT_EQ(stream.GetBytes().size(), c.Prefix.size() / 2 + c.Length);
        stream.SetPosition(0);
        EXPECT_EQ(ReadShortUtf8(stream), std::string(c.Length, 'a'));
    }
    TMemoryStream stream;
    try {
        WriteShortUtf8(stream, std::string(65536, 'a'), "Schedule name");
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "Schedule name is too long for a saved-scan header.");
    }
    // The length is refused before any byte is written, so the stream is still empty.
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST(SavedScanText, LongTextLimits) {
    TMemoryStream stream;
    WriteLongUtf8(stream, "/data/\xFF", "saved-scan root path");
    EXPECT_EQ(test::HexOf(stream.GetBytes()), "070000002F646174612FFF");
    stream.SetPosition(0);
    EXPECT_EQ(ReadLongUtf8(stream, "saved-scan root path"), "/data/\xFF"); // bytes stay bytes

    auto expectError = [](const std::function<void()>& body, const std::string& message) {
        try {
            body();
            ADD_FAILURE() << message;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    };
    expectError(
        [] {
            TMemoryStream s;
            WriteLongUtf8(s, std::string(0x1FFFD, 'a'), "saved-scan root path");
        },
        "saved-scan root path is too long: 131069 bytes");
    expectError(
        [] {
            // The bytes read low first as 0x1FFFD, which is 131069. No text follows, yet the error
            // is about length, so the limit is checked before the text is read. The explicit 4
            // keeps the closing zero byte in the string.
            TMemoryStream s(std::string("\xFD\xFF\x01\x00", 4));
            ReadLongUtf8(s, "saved-scan volume root");
        },
        "saved-scan volume root is too long: 131069 bytes");
    expectError(
        [] {
            // The prefix promises 5 bytes and 4 follow. The literal is split because "a" to "d"
            // would otherwise be read as more digits of the hexadecimal escape.
            TMemoryStream s(std::string("\x05\x00\x00\x00"
                                        "abcd",
                                        8));
            ReadLongUtf8(s, "saved-scan entry path");
        },
        "Truncated saved-scan entry path");
}

// Joins byte pairs, low byte first, and keeps the zero units, so that a test sees the padding too.
std::u16string FieldUnits(const TDisplayNameField& field) {
    std::u16string units;
    for (size_t i = 0; i < field.size(); i += 2)
        units.push_back(static_cast<char16_t>(field[i] | field[i + 1] << 8));
    return units;
}

TEST(SavedScanText, DisplayNameField) {
    // 300 characters keep their first 255 and a zero unit at least.
    const TDisplayNameField long300 = MakeDisplayNameField(std::string(300, 'x'));
    EXPECT_EQ(FieldUnits(long300), std::u16string(255, u'x') + std::u16string(1, u'\0'));
    EXPECT_EQ(ReadDisplayNameField(long300), std::string(255, 'x'));

    // A surrogate pair that would start at unit 255 is left out whole.
    const std::string pairAt255 = std::string(254, 'a') + "\xF0\x9F\x98\x80"; // U+1F600
    // Counted from zero, the letters fill units 0 to 253 and the pair would need 254 and 255,
    // leaving no closing zero. With one letter fewer the pair takes 253 and 254 and fits.
    EXPECT_EQ(FieldUnits(MakeDisplayNameField(pairAt255)),
              std::u16string(254, u'a') + std::u16string(2, u'\0'));
    const std::string pairAt254 = std::string(253, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(ReadDisplayNameField(MakeDisplayNameField(pairAt254)), pairAt254);

    // A stored field without a zero unit reads as 256 characters.
    TDisplayNameField full;
    for (size_t i = 0; i < full.size(); i += 2) {
        full[i] = 'n';
        full[i + 1] = 0;
    }
    EXPECT_EQ(ReadDisplayNameField(full), std::string(256, 'n'));
    EXPECT_EQ(ReadDisplayNameField(MakeDisplayNameField("")), "");
}

} // namespace
} // namespace bh
