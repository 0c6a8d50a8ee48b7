/*
 * Reads processor load from /proc and getrusage, one snapshot per call with no state kept, so a
 * caller that wants a rate compares two readings. The readers return nothing when their source
 * can't be read or parsed.
 */
#include "platform/cpu_usage.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bh {

std::optional<TSystemCpuTimes> ReadSystemCpuTimes() {
    std::ifstream stat("/proc/stat");
    std::string label;
    if (!(stat >> label) || label != "cpu")
        return std::nullopt;
    // user nice system idle iowait irq softirq steal
    uint64_t values[8] = {};
    // Fewer than eight numbers counts as a failure, so a partial sum is never returned.
    for (uint64_t& value : values)
        if (!(stat >> value))
            return std::nullopt;
    TSystemCpuTimes times;
    for (uint64_t value : values)
        times.Total += value;
    // Idle and iowait both count as not busy: 100 0 50 800 50 0 0 0 gives Total 1000 and Busy 150.
    times.Busy = times.Total - values[3] - values[4];
    return times;
}

std::optional<uint64_t> ReadProcessCpuTime() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    // One second is 10,000,000 units and one microsecond is 10, so 2 s and 500,000 us give
    // 25,000,000.
    auto ticks = [](const timeval& tv) {
        return static_cast<uint64_t>(tv.tv_sec) * 10'000'000 + static_cast<uint64_t>(tv.tv_usec) * 10;
    };
    return ticks(usage.ru_utime) + ticks(usage.ru_stime);
}

std::optional<uint64_t> ReadThreadWaitCount() {
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

std::optional<uint32_t> ReadRunnableThreadCount() {
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        if (line.rfind("procs_running ", 0) != 0)
            continue;
        // 14 is the length of "procs_running " with its blank.
        std::istringstream fields(line.substr(14));
        uint32_t count = 0;
        if (fields >> count)
            return count;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint32_t> ReadProcessThreadCount() {
    std::error_code error;
    uint32_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    // An error partway discards the count, which would be too low.
    if (error)
        return std::nullopt;
    return count;
}

bool SetCurrentThreadLowestPriority() {
    // On Linux a nice value set for a thread id applies to that thread alone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19) == 0;
}

} // namespace bh
