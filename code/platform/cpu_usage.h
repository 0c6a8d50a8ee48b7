#pragma once
// How busy the processors are, from /proc: the counterparts of the
// performance counters "% Processor Time", the process's processor time and
// "Processor Queue Length".

#include <cstdint>
#include <optional>

namespace bh {

// The system's processor time since boot, summed over all processors, in
// clock ticks: the busy part and the whole (busy plus idle and I/O wait).
struct TSystemCpuTimes {
    uint64_t Busy = 0;
    uint64_t Total = 0;
};
std::optional<TSystemCpuTimes> ReadSystemCpuTimes();

// Kernel plus user time of this process, in 100-nanosecond units.
std::optional<uint64_t> ReadProcessCpuTime();

// How many times the calling thread has given up its processor to wait: for
// a read from the disk, a lock, a sleep. Being preempted does not count, so
// a thread that never blocks keeps its count.
std::optional<uint64_t> ReadThreadWaitCount();

// Threads that are running or ready to run right now (procs_running).
std::optional<uint32_t> ReadRunnableThreadCount();

// The threads of this process right now (/proc/self/task).
std::optional<uint32_t> ReadProcessThreadCount();

// Puts the calling thread at the lowest scheduling priority (nice 19).
bool SetCurrentThreadLowestPriority();

} // namespace bh
