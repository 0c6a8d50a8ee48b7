/*
 * Decodes image files into square pixel buffers and adjusts them for the background they are drawn
 * on. The dimensions are read from the header first, so an oversized image is refused before Qt
 * decodes it. The decoded image is scaled, centred and copied out row by row. The backplate step
 * then works in place on such a buffer, and its result also says whether enough of the icon is
 * visible to be used.
 */
#include "apps/icons/icon_pixels.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace bh {
namespace {

// The readers do no bounds check; callers make sure the bytes exist. The cast to uint8_t keeps
// bytes from 0x80 up from being sign-extended where char is signed.
uint32_t U16BE(std::string_view d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]);
}
uint32_t U16LE(std::string_view d, size_t at) {
    return uint32_t(uint8_t(d[at + 1])) << 8 | uint8_t(d[at]);
}
uint32_t U32BE(std::string_view d, size_t at) {
    return U16BE(d, at) << 16 | U16BE(d, at + 2);
}
int32_t I32LE(std::string_view d, size_t at) {
    return static_cast<int32_t>(U16LE(d, at + 2) << 16 | U16LE(d, at));
}

// C4, C8 and CC lie within the range but are not frame headers, so they carry no image size.
bool IsJpegFrameMarker(uint8_t marker) {
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
           (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
}

// Walks the segments from just after the two-byte start mark until a frame header gives the size.
// On truncated or malformed data it returns with both values still 0, which the caller rejects.
void ReadJpegDimensions(std::string_view d, uint32_t& width, uint32_t& height) {
    size_t offset = 2;
    while (offset + 8 < d.size()) {
        while (offset < d.size() && uint8_t(d[offset]) != 0xFF)
            ++offset;
        // A marker may be preceded by several FF fill bytes.
        while (offset < d.size() && uint8_t(d[offset]) == 0xFF)
            ++offset;
        if (offset >= d.size())
            return;
        const uint8_t marker = uint8_t(d[offset++]);
        // These markers stand alone, with no length field to read or skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9))
            continue;
        if (offset + 2 > d.size())
            return;
        const uint32_t length = U16BE(d, offset);
        // The length counts its own two bytes, so a value below 2 is invalid.
        if (length < 2 || offset + length > d.size())
            return;
        // The segment holds length (2 bytes), precision (1), height (2) and width (2), which puts
        // height at 3 and width at 5 and needs 7 bytes.
        if (IsJpegFrameMarker(marker) && length >= 7) {
            height = U16BE(d, offset + 3);
            width = U16BE(d, offset + 5);
            return;
        }
        offset += length;
    }
}

} // namespace

bool ReadImageDimensions(std::string_view d, uint32_t& width, uint32_t& height) {
    width = height = 0;
    // The size follows the 8-byte signature and the 4-byte length and 4-byte type of the first
    // chunk, hence offset 16.
    if (d.size() >= 24 && uint8_t(d[0]) == 0x89 && d.substr(1, 3) == "PNG") {
        width = U32BE(d, 16);
        height = U32BE(d, 20);
    } else if (d.size() >= 10 && d.substr(0, 3) == "GIF") {
        width = U16LE(d, 6);
        height = U16LE(d, 8);
    } else if (d.size() >= 26 && d.substr(0, 2) == "BM") {
        const int32_t w = I32LE(d, 18), h = I32LE(d, 22);
        width = w > 0 ? static_cast<uint32_t>(w) : 0;
        // A negative height marks a BMP stored top row first. INT32_MIN has no positive
        // counterpart in int32_t, so it becomes 0 and is rejected.
        height = h == INT32_MIN ? 0 : static_cast<uint32_t>(std::abs(h));
    } else if (d.size() >= 4 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8) {
        ReadJpegDimensions(d, width, height);
    }
    return width >= 1 && width <= kMaxIconImageEdge && height >= 1 && height <= kMaxIconImageEdge;
}

