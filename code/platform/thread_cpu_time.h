#pragma once
// The processor time the calling thread has used.

#include <cstdint>
#include <optional>

namespace bh {

// Kernel plus user time of the calling thread, in milliseconds.
std::optional<int64_t> ReadThreadCpuTimeMs();

} // namespace bh
