/*
 * Checks TRawVolumeSource against a plain image, character devices and paths that cannot be
 * opened. Create turns a path into a source, and ReadAt then fills the caller's buffer or raises
 * EReadError, while a failed Create raises EOSError. Raised hands back the message of the expected
 * exception, so the tests compare exact texts.
 */
#include "platform/exceptions.h"
#include "support/temp_folder.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_test_support.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::Raised;

TEST(RawVolumeSource, ImageFileReadsAndRangeChecks) {
    test::TempFolder folder;
    std::string bytes(4096, '\0');
    // Byte i holds i modulo 256, so the last one, at 4095, is 0xFF.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    const std::string path = folder.WriteFile("volume.img", bytes);
    IRawVolumeSourcePtr source = TRawVolumeSource::Create(path);
    EXPECT_EQ(source->GetLength(), 4096u);
    EXPECT_EQ(source->GetDescription(), path);
    uint8_t buffer[2] = {};
    source->ReadAt(1ull << 40, buffer, 0); // nothing to read: no check
    source->ReadAt(4095, buffer, 1);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(Raised<EReadError>([&] { source->ReadAt(4096, buffer, 1); }),
              "Read outside volume: offset=4096, count=1");
    // Starts inside the image but ends one byte past it: 4095 + 2 = 4097.
    EXPECT_EQ(Raised<EReadError>([&] { source->ReadAt(4095, buffer, 2); }),
              "Read outside volume: offset=4095, count=2");
}

TEST(RawVolumeSource, DevicesOfUnknownLength) {
    // Character devices report no length: no range check, the offset limit still holds.
    IRawVolumeSourcePtr zero = TRawVolumeSource::Create("/dev/zero");
    EXPECT_EQ(zero->GetLength(), 0u);
    uint8_t buffer[512];
    // A nonzero start value shows that the read really wrote to the buffer.
    buffer[0] = 1;
    zero->ReadAt(1ull << 40, buffer, sizeof buffer);
    EXPECT_EQ(buffer[0], 0);
    // 2^63 is one more than a signed 64-bit file offset can hold.
    EXPECT_EQ(Raised<EReadError>([&] { zero->ReadAt(1ull << 63, buffer, 1); }),
              "Volume offset exceeds the file API range");
    // /dev/null is at its end at once, so the read gets 0 bytes and must raise.
    IRawVolumeSourcePtr null = TRawVolumeSource::Create("/dev/null");
    EXPECT_EQ(Raised<EReadError>([&] { null->ReadAt(0, buffer, sizeof buffer); }),
              "Short volume read: expected 512, received 0");
}

TEST(RawVolumeSource, OpenFailures) {
    test::TempFolder folder;
    EXPECT_EQ(Raised<EOSError>([&] { TRawVolumeSource::Create(folder / "missing"); }),
              "Could not resolve volume for \"" + folder / "missing" + "\": No such file or directory");
    EXPECT_EQ(Raised<EOSError>([] { TRawVolumeSource::Create("relative/path"); }),
              "Could not resolve volume for \"relative/path\": The name is not valid");
    // /proc is a mount without a device behind it.
    EXPECT_EQ(Raised<EOSError>([] { TRawVolumeSource::Create("/proc"); }),
              "Could not resolve volume for \"/proc\": Operation not supported");
}

} // namespace
} // namespace bh
