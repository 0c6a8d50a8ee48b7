#pragma once
// Bounded parallel loops on the shared default thread pool. At most
// MaxTaskCount tasks run at once (below 1: the logical processor count); a
// failure inside one item never stops the others but is raised to the caller,
// as "Parallel task failed at index %d: %s: %s", once every started item has
// ended; a progress callback that reports cancellation stops the starting of
// further items, which is not an error.
//
// The caller's thread blocks until the loop ends and never runs items (but
// RunLanes runs its lane 0 there). Waits are event waits, not polling; a loop
// run on a pool thread counts as blocked there, so nested loops cannot starve
// the pool.

#include "foundation/parallel_task_state.h"
#include "foundation/progress_callback.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace bh {

// One item and its position in the array. Called on pool threads, for
// different items at once; the item is the element inside the array the loop
// works on and must be treated as read-only.
template <typename T> using TItemProc = std::function<void(const T& item, int32_t index)>;

// One running item of a ForEach loop.
struct TParallelTaskHandle {
    ITaskPtr Task;
    IParallelTaskStatePtr State;
    int32_t Index = 0;
};

// A contiguous block of positions, both ends inclusive.
struct TIndexRange {
    int32_t FirstIndex = 0;
    int32_t LastIndex = -1;
    friend bool operator==(const TIndexRange&, const TIndexRange&) = default;
};

// Filled by ParallelImmutableDynamic.
struct TParallelExecutionMetrics {
    int32_t WorkerCount = 0;
    int32_t ChunkCount = 0;
    int32_t ItemCount = 0;
    int32_t MinWorkerMilliseconds = 0;
    int32_t MaxWorkerMilliseconds = 0;
    int32_t MinWorkerItems = 0;
    int32_t MaxWorkerItems = 0;
    friend bool operator==(const TParallelExecutionMetrics&, const TParallelExecutionMetrics&) = default;
};

// taskCount ranges over count positions (1 <= taskCount <= count): range i
// runs from i*count/taskCount to (i+1)*count/taskCount - 1, so sizes differ
// by at most one.
std::vector<TIndexRange> MakeIndexRanges(int32_t count, int32_t taskCount);

// Runs lane(0) .. lane(laneCount - 1) side by side: lane 0 on the calling
// thread, the others in pool tasks. Lanes that share their work through a
// cursor then never wait for a pool thread that starts late: the caller's
// lane takes what the others have not. Returns once every lane has ended;
// a failure is raised as ForEach raises it, lane 0's first.
void RunLanes(int32_t laneCount, const std::function<void(int32_t lane)>& lane);

namespace parallel_detail {

int32_t EffectiveTaskCount(int32_t maxTaskCount);

// The running items of one ForEach call. Its destructor joins whatever is
// still listed, swallowing failures, so every started item has ended before
// the call returns or raises.
class TRunningItems {
public:
    TRunningItems() = default;
    ~TRunningItems();
    TRunningItems(const TRunningItems&) = delete;
    TRunningItems& operator=(const TRunningItems&) = delete;

    size_t Count() const { return fItems.size(); }
    // Creates the item's task on the default pool (not started); body runs
    // the item and reports its failure.
    TParallelTaskHandle CreateTask(int32_t index, std::function<void()> body);
    // Lists the handle and starts its task; a start failure abandons it.
    void Start(TParallelTaskHandle handle);
    // Waits for the first ended item in list order, joins it (raising its
    // failure) and removes it.
    void JoinAny();
    // Joins the listed items in list order (raising the first failure).
    void JoinAll();

private:
    std::shared_ptr<TManualResetEvent> fAnyEnded = std::make_shared<TManualResetEvent>();
    std::vector<TParallelTaskHandle> fItems;
};

} // namespace parallel_detail

template <typename T> struct TForEach {
    // Runs proc once for each element, in pool tasks, at most maxTaskCount
    // at a time; returns when every started item has ended.
    static void ForEach(std::span<const T> values, const IProgressCallbackPtr& progress,
                        const TItemProc<T>& proc, int32_t maxTaskCount) {
        size_t limit = static_cast<size_t>(parallel_detail::EffectiveTaskCount(maxTaskCount));
        parallel_detail::TRunningItems running;
        for (size_t i = 0; i < values.size(); ++i) {
            if (IsCancelled(progress))
                break;
            if (running.Count() >= limit)
                running.JoinAny();
            const T* item = &values[i];
            int32_t index = static_cast<int32_t>(i);
            running.Start(running.CreateTask(index, [item, index, &proc] { proc(*item, index); }));
        }
        running.JoinAll();
    }
};