bool DecodeImageToPixels(std::string_view data, int32_t pixelSize, std::string& pixels) {
    pixels.clear();
    uint32_t width = 0, height = 0;
    if (!ReadImageDimensions(data, width, height) || pixelSize <= 0 || pixelSize > 4096)
        return false;
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The header was checked above; the reader's own limit guards the rest.
    reader.setAllocationLimit(64);
    QImage image = reader.read();
    // The decoded size is checked again, since it comes from the reader and not from the header
    // check.
    if (image.isNull() || image.width() < 1 || image.height() < 1 || image.width() > int(kMaxIconImageEdge) ||
        image.height() > int(kMaxIconImageEdge))
        return false;
    QImage square(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    int drawnWidth = pixelSize, drawnHeight = pixelSize;
    // The longer edge fills the square. 200 x 100 at size 48 becomes 48 x 24, drawn 12 rows down;
    // the minimum of 1 keeps a very thin image from vanishing.
    if (image.width() >= image.height())
        drawnHeight =
            std::max(1, static_cast<int>(std::lround(double(pixelSize) * image.height() / image.width())));
    else
        drawnWidth =
            std::max(1, static_cast<int>(std::lround(double(pixelSize) * image.width() / image.height())));
    {
        // The block ends the painter before the pixels of square are read.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage scaled =
            image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(drawnWidth, drawnHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((pixelSize - drawnWidth) / 2, (pixelSize - drawnHeight) / 2, scaled);
    }
    const size_t rowBytes = static_cast<size_t>(pixelSize) * 4;
    pixels.resize(rowBytes * static_cast<size_t>(pixelSize));
    for (int y = 0; y < pixelSize; ++y)
        std::memcpy(pixels.data() + rowBytes * static_cast<size_t>(y), square.constScanLine(y), rowBytes);
    return true;
}

// At size 48 the plate spans 1 to 46 and the corner centres lie at 6 and 41. Pixel (3,3) is
// inside, 9 + 9 = 18, while (2,2) is outside, 16 + 16 = 32 against the limit of 25.
bool IsInsideIconBackplate(int32_t x, int32_t y, int32_t size) {
    if (x < 1 || y < 1 || x > size - 2 || y > size - 2)
        return false;
    if ((x >= 6 && x < size - 6) || (y >= 6 && y < size - 6))
        return true;
    const int32_t cx = x < 6 ? 6 : size - 7;
    const int32_t cy = y < 6 ? 6 : size - 7;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25;
}

bool ApplyIconBackplate(std::string& pixels, int32_t pixelSize, bool lightBackground) {
    if (pixelSize < 1 || pixels.size() != static_cast<size_t>(pixelSize) * static_cast<size_t>(pixelSize) * 4)
        return false;
    auto* p = reinterpret_cast<uint8_t*>(pixels.data());
    const size_t count = static_cast<size_t>(pixelSize) * static_cast<size_t>(pixelSize);
    uint64_t colourSum = 0, lumaSum = 0, visible = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* px = p + i * 4;
        const uint32_t alpha = px[3];
        // Nearly transparent pixels are left out of the averages and of the visible count.
        if (alpha <= 8)
            continue;
        // Undoes the premultiplication: a stored 100 at alpha 200 is really 127. The cap covers a
        // colour value above its alpha.
        const uint32_t b = std::min<uint32_t>(255, px[0] * 255u / alpha);
        const uint32_t g = std::min<uint32_t>(255, px[1] * 255u / alpha);
        const uint32_t r = std::min<uint32_t>(255, px[2] * 255u / alpha);
        colourSum += std::max({r, g, b}) - std::min({r, g, b});
        lumaSum += (r * 299 + g * 587 + b * 114) / 1000;
        ++visible;
    }
    // At 48 x 48 there are 2304 pixels, so at least 23 must be visible. The minimum of 4 also
    // rules out a division by zero below.
    if (visible < count / 100 || visible < 4)
        return false;
    // True here means the icon is usable as it is; the pixels stay unchanged.
    if (!lightBackground || lumaSum / visible < 240 || colourSum / visible > 20)
        return true;
    for (int32_t y = 0; y < pixelSize; ++y)
        for (int32_t x = 0; x < pixelSize; ++x) {
            if (!IsInsideIconBackplate(x, y, pixelSize))
                continue;
            uint8_t* px =
                p + (static_cast<size_t>(y) * static_cast<size_t>(pixelSize) + static_cast<size_t>(x)) * 4;
            // Lays the pixel over an opaque grey of 56. A fully transparent pixel becomes 56, one
            // with alpha 128 gains 27, and an opaque one keeps its colour.
            const uint32_t plate = (255u - px[3]) * 56u / 255u;
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>(std::min<uint32_t>(255, px[c] + plate));
            px[3] = 255;
        }
    return true;
}

} // namespace bh
