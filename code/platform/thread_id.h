#pragma once
// The kernel's id of the calling thread, as log lines print it ("T" and the number).

#include <cstdint>

namespace bh {

uint32_t GetCurrentThreadId();

} // namespace bh
