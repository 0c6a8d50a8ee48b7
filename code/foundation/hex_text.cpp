#include "foundation/hex_text.h"

#include "platform/exceptions.h"

namespace bh {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool IsHexString(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (HexValue(c) < 0)
            return false;
    return true;
}

std::vector<uint8_t> HexToBytes(std::string_view text) {
    if (!IsHexString(text))
        throw Exception("Invalid hex string.");
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(HexValue(text[2 * k]) * 16 + HexValue(text[2 * k + 1]));
    return bytes;
}

} // namespace bh
