#pragma once
// Little-endian fields of on-disk structures, read only inside their buffer,
// and allocation rounding.

#include <cstdint>
#include <span>
#include <vector>

namespace bh {

using TBytes = std::vector<uint8_t>;

// The value of 2, 4 or 8 bytes at `offset`; EVolumeFormatError "Metadata
// field extends past the input buffer" unless 0 <= offset <= size - width.
uint16_t ReadUInt16(std::span<const uint8_t> bytes, int64_t offset);
uint32_t ReadUInt32(std::span<const uint8_t> bytes, int64_t offset);
uint64_t ReadUInt64(std::span<const uint8_t> bytes, int64_t offset);

constexpr bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Size rounded up to whole units; 0 stays 0 whatever the unit. Raises
// EVolumeFormatError for a unit of 0 or a result past 2^64 - 1.
uint64_t RoundUpToAllocationUnit(uint64_t size, uint64_t unit);

} // namespace bh
