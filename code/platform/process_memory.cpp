/*
 * Multiplies the resident page count, the second number in /proc/self/statm, by the page size.
 */
#include "platform/process_memory.h"

#include <fstream>
#include <unistd.h>

namespace bh {

uint64_t GetProcessResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t totalPages = 0, residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return 0;
    return residentPages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace bh
