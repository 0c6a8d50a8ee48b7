/*
 * These tests check the step from encoded image bytes to the square of premultiplied pixels that
 * an icon is drawn from. Dimensions are first read from the header alone, then images are decoded
 * and centred, and last a dark plate is put behind pale logos. Pixel buffers are strings of four
 * bytes per pixel, row by row without padding, which At reads back.
 */
#include "apps/icons/icon_pixels.h"
#include "icons_test_support.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

struct Pixel {
    uint8_t B, G, R, A;
};

// The offset is row times size plus column, times 4: for x 16 and y 2 in a square of 32 it is (64
// + 16) * 4 = 320. Nothing checks the range, so the buffer's length must be known before the call.
Pixel At(const std::string& pixels, int size, int x, int y) {
    const size_t at = (size_t(y) * size_t(size) + size_t(x)) * 4;
    return {uint8_t(pixels[at]), uint8_t(pixels[at + 1]), uint8_t(pixels[at + 2]), uint8_t(pixels[at + 3])};
}

// Overwrites four existing bytes, lowest first, as bitmap headers store numbers: -10 becomes F6 FF
// FF FF. The string must already reach beyond at + 3.
void PutI32(std::string& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uint32_t(value) >> (8 * i) & 0xFF);
}

TEST(ImageDimensionsTest, HeadersOfEveryFormatQtWrites) {
    const struct {
        const char* Format;
        int Width, Height;
        bool Accepted;
    } cases[] = {
        {"PNG", 40, 20, true},     {"JPEG", 40, 20, true},   {"GIF", 40, 20, true},   {"BMP", 40, 20, true},
        {"PNG", 1024, 1024, true}, {"JPEG", 1025, 8, false}, {"BMP", 8, 1025, false},
    };
    for (const auto& c : cases) {
        const std::string bytes = EncodeImage(SolidImage(c.Width, c.Height, Qt::red), c.Format);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(ReadImageDimensions(bytes, width, height), c.Accepted) << c.Format << " " << c.Width;
        // The size is reported for refused images too: 1025 x 8 returns false but still fills in
        // both numbers.
        EXPECT_EQ(width, uint32_t(c.Width)) << c.Format;
        EXPECT_EQ(height, uint32_t(c.Height)) << c.Format;
    }
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(ReadImageDimensions(OversizedPng(), width, height));
    EXPECT_EQ(width, 2000u);
    EXPECT_FALSE(ReadImageDimensions("\x89PNG", width, height));
    EXPECT_FALSE(ReadImageDimensions("not an image at all, nothing", width, height));
}

TEST(ImageDimensionsTest, BitmapHeightsAreTakenWithoutTheirSign) {
    std::string bmp = EncodeImage(SolidImage(12, 10, Qt::red), "BMP");
    uint32_t width = 0, height = 0;
    PutI32(bmp, 22, -10); // a top-down bitmap
    EXPECT_TRUE(ReadImageDimensions(bmp, width, height));
    EXPECT_EQ(height, 10u);
    // This value has no positive counterpart in 32 bits, so dropping its sign must not overflow.
    PutI32(bmp, 22, INT32_MIN);
    EXPECT_FALSE(ReadImageDimensions(bmp, width, height));
    // The height is made valid again, so that the negative width at offset 18 is the only reason
    // left to refuse.
    PutI32(bmp, 22, 10);
    PutI32(bmp, 18, -12);
    EXPECT_FALSE(ReadImageDimensions(bmp, width, height));
}

TEST(DecodeImageTest, WideImagesAreCentredInTheSquare) {
    for (const char* format : {"PNG", "JPEG", "GIF", "BMP"}) {
        const std::string bytes = EncodeImage(SolidImage(40, 20, QColor(255, 0, 0)), format);
        std::string pixels;
        ASSERT_TRUE(DecodeImageToPixels(bytes, 32, pixels)) << format;
        ASSERT_EQ(pixels.size(), 32u * 32 * 4);
        const Pixel centre = At(pixels, 32, 16, 16);
        EXPECT_EQ(centre.A, 255) << format;
        // JPEG does not keep colours exactly, so the channels are compared with some room.
        EXPECT_GT(centre.R, 240) << format;
        EXPECT_LT(centre.G, 16) << format;
        // Drawn 32 x 16 from row 8 on: the rows above and below are empty.
        EXPECT_EQ(At(pixels, 32, 16, 2).A, 0) << format;
        EXPECT_EQ(At(pixels, 32, 16, 29).A, 0) << format;
    }
    std::string pixels;
    EXPECT_FALSE(DecodeImageToPixels(OversizedPng(), 32, pixels));
    // A target size of 0 is refused although the image is good, and neither failure leaves
    // anything in the output.
    EXPECT_FALSE(DecodeImageToPixels(EncodeImage(SolidImage(4, 4, Qt::red), "PNG"), 0, pixels));
    EXPECT_TRUE(pixels.empty());
}

