/*
 * Reads the calling thread's CPU clock, cut down to whole milliseconds; a failing clock gives
 * nullopt.
 */
#include "platform/thread_cpu_time.h"

#include <ctime>

namespace bh {

std::optional<int64_t> ReadThreadCpuTimeMs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return std::nullopt;
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace bh
