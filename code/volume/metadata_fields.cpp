/*
 * Builds little-endian integers byte by byte and rounds sizes up, throwing instead of reading out
 * of bounds or wrapping round.
 */
#include "volume/metadata_fields.h"

#include "volume/volume_exceptions.h"

namespace bh {
namespace {

template <typename T> T ReadLittleEndian(std::span<const uint8_t> bytes, int64_t offset) {
    // A negative offset is refused before the cast, which would turn it into a huge number whose
    // sum could wrap past the size test.
    if (offset < 0 || static_cast<uint64_t>(offset) + sizeof(T) > bytes.size())
        throw EVolumeFormatError("Metadata field extends past the input buffer");
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(bytes[static_cast<size_t>(offset) + i]) << (8 * i);
    return value;
}

} // namespace

uint16_t ReadUInt16(std::span<const uint8_t> bytes, int64_t offset) {
    return ReadLittleEndian<uint16_t>(bytes, offset);
}
uint32_t ReadUInt32(std::span<const uint8_t> bytes, int64_t offset) {
    return ReadLittleEndian<uint32_t>(bytes, offset);
}
uint64_t ReadUInt64(std::span<const uint8_t> bytes, int64_t offset) {
    return ReadLittleEndian<uint64_t>(bytes, offset);
}

uint64_t RoundUpToAllocationUnit(uint64_t size, uint64_t unit) {
    if (size == 0)
        return 0;
    if (unit == 0)
        throw EVolumeFormatError("Allocation unit size is zero");
    // For a unit of 4,096 the largest size let through is 2^64 - 4,096, already a whole number of
    // units.
    if (size > UINT64_MAX - unit + 1)
        throw EVolumeFormatError("Allocation size overflow");
    uint64_t units = size / unit + (size % unit != 0 ? 1 : 0);
    return units * unit;
}

} // namespace bh
