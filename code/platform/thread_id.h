#pragma once
// The kernel's id of the calling thread, as log lines print it ("T" and the number).

#include <cstdint>
#include <string>

namespace bh {

uint32_t GetCurrentThreadId();
// "T" and the id.
std::string CurrentThreadTag();

} // namespace bh
