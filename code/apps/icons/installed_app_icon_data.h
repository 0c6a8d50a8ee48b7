#pragma once
// The form of a finished icon's bytes, and what its resolution may read.

#include <atomic>
#include <cstdint>

namespace bh {

enum TInstalledAppIconDataKind : uint8_t {
    aiidSmartImage = 0, // the bytes of a PNG, JPEG, BMP or GIF file
    aiidIcon = 1,       // the bytes of an .ico file
    aiidPixels = 2,     // PixelSize x PixelSize pixels: blue, green, red, alpha, premultiplied, top row first
};

// What one resolution sees of its cache: the shutdown flag it polls, so that
// the slow steps stop early once the program ends.
struct TIconResolveContext {
    const std::atomic<bool>* ShuttingDown = nullptr;

    bool IsShuttingDown() const { return ShuttingDown && ShuttingDown->load(); }
};

} // namespace bh
