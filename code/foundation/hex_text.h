#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// A non-empty text of even length made only of hexadecimal digits.
bool IsHexString(std::string_view text);

// Two digits per byte; raises Exception "Invalid hex string." unless IsHexString.
std::vector<uint8_t> HexToBytes(std::string_view text);

// Two lower-case hexadecimal digits per byte, as digests are written.
std::string LowerHexText(std::span<const uint8_t> bytes);

// Eight upper-case hexadecimal digits, as log lines show codes.
std::string FormatHex8(uint32_t value);

} // namespace bh
