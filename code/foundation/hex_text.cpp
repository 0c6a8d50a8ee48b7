/*
 * Converts between bytes and hexadecimal text four bits at a time, and checks a whole text before
 * decoding it, so that a bad digit never yields a partial result.
 */
#include "foundation/hex_text.h"

#include "platform/exceptions.h"
#include "platform/text.h"

namespace bh {

bool IsHexString(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

std::vector<uint8_t> HexToBytes(std::string_view text) {
    if (!IsHexString(text))
        throw Exception("Invalid hex string.");
    // The check above guarantees an even length and valid digits, so 2 * k + 1 stays inside the
    // text; "1F" gives 1 * 16 + 15 = 31.
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(HexDigitValue(text[2 * k]) * 16 + HexDigitValue(text[2 * k + 1]));
    return bytes;
}

std::string FormatHex8(uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    // Fills from the right, lowest four bits first; small values keep leading zeros, so 42 becomes
    // 0000002A.
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = kDigits[value & 0xF];
    return text;
}

std::string LowerHexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

} // namespace bh
