/*
 * Encodes and decodes the fields of a binary stream, front to back and with no state of its own.
 * Every transfer ends in one of two helpers that turn a short count into an exception; fixed-size
 * numbers pass through as their memory bytes, while extended numbers and strings first carry a
 * length. Readers and writers mirror each other, so fields must be read in the order and with the
 * types they were written.
 */
#include "foundation/stream_helper.h"

#include "platform/exceptions.h"

#include <bit>
#include <cstring>

namespace bh {

namespace {

// Fixed-size values are copied straight from and to memory, so the host's byte order becomes the
// format's.
static_assert(std::endian::native == std::endian::little, "the formats are little-endian");

void ReadExactly(TStream& stream, void* buffer, size_t count) {
    // One call must deliver everything, as a partial read is not continued. A zero count never
    // reaches the stream, so empty text passes.
    if (count > 0 && stream.Read(buffer, count) != count)
        throw EStreamError("TStreamHelper: reading past EOF");
}

void WriteExactly(TStream& stream, const void* buffer, size_t count) {
    if (count > 0 && stream.Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

template <typename T> T ReadValue(TStream& stream) {
    T value{};
    ReadExactly(stream, &value, sizeof value);
    return value;
}

template <typename T> void WriteValue(TStream& stream, T value) {
    WriteExactly(stream, &value, sizeof value);
}

uint64_t ReadExtended(TStream& stream, unsigned maxCount, const char* name) {
    uint8_t count = TStreamHelper::ReadByte(stream);
    if (count == 0)
        return 0;
    // This check also keeps the read within the 8-byte buffer, since callers pass a limit of 4 or
    // 8.
    if (count > maxCount)
        throw Exception(std::string(name) + ": unexpected length " + std::to_string(count));
    uint8_t bytes[8] = {};
    ReadExactly(stream, bytes, count);
    uint64_t value = 0;
    // The lowest byte comes first in the stream, so the loop starts at the last one: bytes 2C 01
    // build 0x01, then 0x012C, which is 300.
    for (unsigned i = count; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return value;
}

void WriteExtended(TStream& stream, uint64_t value, unsigned count) {
    // One slot for the count and up to eight for the value, so that both leave in a single write.
    uint8_t bytes[9] = {static_cast<uint8_t>(count)};
    for (unsigned i = 0; i < count; ++i)
        bytes[1 + i] = static_cast<uint8_t>(value >> (8 * i));
    WriteExactly(stream, bytes, 1 + count);
}

// The smallest n whose n bytes hold the value below their largest number.
unsigned ExtendedCount(uint64_t value, unsigned maxCount) {
    // The all-ones value moves up a size: 254 takes one byte, 255 takes two. The loop stops before
    // maxCount, so the shift is at most 56 bits and stays defined.
    for (unsigned n = 1; n < maxCount; ++n)
        if (value < (1ull << (8 * n)) - 1)
            return n;
    return maxCount;
}

size_t ReadStringLength(TStream& stream) {
    uint8_t first = TStreamHelper::ReadByte(stream);
    // 0xFF is a marker, not a length: 254 is stored as FE, 255 as FF FF 00.
    return first == 0xFF ? TStreamHelper::ReadWord(stream) : first;
}

void WriteStringLength(TStream& stream, size_t length) {
    if (length > TStreamHelper::kMaxStringLength)
        throw EStreamError("TStreamHelper: a string of " + std::to_string(length) +
                           " units does not fit its length prefix");
    if (length < 0xFF) {
        TStreamHelper::WriteByte(stream, static_cast<uint8_t>(length));
    } else {
        TStreamHelper::WriteByte(stream, 0xFF);
        TStreamHelper::WriteWord(stream, static_cast<uint16_t>(length));
    }
}

} // namespace

uint8_t TStreamHelper::ReadByte(TStream& stream) {
    return ReadValue<uint8_t>(stream);
}
uint16_t TStreamHelper::ReadWord(TStream& stream) {
    return ReadValue<uint16_t>(stream);
}
uint32_t TStreamHelper::ReadCardinal(TStream& stream) {
    return ReadValue<uint32_t>(stream);
}
float TStreamHelper::ReadSingle(TStream& stream) {
    return ReadValue<float>(stream);
}
int64_t TStreamHelper::ReadInt64(TStream& stream) {
    return ReadValue<int64_t>(stream);
}
double TStreamHelper::ReadDouble(TStream& stream) {
    return ReadValue<double>(stream);
}

uint32_t TStreamHelper::Read4BytesExtendedLength(TStream& stream) {
    return static_cast<uint32_t>(ReadExtended(stream, 4, "Read4BytesExtendedLength"));
}

int64_t TStreamHelper::Read8BytesExtendedLength(TStream& stream) {
    return static_cast<int64_t>(ReadExtended(stream, 8, "Read8BytesExtendedLength"));
}

std::string TStreamHelper::ReadAnsiChars(TStream& stream, int32_t length) {
    if (length <= 0)
        return {};
    // The whole length is allocated before a byte is read, so a large count costs its memory even
    // when the stream is short.
    std::string text(static_cast<size_t>(length), '\0');
    ReadExactly(stream, text.data(), text.size());
    return text;
}

std::u16string TStreamHelper::ReadWideChars(TStream& stream, int32_t length) {
    if (length <= 0)
        return {};
    std::u16string text(static_cast<size_t>(length), u'\0');
    ReadExactly(stream, text.data(), text.size() * 2);
    return text;
}

std::string TStreamHelper::ReadAnsiString(TStream& stream) {
    // The prefix yields at most 65,535, so the cast to a signed length cannot turn negative.
    return ReadAnsiChars(stream, static_cast<int32_t>(ReadStringLength(stream)));
}

std::u16string TStreamHelper::ReadWideString(TStream& stream) {
    return ReadWideChars(stream, static_cast<int32_t>(ReadStringLength(stream)));
}

void TStreamHelper::WriteByte(TStream& stream, uint8_t value) {
    WriteValue(stream, value);
}
void TStreamHelper::WriteWord(TStream& stream, uint16_t value) {
    WriteValue(stream, value);
}
void TStreamHelper::WriteCardinal(TStream& stream, uint32_t value) {
    WriteValue(stream, value);
}
void TStreamHelper::WriteInt64(TStream& stream, int64_t value) {
    WriteValue(stream, value);
}
void TStreamHelper::WriteDouble(TStream& stream, double value) {
    WriteValue(stream, value);
}

void TStreamHelper::Write4BytesExtendedLength(TStream& stream, uint32_t value) {
    // Zero is the count byte alone. ExtendedCount would return 1 for it and add a needless value
    // byte.
    if (value == 0)
        return WriteByte(stream, 0);
    WriteExtended(stream, value, ExtendedCount(value, 4));
}

void TStreamHelper::Write8BytesExtendedLength(TStream& stream, int64_t value) {
    if (value == 0)
        return WriteByte(stream, 0);
    // Negative values become large unsigned ones, so -1 takes all eight bytes and the reader's
    // cast restores it.
    const auto bits = static_cast<uint64_t>(value);
    WriteExtended(stream, bits, ExtendedCount(bits, 8));
}

void TStreamHelper::WriteAnsiChars(TStream& stream, std::string_view text) {
    // No length is written, so the reader must already know how many bytes to ask for.
    WriteExactly(stream, text.data(), text.size());
}

void TStreamHelper::WriteWideChars(TStream& stream, std::u16string_view text) {
    WriteExactly(stream, text.data(), text.size() * 2);
}

void TStreamHelper::WriteAnsiString(TStream& stream, std::string_view text) {
    WriteStringLength(stream, text.size());
    WriteAnsiChars(stream, text);
}

void TStreamHelper::WriteWideString(TStream& stream, std::u16string_view text) {
    WriteStringLength(stream, text.size());
    WriteWideChars(stream, text);
}

} // namespace bh
