/*
 * Checks the binary format of TStreamHelper in both directions: a value is written to a stream and
 * compared with the exact bytes, then read back from them. The cases sit where the encoding
 * changes width, at 254 and 255 and at the like steps further up. Other tests cover short or
 * malformed input, strings too long for their prefix, and a stream that stops taking data. Most
 * work in memory; one goes through a real file.
 */
#include "foundation/memory_stream.h"
#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "support/byte_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::Bytes;

// Hands the callback an empty stream and returns all it wrote, so a stray extra byte fails a
// comparison as surely as a wrong one.
template <typename Write> std::string Written(Write write) {
    TMemoryStream stream;
    write(stream);
    return stream.GetBytes();
}

// Compares only the message, so errors of classes derived from Exception pass too. A read that
// returns normally is reported as a failure; other exception types escape to the test framework.
template <typename Read>
void ExpectReadError(const std::string& bytes, Read read, const std::string& message) {
    TMemoryStream stream(bytes);
    try {
        read(stream);
        ADD_FAILURE() << "no error for " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// The first byte counts the bytes that follow, which hold the value low byte first. A value that
// would fill its bytes with 0xFF moves to the next width: 254 is 01 FE, but 255 is 02 FF 00. Only
// the widest form, four bytes, may be all 0xFF.
TEST(StreamHelper, FourByteExtendedLengths) {
    const struct {
        uint32_t Value;
        std::string Bytes;
    } cases[] = {
        {0, Bytes({0x00})},
        {1, Bytes({0x01, 0x01})},
        {254, Bytes({0x01, 0xFE})},
        {255, Bytes({0x02, 0xFF, 0x00})},
        {65534, Bytes({0x02, 0xFE, 0xFF})},
        {65535, Bytes({0x03, 0xFF, 0xFF, 0x00})},
        {16777214, Bytes({0x03, 0xFE, 0xFF, 0xFF})},
        {16777215, Bytes({0x04, 0xFF, 0xFF, 0xFF, 0x00})},
        {4294967295u, Bytes({0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](TStream& s) { TStreamHelper::Write4BytesExtendedLength(s, c.Value); }), c.Bytes)
            << c.Value;
        TMemoryStream in(c.Bytes);
        EXPECT_EQ(TStreamHelper::Read4BytesExtendedLength(in), c.Value);
        // The reader must stop right after the counted bytes, or the next field would be read from
        // the wrong place.
        EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(c.Bytes.size()));
    }
}

// The same scheme up to eight bytes, on a signed value. 4294967295 now takes five bytes, since
// four is no longer the widest form. Negative values need all eight: -1 is eight times 0xFF, and
// INT64_MIN has only its top bit set.
TEST(StreamHelper, EightByteExtendedLengths) {
    const struct {
        int64_t Value;
        std::string Bytes;
    } cases[] = {
        {0, Bytes({0x00})},
        {4294967295, Bytes({0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
        {(int64_t{1} << 56) - 1, Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
        {(int64_t{1} << 48) - 2, Bytes({0x06, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {(int64_t{1} << 48) - 1, Bytes({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
        {-1, Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {INT64_MIN, Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x80})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](TStream& s) { TStreamHelper::Write8BytesExtendedLength(s, c.Value); }), c.Bytes)
            << c.Value;
        TMemoryStream in(c.Bytes);
        EXPECT_EQ(TStreamHelper::Read8BytesExtendedLength(in), c.Value);
    }
    // The reader takes counts that are not minimal.
    TMemoryStream loose(Bytes({0x02, 0x05, 0x00, 0x03, 0x05, 0x00, 0x00}));
    // The first read takes 02 05 00 and leaves 03 05 00 00 for the second; both give 5 despite the
    // needless zero bytes.
    EXPECT_EQ(TStreamHelper::Read4BytesExtendedLength(loose), 5u);
    EXPECT_EQ(TStreamHelper::Read8BytesExtendedLength(loose), 5);
}

TEST(StreamHelper, ReadErrors) {
    // The count alone is refused: nothing follows it, yet the error names the length and not the
    // end of the stream.
    ExpectReadError(Bytes({0x05}), TStreamHelper::Read4BytesExtendedLength,
                    "Read4BytesExtendedLength: unexpected length 5");
    ExpectReadError(Bytes({0x09}), TStreamHelper::Read8BytesExtendedLength,
                    "Read8BytesExtendedLength: unexpected length 9");
    // A count of 3 is valid, but just one byte follows. The cases below are cut short in the same
    // way: 0xFF promises a two-byte length and gets one byte, and two wide characters need four
    // bytes where three are left.
    ExpectReadError(Bytes({0x03, 0x01}), TStreamHelper::Read4BytesExtendedLength,
                    "TStreamHelper: reading past EOF");
    ExpectReadError(std::string(7, 'x'), TStreamHelper::ReadInt64, "TStreamHelper: reading past EOF");
    ExpectReadError("", TStreamHelper::ReadByte, "TStreamHelper: reading past EOF");
    ExpectReadError(Bytes({0xFF, 0x05}), TStreamHelper::ReadAnsiString, "TStreamHelper: reading past EOF");
    ExpectReadError(Bytes({0x02, 'a', 0, 'b'}), TStreamHelper::ReadWideString,
                    "TStreamHelper: reading past EOF");

    // The format error is a plain Exception, not a stream error.
    TMemoryStream badCount(Bytes({0x05}));
    try {
        TStreamHelper::Read4BytesExtendedLength(badCount);
    } catch (const EStreamError&) {
        ADD_FAILURE() << "a stream error for a bad count";
    } catch (const Exception& e) {
        // ClassName gives the class of the object actually thrown, so another class derived from
        // Exception would not pass here.
        EXPECT_STREQ(e.ClassName(), "Exception");
    }
}

// Strings of up to 254 characters have a one-byte length. From 255 on, the byte 0xFF comes first
// and a two-byte length follows. Wide strings count UTF-16 units, not bytes, so 254 units take 1 +
// 508 bytes and 255 take 3 + 510.
TEST(StreamHelper, StringPrefixes) {
    const std::u16string wide254(254, u'\x00E9');
    const std::u16string wide255(255, u'x');
    std::string w254 = Written([&](TStream& s) { TStreamHelper::WriteWideString(s, wide254); });
    ASSERT_EQ(w254.size(), 1u + 508u);
    EXPECT_EQ(w254.substr(0, 3), Bytes({0xFE, 0xE9, 0x00}));
    std::string w255 = Written([&](TStream& s) { TStreamHelper::WriteWideString(s, wide255); });
    ASSERT_EQ(w255.size(), 3u + 510u);
    EXPECT_EQ(w255.substr(0, 4), Bytes({0xFF, 0xFF, 0x00, 'x'}));
    EXPECT_EQ(Written([](TStream& s) { TStreamHelper::WriteWideString(s, u""); }), Bytes({0x00}));
    // The expected literal is split because a hex escape takes in every hex digit after it, and a
    // and b are hex digits.
    EXPECT_EQ(Written([](TStream& s) { TStreamHelper::WriteAnsiString(s, "ab"); }), "\x02"
                                                                                    "ab");

    // Four strings lie back to back, so a reader that took one byte too many or too few would
    // spoil the next.
    TMemoryStream in(w254 + w255 + Bytes({0xFF, 0x00, 0x00, 0x03}) + "caf");
    EXPECT_EQ(TStreamHelper::ReadWideString(in), wide254);
    EXPECT_EQ(TStreamHelper::ReadWideString(in), wide255);
    EXPECT_EQ(TStreamHelper::ReadAnsiString(in), ""); // the long form with length 0
    EXPECT_EQ(TStreamHelper::ReadAnsiString(in), "caf");
    // The stream is at its end by now, so zero and negative counts must return empty text without
    // reading, or they would raise.
    EXPECT_EQ(TStreamHelper::ReadAnsiChars(in, 0), "");
    EXPECT_EQ(TStreamHelper::ReadWideChars(in, -3), u"");
}

TEST(StreamHelper, TooLongStringRaisesBeforeWriting) {
    TMemoryStream out;
    // 65535 is the most a two-byte length can hold.
    const std::string longest(65535, 'a');
    TStreamHelper::WriteAnsiString(out, longest);
    EXPECT_EQ(out.GetSize(), 3 + 65535);
    TMemoryStream tooLong;
    EXPECT_THROW(TStreamHelper::WriteAnsiString(tooLong, longest + "a"), EStreamError);
    EXPECT_THROW(TStreamHelper::WriteWideString(tooLong, std::u16string(65536, u'a')), EStreamError);
    // Still empty after both failures: the length is checked before the prefix goes out, so no
    // half-written record is left behind.
    EXPECT_EQ(tooLong.GetSize(), 0);
}

TEST(StreamHelper, FixedSizeNumbersThroughAFile) {
    test::TempFolder temp;
    {
        // The inner block destroys the writer before the file is opened again for reading.
        TFileStream out(temp / "numbers.bin", TFileMode::Create);
        TStreamHelper::WriteByte(out, 0xAB);
        TStreamHelper::WriteWord(out, 0x1234);
        TStreamHelper::WriteCardinal(out, 0xDEADBEEF);
        TStreamHelper::WriteInt64(out, -2);
        TStreamHelper::WriteDouble(out, 1.5);
        TStreamHelper::WriteAnsiChars(out, "xy");
        TStreamHelper::WriteWideChars(out, u"z");
    }
    TFileStream in(temp / "numbers.bin", TFileMode::OpenRead);
    // The sum of the bare field sizes, 27 bytes: there is no padding, and the Chars writers store
    // no length, so their readers must be told the count.
    ASSERT_EQ(in.GetSize(), 1 + 2 + 4 + 8 + 8 + 2 + 2);
    EXPECT_EQ(TStreamHelper::ReadByte(in), 0xAB);
    EXPECT_EQ(TStreamHelper::ReadWord(in), 0x1234);
    EXPECT_EQ(TStreamHelper::ReadCardinal(in), 0xDEADBEEFu);
    EXPECT_EQ(TStreamHelper::ReadInt64(in), -2);
    EXPECT_EQ(TStreamHelper::ReadDouble(in), 1.5);
    EXPECT_EQ(TStreamHelper::ReadAnsiChars(in, 2), "xy");
    EXPECT_EQ(TStreamHelper::ReadWideChars(in, 1), u"z");
    // Offset 1 is where the word 0x1234 starts, just after the single byte.
    in.SetPosition(1);
    EXPECT_EQ(TStreamHelper::ReadByte(in), 0x34); // little-endian
    // A single-precision value as the saved-scan reader meets it.
    TMemoryStream single(Bytes({0x00, 0x00, 0xC0, 0x3F}));
    // Read low byte first, the four bytes are 0x3FC00000, which is 1.5 in single precision.
    EXPECT_EQ(TStreamHelper::ReadSingle(single), 1.5f);
}

TEST(StreamHelper, ShortWriteRaises) {
    // A stream that takes one byte and then no more.
    class TFullStream : public TMemoryStream {
    public:
        // Takes one byte while empty and nothing afterwards. WriteCardinal therefore gets one of
        // its four bytes accepted, and WriteByte, coming second, gets none; both a partial and a
        // refused write must raise.
        size_t Write(const void* buffer, size_t count) override {
            return GetSize() > 0 ? 0 : TMemoryStream::Write(buffer, std::min<size_t>(count, 1));
        }
    } full;
    EXPECT_THROW(TStreamHelper::WriteCardinal(full, 1), EWriteError);
    EXPECT_THROW(TStreamHelper::WriteByte(full, 1), EWriteError);
}

} // namespace
} // namespace bh
