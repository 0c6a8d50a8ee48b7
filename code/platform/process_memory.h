#pragma once
// The memory the process holds, for measurements.

#include <cstdint>

namespace bh {

// Resident set size in bytes; 0 when it cannot be read.
uint64_t GetProcessResidentBytes();

} // namespace bh
