#pragma once
// Ending the own process at once, without running destructors or handlers:
// for a shutdown that cannot wait any longer.

#include <cstdint>

namespace bh {

[[noreturn]] void TerminateCurrentProcess(uint32_t exitCode);

} // namespace bh
