/*
 * Assembles a Windows shell link in memory: a fixed header, the LinkInfo block with the local
 * path, the arguments if there are some, and a terminal block. Numbers are written little-endian
 * in fixed widths. The offsets inside LinkInfo count from that block's start.
 */
#include "support/shell_link_builder.h"

#include <cstdint>

namespace bh::test {

namespace {

// 0x4C in 4 bytes becomes 4C 00 00 00. Bytes past the eighth are zero, since shifting a 64-bit
// value by 64 or more is undefined.
void Put(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0));
}

} // namespace

std::string ShellLinkBytes(const std::string& localBasePath, const std::string& arguments) {
    const uint32_t hasLinkInfo = 0x2, hasArguments = 0x20, isUnicode = 0x80;
    std::string out;
    Put(out, 0x4C, 4);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    out += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    // The arguments flag must match the block written further down: 0xA2 with arguments, 0x82
    // without.
    Put(out, hasLinkInfo | (arguments.empty() ? 0 : hasArguments) | isUnicode, 4);
    Put(out, 0x20, 4); // attributes: archive
    Put(out, 0, 24);   // three times
    Put(out, 0, 4);    // file size
    Put(out, 0, 4);    // icon index
    Put(out, 1, 4);    // show normal
    Put(out, 0, 2 + 2 + 4 + 4);

    // LinkInfo: header, VolumeID, local base path, common path suffix.
    std::string volumeId;
    // Four 4-byte fields and the empty label's zero byte make 17.
    Put(volumeId, 0x11, 4); // size
    Put(volumeId, 3, 4);    // fixed drive
    Put(volumeId, 0x12345678, 4);
    Put(volumeId, 0x10, 4); // label offset
    volumeId.push_back('\0');
    const uint32_t headerSize = 0x1C;
    const uint32_t volumeOffset = headerSize;
    // With a path of 4 bytes the base is at 28 + 17 = 45, the suffix at 50 and the size is 51.
    const uint32_t baseOffset = volumeOffset + static_cast<uint32_t>(volumeId.size());
    const uint32_t suffixOffset = baseOffset + static_cast<uint32_t>(localBasePath.size()) + 1;
    const uint32_t linkInfoSize = suffixOffset + 1;
    Put(out, linkInfoSize, 4);
    Put(out, headerSize, 4);
    Put(out, 1, 4); // VolumeIDAndLocalBasePath
    Put(out, volumeOffset, 4);
    Put(out, baseOffset, 4);
    Put(out, 0, 4);
    Put(out, suffixOffset, 4);
    out += volumeId;
    out += localBasePath;
    out.push_back('\0');
    // The empty suffix, after the zero that ends the path.
    out.push_back('\0');

    if (!arguments.empty()) {
        Put(out, arguments.size(), 2); // ASCII arguments: one UTF-16 unit each
        // Unsigned first, so that a byte from 0x80 on is not sign-extended into the high byte.
        for (char c : arguments)
            Put(out, static_cast<unsigned char>(c), 2);
    }
    Put(out, 0, 4); // terminal block
    return out;
}

} // namespace bh::test
