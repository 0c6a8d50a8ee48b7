/*
 * Samples processor load on a background thread and condenses the readings into one line of text.
 * Run takes the starting readings, then calls Sample once per interval until the stop event is
 * set; each Sample compares new counters with the previous ones and appends to fSamples. No lock
 * guards the samples or the error text: StopAndGetSummary reads them only after joining the
 * thread. The free functions at the end wrap start and stop so that their exceptions end in the
 * log instead of reaching the caller.
 */
#include "main/scan_performance_sampler.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace bh {

namespace {

// Output is cut at 255 characters, so text of unbounded length, such as the errors and the
// timeline, is appended as std::string instead of being formatted here.
std::string Printf(const char* format, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Peak starts at 0, which suits the non-negative values added here. Without values both results
// are 0, avoiding a division by zero.
struct TAveragePeak {
    double Sum = 0;
    double Peak = 0;
    int Count = 0;
    void Add(double value) {
        Sum += value;
        Peak = std::max(Peak, value);
        ++Count;
    }
    double Average() const { return Count ? Sum / Count : 0; }
};

// A full entry reads "2.0s sys=60.0% proc=50.0%/4.00 cores queue=1.0"; a value that could not be
// read shows as "n/a".
std::string DescribeSample(const TScanPerformanceSample& sample) {
    std::string text = Printf("%.1fs sys=", sample.ElapsedMilliseconds / 1000.0);
    text += sample.HasSystemCpu ? Printf("%.1f%%", sample.SystemCpuPercent) : "n/a";
    text += " proc=";
    text += sample.HasProcessCpu
                ? Printf("%.1f%%/%.2f cores", sample.ProcessCpuPercent, sample.ProcessCoreUsage)
                : "n/a";
    text += " queue=";
    text += sample.HasProcessorQueueLength ? Printf("%.1f", sample.ProcessorQueueLength) : "n/a";
    return text;
}

} // namespace

std::string FormatScanPerformanceSummary(const std::vector<TScanPerformanceSample>& samples,
                                         uint32_t intervalMs, int32_t logicalProcessorCount,
                                         const std::string& initializationError) {
    TAveragePeak system, process, cores, queue;
    for (const TScanPerformanceSample& sample : samples) {
        // Missing readings are left out instead of counting as zero: 10, a gap and 30 average 20.
        // A measure without a single reading prints 0.0/0.0, and only the timeline's "n/a" tells
        // that from an idle machine.
        if (sample.HasSystemCpu)
            system.Add(sample.SystemCpuPercent);
        if (sample.HasProcessCpu) {
            process.Add(sample.ProcessCpuPercent);
            cores.Add(sample.ProcessCoreUsage);
        }
        if (sample.HasProcessorQueueLength)
            queue.Add(sample.ProcessorQueueLength);
    }
    std::string text =
        Printf("Samples=%d; IntervalMs=%d; LogicalProcessors=%d; SystemCpuAvgPeak=%.1f/%.1f%%; ",
               static_cast<int>(samples.size()), static_cast<int>(intervalMs), logicalProcessorCount,
               system.Average(), system.Peak) +
        Printf("ProcessCpuAvgPeak=%.1f/%.1f%%; ProcessCoresAvgPeak=%.2f/%.2f; ", process.Average(),
               process.Peak, cores.Average(), cores.Peak) +
        Printf("ProcessorQueueAvgPeak=%.1f/%.1f", queue.Average(), queue.Peak);
    if (!initializationError.empty())
        text += "; CounterErrors=\"" + initializationError + "\"";
    if (!samples.empty()) {
        text += "; Timeline=\"";
        for (size_t i = 0; i < samples.size(); ++i) {
            if (i > 0)
                text += " | ";
            text += DescribeSample(samples[i]);
        }
        text += "\"";
    }
    return text;
}

std::optional<double> ProcessCoresBetween(uint64_t previousTime, uint64_t time, uint64_t previousTick,
                                          uint64_t tick) {
    // Checked before subtracting, because the unsigned differences would wrap to huge values.
    if (previousTick >= tick || time < previousTime)
        return std::nullopt;
    // A millisecond has 10,000 units of 100 ns: 80,000,000 units over 2000 ms are 80,000,000 /
    // 20,000,000 = 4 cores.
    return static_cast<double>(time - previousTime) / (static_cast<double>(tick - previousTick) * 10000.0);
}

// A processor count of zero or less means asking the system. The result is at least 1, since
// Sample divides by it.
TScanPerformanceSampler::TScanPerformanceSampler(TCpuReaders readers, uint32_t intervalMs,
                                                 int32_t logicalProcessorCount)
    : fReaders(std::move(readers)), fIntervalMs(intervalMs),
      fLogicalProcessorCount(
          std::max(1, logicalProcessorCount > 0 ? logicalProcessorCount : GetLogicalProcessorCount())) {
    try {
        // Started in the body, not in the initializer list: Run uses members declared after
        // fThread, which must be initialized first.
        fThread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        RaiseOSError(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), e.what());
    }
}

