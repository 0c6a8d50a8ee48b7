#pragma once
// Image files turned into icon pixels: the header check, the decoding into a
// square with smooth scaling, and the dark plate behind a nearly white logo
// on a light background. Pixels are PixelSize x PixelSize, 4 bytes each in the
// order blue, green, red, alpha, premultiplied, the top row first.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Edges above this are not decoded.
constexpr uint32_t kMaxIconImageEdge = 1024;

// The width and height a PNG, GIF, BMP or JPEG header names; true only when
// both are 1 to 1024 (and so their product at most 1024 x 1024).
bool ReadImageDimensions(std::string_view data, uint32_t& width, uint32_t& height);

// The image fitted into the square, centred, its aspect kept, transparent around.
bool DecodeImageToPixels(std::string_view data, int32_t pixelSize, std::string& pixels);

// False for too few visible pixels. On a light background a nearly white,
// nearly grey icon is laid on a dark rounded plate.
bool ApplyIconBackplate(std::string& pixels, int32_t pixelSize, bool lightBackground);

// The plate: a square inset by one pixel with corners rounded to a radius of 5.
bool IsInsideIconBackplate(int32_t x, int32_t y, int32_t pixelSize);

} // namespace bh
