#pragma once
// The bytes of an .ico file: its directory and its images one after another.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TIcoImage {
    // The directory entry's first 8 bytes: width, height (0 for 256), colour
    // count, reserved, planes and bit count (16-bit, little-endian).
    std::string_view Header;
    // A BMP-form image without its file header, or a PNG file.
    std::string_view Data;
};

std::string WriteIcoBytes(const std::vector<TIcoImage>& images);

} // namespace bh