// The thread uses this object's members, so it must end before they are destroyed; destroying a
// joinable std::thread would also terminate the program. After StopAndGetSummary there is nothing
// left to join.
TScanPerformanceSampler::~TScanPerformanceSampler() {
    fStopEvent.SetEvent();
    if (fThread.joinable())
        fThread.join();
}

std::string TScanPerformanceSampler::StopAndGetSummary() {
    // A repeated call skips the stop and formats the same samples again. The flag is not
    // synchronized, so calls must not overlap.
    if (!fStopped) {
        fStopped = true;
        fStopEvent.SetEvent();
        if (fThread.joinable())
            fThread.join();
    }
    return FormatScanPerformanceSummary(fSamples, fIntervalMs, fLogicalProcessorCount, fInitializationError);
}

void TScanPerformanceSampler::AppendError(const std::string& text) {
    if (!fInitializationError.empty())
        fInitializationError += "; ";
    fInitializationError += text;
}

// Runs on the sampling thread. An exception leaving it would terminate the program, so any failure
// is added to the error text and ends the sampling; samples taken so far stay in the summary.
void TScanPerformanceSampler::Run() {
    SetCurrentThreadLowestPriority();
    fStartTick = GetTickCount64();
    fPreviousTick = fStartTick;
    try {
        fPreviousProcessTime = fReaders.ProcessTime();
        // The system load is a rate: the first reading only primes it.
        fPreviousSystem = fReaders.SystemTimes();
        if (!fPreviousSystem)
            AppendError("ReadSystemCpuTimes(SystemCpu)=unavailable");
        // The value is dropped, as the queue length is no rate and needs no starting point; this
        // call only records whether it can be read.
        if (!fReaders.RunnableThreads())
            AppendError("ReadRunnableThreadCount(ProcessorQueue)=unavailable");
        // The wait comes first, so a scan shorter than one interval yields no samples. Setting the
        // event ends the wait early, which keeps stopping quick.
        while (!fStopEvent.WaitFor(fIntervalMs))
            Sample();
    } catch (...) {
        AppendError(DescribeException(std::current_exception()));
    }
}

void TScanPerformanceSampler::Sample() {
    TScanPerformanceSample sample;
    uint64_t now = GetTickCount64();
    sample.ElapsedMilliseconds = now - fStartTick;

    if (std::optional<TSystemCpuTimes> system = fReaders.SystemTimes()) {
        // The total must have grown, as it is the divisor, and busy time must not have gone back.
        // Busy 300 to 450 with total 1000 to 1200 gives 100 * 150 / 200 = 75%.
        if (fPreviousSystem && system->Total > fPreviousSystem->Total &&
            system->Busy >= fPreviousSystem->Busy) {
            sample.SystemCpuPercent = 100.0 * static_cast<double>(system->Busy - fPreviousSystem->Busy) /
                                      static_cast<double>(system->Total - fPreviousSystem->Total);
            sample.HasSystemCpu = true;
        }
        // Replaced even when the comparison was rejected, so the next sample starts from the
        // newest reading. After a failed reading the old one stays, and the next rate covers the
        // longer span.
        fPreviousSystem = system;
    }
    if (std::optional<uint32_t> runnable = fReaders.RunnableThreads()) {
        // procs_running counts the running threads too; the queue is what waits beyond them.
        sample.ProcessorQueueLength = std::max(0, static_cast<int32_t>(*runnable) - fLogicalProcessorCount);
        sample.HasProcessorQueueLength = true;
    }
    if (std::optional<uint64_t> time = fReaders.ProcessTime()) {
        if (fPreviousProcessTime) {
            if (std::optional<double> cores =
                    ProcessCoresBetween(*fPreviousProcessTime, *time, fPreviousTick, now)) {
                sample.ProcessCoreUsage = *cores;
                // The percentage is of the whole machine: 4 busy cores out of 8 are 50%.
                sample.ProcessCpuPercent = *cores * 100.0 / fLogicalProcessorCount;
                sample.HasProcessCpu = true;
            }
        }
        fPreviousProcessTime = time;
    }
    fPreviousTick = now;
    fSamples.push_back(sample);
}

std::unique_ptr<TScanPerformanceSampler> StartScanPerformanceSampler() {
    try {
        return std::make_unique<TScanPerformanceSampler>();
    } catch (...) {
        LogDiagnostic("ScanPerformance",
                      "Could not start CPU sampler: " + DescribeException(std::current_exception()));
        return nullptr;
    }
}

// Accepts the null pointer of a failed start.
void StopScanPerformanceSampler(std::unique_ptr<TScanPerformanceSampler>& sampler) {
    if (!sampler)
        return;
    try {
        LogDiagnostic("ScanPerformance", sampler->StopAndGetSummary());
    } catch (...) {
        LogDiagnostic("ScanPerformance",
                      "Could not stop CPU sampler: " + DescribeException(std::current_exception()));
    }
    // Outside the try block, so the sampler is freed even when the summary or its logging failed.
    sampler.reset();
}

} // namespace bh
