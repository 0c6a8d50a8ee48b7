#include "platform/process_exit.h"

#include <unistd.h>

namespace bh {

void TerminateCurrentProcess(uint32_t exitCode) {
    // Exit statuses are 8 bits wide: 1460 reaches the parent as 1460 & 0xFF (180).
    _exit(static_cast<int>(exitCode));
}

} // namespace bh
