#include "savedscans/saved_scan_text.h"

#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace bh {

void WriteShortUtf8(TStream& Stream, std::string_view Value, std::string_view What) {
    if (Value.size() > kMaxShortUtf8Bytes)
        throw EStreamError(std::string(What) + " is too long for a saved-scan header.");
    TStreamHelper::WriteAnsiString(Stream, Value);
}

std::string ReadShortUtf8(TStream& Stream) {
    return TStreamHelper::ReadAnsiString(Stream);
}

void WriteLongUtf8(TStream& Stream, std::string_view Value, std::string_view What) {
    if (Value.size() > kMaxLongUtf8Bytes)
        throw EStreamError(std::string(What) + " is too long: " + std::to_string(Value.size()) + " bytes");
    TStreamHelper::WriteCardinal(Stream, static_cast<uint32_t>(Value.size()));
    TStreamHelper::WriteAnsiChars(Stream, Value);
}

std::string ReadLongUtf8(TStream& Stream, std::string_view What) {
    const uint32_t length = TStreamHelper::ReadCardinal(Stream);
    if (length > kMaxLongUtf8Bytes)
        throw EStreamError(std::string(What) + " is too long: " + std::to_string(length) + " bytes");
    if (length > RemainingBytes(Stream))
        throw EStreamError("Truncated " + std::string(What));
    return TStreamHelper::ReadAnsiChars(Stream, static_cast<int32_t>(length));
}

TDisplayNameField MakeDisplayNameField(std::string_view DisplayName) {
    TDisplayNameField field{};
    const std::u16string units = Utf8ToUtf16(Utf16Prefix(DisplayName, kDisplayNameUnits));
    for (size_t i = 0; i < units.size() && i < kDisplayNameUnits; ++i) {
        field[2 * i] = static_cast<uint8_t>(units[i]);
        field[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return field;
}

std::string ReadDisplayNameField(const TDisplayNameField& Field) {
    std::u16string units;
    for (size_t i = 0; i < kDisplayNameFieldBytes / 2; ++i) {
        const char16_t unit = static_cast<char16_t>(Field[2 * i] | Field[2 * i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return Utf16ToUtf8(units);
}

int64_t RemainingBytes(TStream& Stream) {
    return Stream.GetSize() - Stream.GetPosition();
}

} // namespace bh
