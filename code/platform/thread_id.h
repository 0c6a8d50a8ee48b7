#pragma once
// The kernel's id of the calling thread, as log lines print it ("T" and the
// number), and of the own process.

#include <cstdint>
#include <string>

namespace bh {

uint32_t GetCurrentThreadId();
// "T" and the id.
std::string CurrentThreadTag();

// A forked child has its own.
uint32_t GetCurrentProcessId();

} // namespace bh
