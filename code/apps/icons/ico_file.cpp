/*
 * Lays out an icon file in one string: a 6-byte header, one 16-byte entry per image, then the
 * image data in the same order, with numbers written low byte first.
 */
#include "apps/icons/ico_file.h"

#include <algorithm>
#include <cstdint>

namespace bh {
namespace {

void PutU16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void PutU32(std::string& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

} // namespace

std::string WriteIcoBytes(const std::vector<TIcoImage>& images) {
    std::string ico;
    PutU16(ico, 0);
    PutU16(ico, 1);
    PutU16(ico, static_cast<uint32_t>(images.size()));
    // Two images start the data at 6 + 2 * 16 = 38; if the first has 100 bytes, the second starts
    // at 138.
    uint64_t offset = 6 + images.size() * 16;
    for (const TIcoImage& image : images) {
        ico.append(image.Header.substr(0, 8));
        // Zeros fill a short header, since the offsets count on 16-byte entries.
        ico.append(8 - std::min<size_t>(8, image.Header.size()), '\0');
        PutU32(ico, static_cast<uint32_t>(image.Data.size()));
        PutU32(ico, static_cast<uint32_t>(offset));
        offset += image.Data.size();
    }
    for (const TIcoImage& image : images)
        ico.append(image.Data);
    return ico;
}

} // namespace bh
