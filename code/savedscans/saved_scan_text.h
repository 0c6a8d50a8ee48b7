#pragma once
// The text fields of saved-scan files: UTF-8 with a short (1 or 3 byte) or a
// 32-bit length, and the fixed 512-byte UTF-16 display-name field. Stored
// paths are bytes: nothing here decodes or re-encodes UTF-8.

#include "platform/stream.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

constexpr size_t kMaxShortUtf8Bytes = 65535;
constexpr size_t kMaxLongUtf8Bytes = 0x1FFFC;
constexpr size_t kDisplayNameFieldBytes = 512;
constexpr size_t kDisplayNameUnits = 255; // written; the field holds 256

using TDisplayNameField = std::array<uint8_t, kDisplayNameFieldBytes>;

// More than 65535 bytes raise EStreamError "<What> is too long for a saved-scan header.".
void WriteShortUtf8(TStream& stream, std::string_view value, std::string_view what);
std::string ReadShortUtf8(TStream& stream);

// More than 131068 bytes raise EStreamError "<What> is too long: N bytes";
// a length beyond the stream's end "Truncated <What>".
void WriteLongUtf8(TStream& stream, std::string_view value, std::string_view what);
std::string ReadLongUtf8(TStream& stream, std::string_view what);

// The name's first 255 UTF-16 code units (never half a surrogate pair),
// zero-filled.
TDisplayNameField MakeDisplayNameField(std::string_view displayName);
// The units before the first zero unit (all 256 when there is none), as UTF-8.
std::string ReadDisplayNameField(const TDisplayNameField& field);

// The bytes from the stream's position to its end.
int64_t RemainingBytes(TStream& stream);

} // namespace bh