// A premultiplied square of one grey level and alpha.
std::string GreySquare(int size, uint8_t level, uint8_t alpha) {
    std::string pixels;
    // The division drops the remainder: level 250 at alpha 128 gives 32000 / 255 = 125.
    const uint8_t premultiplied = uint8_t(level * alpha / 255);
    for (int i = 0; i < size * size; ++i)
        pixels += std::string{char(premultiplied), char(premultiplied), char(premultiplied), char(alpha)};
    return pixels;
}

TEST(BackplateTest, NearlyWhiteLogosGetTheDarkPlateOnALightBackgroundOnly) {
    const std::string white = GreySquare(32, 250, 128);
    std::string onLight = white;
    ASSERT_TRUE(ApplyIconBackplate(onLight, 32, true));
    // Inside the plate: opaque, the grey level 56 shows through the transparency.
    const Pixel inside = At(onLight, 32, 16, 16);
    EXPECT_EQ(inside.A, 255);
    // The logo adds 125 and the plate shows through the remaining 127 of 255 with 7112 / 255 = 27,
    // which makes 152.
    EXPECT_EQ(inside.B, uint8_t(250 * 128 / 255 + 127 * 56 / 255));
    // The rounded corner and the one-pixel border stay as they were.
    EXPECT_EQ(At(onLight, 32, 0, 16).A, 128);
    EXPECT_EQ(At(onLight, 32, 1, 1).A, 128);
    EXPECT_EQ(At(onLight, 32, 2, 2).A, 128);
    EXPECT_EQ(At(onLight, 32, 3, 3).A, 255);

    std::string onDark = white;
    ASSERT_TRUE(ApplyIconBackplate(onDark, 32, false));
    // Success does not mean that a plate was drawn: on a dark background the call returns true and
    // leaves the pixels alone.
    EXPECT_EQ(onDark, white);
    // A coloured or darker logo needs no plate.
    std::string grey = GreySquare(32, 120, 255);
    ASSERT_TRUE(ApplyIconBackplate(grey, 32, true));
    EXPECT_EQ(grey, GreySquare(32, 120, 255));
}

TEST(BackplateTest, TooFewVisiblePixelsAreRefused) {
    // 48 x 48 needs 23 visible pixels; 22 are not enough, and never fewer than 4.
    std::string pixels = GreySquare(48, 200, 0);
    for (int i = 0; i < 22; ++i)
        pixels[size_t(i) * 4 + 3] = char(255);
    // The plate is applied in place, so the copy keeps the original for the next step, where one
    // more pixel tips the result.
    std::string few = pixels;
    EXPECT_FALSE(ApplyIconBackplate(few, 48, false));
    pixels[22 * 4 + 3] = char(255);
    EXPECT_TRUE(ApplyIconBackplate(pixels, 48, false));
    std::string tiny = GreySquare(8, 200, 0);
    for (int i = 0; i < 3; ++i)
        tiny[size_t(i) * 4 + 3] = char(255);
    EXPECT_FALSE(ApplyIconBackplate(tiny, 8, false));
    // 8 x 8 pixels are 256 bytes, but a size of 9 calls for 324.
    std::string wrongLength = GreySquare(8, 200, 255);
    EXPECT_FALSE(ApplyIconBackplate(wrongLength, 9, false));
}

TEST(BackplateTest, PlateShape) {
    const struct {
        int X, Y;
        bool Inside;
    } cases[] = {{0, 10, false}, {31, 10, false}, {1, 10, true}, {30, 10, true}, {10, 1, true},
                 {1, 1, false},  {2, 2, false},   {3, 3, true},  {28, 28, true}, {29, 29, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsInsideIconBackplate(c.X, c.Y, 32), c.Inside) << c.X << "," << c.Y;
}

} // namespace
} // namespace bh::test
