#pragma once
// Typed reads and writes on a byte stream, as the saved-scan and diff files
// encode their fields: little-endian numbers, extended lengths (a count byte
// and that many low-order bytes) and length-prefixed byte and UTF-16 strings.
//
// A read short of its bytes raises EStreamError "TStreamHelper: reading past
// EOF"; a write short of its bytes raises EWriteError "Stream write error".

#include "platform/stream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

struct TStreamHelper {
    // Strings carry at most this many units: the length prefix holds 16 bits.
    static constexpr size_t kMaxStringLength = 65535;

    static uint8_t ReadByte(TStream& stream);
    static uint16_t ReadWord(TStream& stream);
    static uint32_t ReadCardinal(TStream& stream);
    static float ReadSingle(TStream& stream);
    static int64_t ReadInt64(TStream& stream);
    static double ReadDouble(TStream& stream);
    // A count byte out of range raises Exception "Read4BytesExtendedLength:
    // unexpected length N" (respectively Read8...).
    static uint32_t Read4BytesExtendedLength(TStream& stream);
    static int64_t Read8BytesExtendedLength(TStream& stream);
    // A length of 0 or less reads nothing.
    static std::string ReadAnsiChars(TStream& stream, int32_t length);
    static std::u16string ReadWideChars(TStream& stream, int32_t length);
    static std::string ReadAnsiString(TStream& stream);
    static std::u16string ReadWideString(TStream& stream);

    static void WriteByte(TStream& stream, uint8_t value);
    static void WriteWord(TStream& stream, uint16_t value);
    static void WriteCardinal(TStream& stream, uint32_t value);
    static void WriteInt64(TStream& stream, int64_t value);
    static void WriteDouble(TStream& stream, double value);
    static void Write4BytesExtendedLength(TStream& stream, uint32_t value);
    static void Write8BytesExtendedLength(TStream& stream, int64_t value);
    static void WriteAnsiChars(TStream& stream, std::string_view text);
    static void WriteWideChars(TStream& stream, std::u16string_view text);
    // A text longer than kMaxStringLength units raises EStreamError before
    // anything is written.
    static void WriteAnsiString(TStream& stream, std::string_view text);
    static void WriteWideString(TStream& stream, std::u16string_view text);
};

} // namespace bh
