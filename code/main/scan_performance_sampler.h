#pragma once
// Measures, while a scan runs, how busy the machine and the program are: on
// a low-priority thread of its own, every 2000 ms, the system's processor
// load, this process's processor time and the processor queue length. When
// the scan ends one summary line with a timeline of every sample goes to the
// diagnostic log. Diagnosis only: a sampler that cannot start never stops a scan.

#include "platform/cpu_usage.h"
#include "platform/sync_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bh {

struct TScanPerformanceSample {
    uint64_t ElapsedMilliseconds = 0;
    double SystemCpuPercent = 0;
    double ProcessCpuPercent = 0;
    double ProcessCoreUsage = 0;
    double ProcessorQueueLength = 0;
    bool HasSystemCpu = false;
    bool HasProcessCpu = false;
    bool HasProcessorQueueLength = false;
};

// Where the sampler reads its values; the defaults read /proc.
struct TCpuReaders {
    std::function<std::optional<TSystemCpuTimes>()> SystemTimes = ReadSystemCpuTimes;
    std::function<std::optional<uint64_t>()> ProcessTime = ReadProcessCpuTime;
    std::function<std::optional<uint32_t>()> RunnableThreads = ReadRunnableThreadCount;
};

constexpr uint32_t kScanSampleIntervalMs = 2000;

// The summary line of the samples.
std::string FormatScanPerformanceSummary(const std::vector<TScanPerformanceSample>& samples,
                                         uint32_t intervalMs, int32_t logicalProcessorCount,
                                         const std::string& initializationError);

// Processor time used between two readings, in busy cores: time in 100 ns
// units over an interval in milliseconds. Nothing when the interval is empty
// or the time went back.
std::optional<double> ProcessCoresBetween(uint64_t previousTime, uint64_t time, uint64_t previousTick,
                                          uint64_t tick);

class TScanPerformanceSampler {
public:
    // Starts the sampling thread; raises EOSError when it cannot.
    explicit TScanPerformanceSampler(TCpuReaders readers = {}, uint32_t intervalMs = kScanSampleIntervalMs,
                                     int32_t logicalProcessorCount = 0);
    ~TScanPerformanceSampler();
    TScanPerformanceSampler(const TScanPerformanceSampler&) = delete;
    TScanPerformanceSampler& operator=(const TScanPerformanceSampler&) = delete;

    // Stops the thread once and returns the summary line.
    std::string StopAndGetSummary();

private:
    void Run();
    void Sample();
    void AppendError(const std::string& text);

    TCpuReaders fReaders;
    uint32_t fIntervalMs;
    TManualResetEvent fStopEvent;
    std::thread fThread;
    // Written by the sampling thread alone until it has stopped.
    std::vector<TScanPerformanceSample> fSamples;
    int32_t fLogicalProcessorCount;
    std::string fInitializationError;
    uint64_t fStartTick = 0;
    bool fStopped = false;

    std::optional<TSystemCpuTimes> fPreviousSystem;
    std::optional<uint64_t> fPreviousProcessTime;
    uint64_t fPreviousTick = 0;
};

// The sampler, or null when it could not start (logged under "ScanPerformance").
std::unique_ptr<TScanPerformanceSampler> StartScanPerformanceSampler();
// Logs the summary of a started sampler and frees it.
void StopScanPerformanceSampler(std::unique_ptr<TScanPerformanceSampler>& sampler);

} // namespace bh
