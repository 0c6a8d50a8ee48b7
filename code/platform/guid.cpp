/*
 * Draws bytes from getrandom, shapes 16 of them into a version 4 GUID and prints GUIDs as
 * hexadecimal text. The braced form is cut out of the plain digits, so both spellings agree.
 */
#include "platform/guid.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace bh {

bool FillRandomBytes(void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::getrandom(static_cast<uint8_t*>(buffer) + done, count - done, 0);
        // A signal can interrupt the call, and a large request can return fewer bytes than asked
        // for, so the loop goes on from `done`.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CreateGuid(TGUID& out) {
    uint8_t bytes[16];
    if (!FillRandomBytes(bytes, sizeof bytes))
        return false;
    out.Data1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    out.Data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    // The top four bits hold the version: bytes 34 12 give 0x1234, which becomes 0x4234.
    out.Data3 = static_cast<uint16_t>(((bytes[6] | bytes[7] << 8) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
    // The top two bits hold the variant, binary 10: 0xFF becomes 0xBF.
    out.Data4[0] = static_cast<uint8_t>((out.Data4[0] & 0x3F) | 0x80);
    return true;
}

std::string GuidToHex(const TGUID& guid) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string GuidToString(const TGUID& guid) {
    const std::string hex = GuidToHex(guid);
    return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20) + "}";
}

} // namespace bh
