/*
 * Reads and writes the text fields of a saved scan: short strings, long strings with a 32-bit byte
 * count in front, and the fixed-size display name in UTF-16. Lengths are counted in bytes of
 * UTF-8, and the writers check them before the stream is touched.
 */
#include "savedscans/saved_scan_text.h"

#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace bh {

void WriteShortUtf8(TStream& stream, std::string_view value, std::string_view what) {
    if (value.size() > kMaxShortUtf8Bytes)
        throw EStreamError(std::string(what) + " is too long for a saved-scan header.");
    TStreamHelper::WriteAnsiString(stream, value);
}

std::string ReadShortUtf8(TStream& stream) {
    return TStreamHelper::ReadAnsiString(stream);
}

void WriteLongUtf8(TStream& stream, std::string_view value, std::string_view what) {
    if (value.size() > kMaxLongUtf8Bytes)
        throw EStreamError(std::string(what) + " is too long: " + std::to_string(value.size()) + " bytes");
    TStreamHelper::WriteCardinal(stream, static_cast<uint32_t>(value.size()));
    TStreamHelper::WriteAnsiChars(stream, value);
}

std::string ReadLongUtf8(TStream& stream, std::string_view what) {
    const uint32_t length = TStreamHelper::ReadCardinal(stream);
    // Both tests come before the text is read, so a damaged count raises an error here instead of
    // asking for that many bytes.
    if (length > kMaxLongUtf8Bytes)
        throw EStreamError(std::string(what) + " is too long: " + std::to_string(length) + " bytes");
    if (length > RemainingBytes(stream))
        throw EStreamError("Truncated " + std::string(what));
    return TStreamHelper::ReadAnsiChars(stream, static_cast<int32_t>(length));
}

// Each unit is stored low byte first, so U+20AC becomes AC 20. Longer names are cut, and the
// unused rest stays zero, which overwrites all of an older, longer name.
TDisplayNameField MakeDisplayNameField(std::string_view displayName) {
    TDisplayNameField field{};
    const std::u16string units = Utf8ToUtf16(Utf16Prefix(displayName, kDisplayNameUnits));
    for (size_t i = 0; i < units.size() && i < kDisplayNameUnits; ++i) {
        field[2 * i] = static_cast<uint8_t>(units[i]);
        field[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return field;
}

std::string ReadDisplayNameField(const TDisplayNameField& field) {
    std::u16string units;
    // Ends at the first zero unit or at the end of the field, so a name that fills it needs no
    // terminator.
    for (size_t i = 0; i < kDisplayNameFieldBytes / 2; ++i) {
        const char16_t unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return Utf16ToUtf8(units);
}

// Counts from the current position, so right after a header it gives the size of all that follows.
int64_t RemainingBytes(TStream& stream) {
    return stream.GetSize() - stream.GetPosition();
}

} // namespace bh