template <typename T> struct TParallel {
    // Range loop over a private copy of values: the caller may change its
    // array meanwhile.
    static void Parallel(std::span<const T> values, const IProgressCallbackPtr& progress,
                         const TItemProc<T>& proc, int32_t maxTaskCount = -1) {
        if (values.empty())
            return;
        std::vector<T> work(values.begin(), values.end());
        Process(work, progress, proc, maxTaskCount);
    }

    // Range loop over the caller's array, which must stay unchanged until the
    // call returns.
    static void ParallelImmutable(std::span<const T> values, const IProgressCallbackPtr& progress,
                                  const TItemProc<T>& proc, int32_t maxTaskCount = -1) {
        Process(values, progress, proc, maxTaskCount);
    }

    // Workers take chunkSize consecutive items at a time from a shared cursor
    // over the caller's array; metrics is cleared and filled.
    static void ParallelImmutableDynamic(std::span<const T> values, const IProgressCallbackPtr& progress,
                                         const TItemProc<T>& proc, TParallelExecutionMetrics& metrics,
                                         int32_t chunkSize, int32_t maxTaskCount = -1) {
        metrics = {};
        if (values.empty())
            return;
        if (chunkSize < 1)
            throw EArgumentOutOfRangeException("ChunkSize must be greater than zero");
        const int64_t count = static_cast<int64_t>(values.size());
        int32_t workerCount = parallel_detail::EffectiveTaskCount(maxTaskCount);
        if (workerCount > count)
            workerCount = static_cast<int32_t>(count);

        std::vector<int32_t> busyMs(workerCount), items(workerCount), chunks(workerCount),
            workers(workerCount);
        for (int32_t w = 0; w < workerCount; ++w)
            workers[w] = w;
        std::atomic<int64_t> cursor{0};
        auto worker = [&](const int32_t& w, int32_t) {
            uint32_t start = GetTickCount();
            do {
                int64_t hi = cursor.fetch_add(chunkSize) + chunkSize;
                int64_t lo = hi - chunkSize;
                if (lo >= count)
                    break;
                hi = std::min(hi, count);
                ++chunks[w];
                items[w] += static_cast<int32_t>(hi - lo);
                for (int64_t k = lo; k < hi && !IsCancelled(progress); ++k)
                    proc(values[k], static_cast<int32_t>(k));
            } while (!IsCancelled(progress));
            busyMs[w] = static_cast<int32_t>(GetTickCount() - start);
        };
        TForEach<int32_t>::ForEach(workers, progress, worker, workerCount);

        TParallelExecutionMetrics result;
        result.WorkerCount = workerCount;
        result.ItemCount = static_cast<int32_t>(count);
        result.MinWorkerMilliseconds = result.MinWorkerItems = 2147483647;
        for (int32_t w = 0; w < workerCount; ++w) {
            result.ChunkCount += chunks[w];
            result.MinWorkerMilliseconds = std::min(result.MinWorkerMilliseconds, busyMs[w]);
            result.MaxWorkerMilliseconds = std::max(result.MaxWorkerMilliseconds, busyMs[w]);
            result.MinWorkerItems = std::min(result.MinWorkerItems, items[w]);
            result.MaxWorkerItems = std::max(result.MaxWorkerItems, items[w]);
        }
        metrics = result;
    }

private:
    static void Process(std::span<const T> work, const IProgressCallbackPtr& progress,
                        const TItemProc<T>& proc, int32_t maxTaskCount) {
        if (work.empty())
            return;
        const int32_t count = static_cast<int32_t>(work.size());
        int32_t taskCount = parallel_detail::EffectiveTaskCount(maxTaskCount);
        if (taskCount >= count)
            taskCount = count;
        std::vector<TIndexRange> ranges = MakeIndexRanges(count, taskCount);
        auto range = [&](const TIndexRange& r, int32_t) {
            for (int32_t k = r.FirstIndex; k <= r.LastIndex; ++k) {
                if (IsCancelled(progress))
                    return;
                proc(work[k], k);
            }
        };
        TForEach<TIndexRange>::ForEach(ranges, progress, range, taskCount);
    }
};

} // namespace bh
