/*
 * Drives the parallel loops in their four forms, plus RunLanes, the range splitter and the task
 * state. A typical test passes a proc that records what ran, in atomics or under a mutex because
 * calls may overlap, and reads the record once the loop has returned. AllForms lets one test body
 * cover the four forms. Where the exact order of items matters, the limit is one task at a time.
 */
#include "foundation/parallel.h"
#include "foundation/silent_progress_callback.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>

namespace bh {
namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Item i has the value i, so a proc can tell from the item alone whether it got the right
// position.
std::vector<int> Items(int n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Counts how often each position ran.
struct TVisits {
    explicit TVisits(size_t n) : Counts(n) {}
    void Add(int32_t index) { ++Counts[index]; }
    bool AllOnce() const {
        return std::all_of(Counts.begin(), Counts.end(), [](const auto& c) { return c == 1; });
    }
    size_t Total() const {
        size_t sum = 0;
        for (const auto& c : Counts)
            sum += c;
        return sum;
    }
    std::vector<std::atomic<int>> Counts;
};

// The loop forms over an int array, with the test's proc.
using TRunForm =
    std::function<void(const std::vector<int>&, const IProgressCallbackPtr&, const TItemProc<int>&)>;

struct TForm {
    const char* Name;
    TRunForm Run;
};

// The limit is copied into each lambda, since they outlive this call. The dynamic form runs with
// chunks of 2 and drops its metrics.
std::vector<TForm> AllForms(int32_t maxTaskCount) {
    return {
        {"ForEach", [=](auto& v, auto& p, auto& proc) { TForEach<int>::ForEach(v, p, proc, maxTaskCount); }},
        {"Parallel",
         [=](auto& v, auto& p, auto& proc) { TParallel<int>::Parallel(v, p, proc, maxTaskCount); }},
        {"ParallelImmutable",
         [=](auto& v, auto& p, auto& proc) { TParallel<int>::ParallelImmutable(v, p, proc, maxTaskCount); }},
        {"ParallelImmutableDynamic",
         [=](auto& v, auto& p, auto& proc) {
             TParallelExecutionMetrics metrics;
             TParallel<int>::ParallelImmutableDynamic(v, p, proc, metrics, 2, maxTaskCount);
         }},
    };
}

TEST(ParallelTaskStateTest, AcceptAndAbandonExcludeEachOther) {
    TParallelTaskState accepted;
    EXPECT_FALSE(accepted.WaitForCompletion(0));
    EXPECT_TRUE(accepted.TryAccept());
    EXPECT_FALSE(accepted.TryAccept());
    EXPECT_FALSE(accepted.AbandonIfNotAccepted());
    EXPECT_FALSE(accepted.WaitForCompletion(10));

    TParallelTaskState abandoned;
    EXPECT_TRUE(abandoned.AbandonIfNotAccepted());
    EXPECT_FALSE(abandoned.TryAccept());
    // No body will run for an abandoned task, so it counts as complete at once; otherwise a waiter
    // would not be released.
    EXPECT_TRUE(abandoned.WaitForCompletion(0));
    EXPECT_EQ(abandoned.GetExceptionClassName(), "");
}

TEST(ParallelTaskStateTest, TimedWaitEndsWhenAnotherThreadCompletes) {
    TParallelTaskState state;
    state.TryAccept();
    std::thread body([&] {
        Pause(5);
        // The failure is stored before completion is signalled, so a thread released by the wait
        // finds it there.
        state.CaptureFailure("EInOutError", "x");
        state.SignalCompletion();
    });
    EXPECT_TRUE(state.WaitForCompletion(10000));
    body.join();
    EXPECT_EQ(state.GetExceptionClassName(), "EInOutError");
    EXPECT_EQ(state.GetMessageText(), "x");
}

TEST(ParallelTest, RangesSplitEvenlyInOrder) {
    // Both ends are inclusive. Range k starts at k * Count / Tasks, rounded down, and ends just
    // before the next start: for 10 on 4 the starts are 0, 2, 5 and 7, so the sizes are 2, 3, 2
    // and 3.
    struct {
        int32_t Count, Tasks;
        std::vector<TIndexRange> Expected;
    } cases[] = {
        {10, 4, {{0, 1}, {2, 4}, {5, 6}, {7, 9}}},
        {3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {5, 1, {{0, 4}}},
        {7, 2, {{0, 2}, {3, 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeIndexRanges(c.Count, c.Tasks), c.Expected) << c.Count << " on " << c.Tasks;
    // Products beyond 32 bits.
    auto big = MakeIndexRanges(2000000000, 3);
    // The next range starts at 2 * 2000000000 / 3 = 1333333333, and the product 4000000000 does
    // not fit in a signed 32-bit integer.
    EXPECT_EQ(big[1], (TIndexRange{666666666, 1333333332}));
    EXPECT_EQ(big[2].LastIndex, 1999999999);
}

TEST(ParallelTest, EveryFormRunsEachItemOnceWithItsPosition) {
    std::vector<int> values = Items(300);
    for (int32_t maxTasks : {-1, 0, 3, 500}) {
        for (const TForm& form : AllForms(maxTasks)) {
            SCOPED_TRACE(std::string(form.Name) + " " + std::to_string(maxTasks));
            TVisits visits(values.size());
            std::atomic<bool> wrongItem{false};
            form.Run(values, nullptr, [&](const int& item, int32_t index) {
                wrongItem = wrongItem || item != index;
                visits.Add(index);
            });
            EXPECT_TRUE(visits.AllOnce());
            EXPECT_FALSE(wrongItem);
        }
    }
}

TEST(ParallelTest, RunLanesRunsEachLaneOnceAndLaneZeroOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    // With no lanes nothing runs and the check holds on an empty vector. The last count asks for
    // more lanes than there are processors; the caller still has to run lane 0 and no other.
    for (int32_t lanes : {0, 1, 3, GetLogicalProcessorCount() * 2}) {
        SCOPED_TRACE(lanes);
        TVisits visits(static_cast<size_t>(lanes));
        std::mutex lock;
        std::vector<std::thread::id> threads(static_cast<size_t>(lanes));
        RunLanes(lanes, [&](int32_t lane) {
            visits.Add(lane);
            std::lock_guard guard(lock);
            threads[static_cast<size_t>(lane)] = std::this_thread::get_id();
        });
        EXPECT_TRUE(visits.AllOnce());
        for (int32_t lane = 0; lane < lanes; ++lane)
            EXPECT_EQ(threads[static_cast<size_t>(lane)] == caller, lane == 0) << "lane " << lane;
    }
}

TEST(ParallelTest, EmptyArraysRunNothingAndLeaveMetricsZero) {
    std::vector<int> none;
    for (const TForm& form : AllForms(-1))
        form.Run(none, nullptr, [](const int&, int32_t) { ADD_FAILURE() << "proc called"; });
    // The fields start out nonzero so that the reset shows. A chunk size of 0 is accepted here,
    // because an empty array is dealt with before the size is checked.
    TParallelExecutionMetrics metrics{1, 2, 3, 4, 5, 6, 7};
    TParallel<int>::ParallelImmutableDynamic(
        none, nullptr, [](const int&, int32_t) {}, metrics, 0, -1);
    EXPECT_EQ(metrics, TParallelExecutionMetrics{});
}

TEST(ParallelTest, ForEachStartsNoMoreThanMaxTaskCountItemsAtOnce) {
    std::mutex lock;
    std::vector<std::string> events;
    auto note = [&](const std::string& e) {
        std::lock_guard guard(lock);
        events.push_back(e);
    };
    std::vector<int> values = Items(5);
    TForEach<int>::ForEach(
        values, nullptr,
        [&](const int&, int32_t index) {
            note("start " + std::to_string(index));
            Pause(5);
            // The end is logged before the task returns, so a start that waited for this task
            // comes later in the log.
            note("end " + std::to_string(index));
        },
        2);
    ASSERT_EQ(events.size(), 10u);
    // Before item k (from 2 on) starts, at least k - 1 items have ended.
    int ended = 0;
    // With a limit of 2, k items have started before item k and at most one of them still runs, so
    // item 3 needs 2 ends before it.
    for (const std::string& e : events) {
        if (e.starts_with("end")) {
            ++ended;
            continue;
        }
        if (int k = std::stoi(e.substr(6)); k >= 2) {
            EXPECT_GE(ended, k - 1) << "item " << k << " started too early";
        }
    }
    auto at = [&](const std::string& e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    EXPECT_GT(at("start 2"), std::min(at("end 0"), at("end 1")));
}

// The failure leaves as a plain Exception whose text names the class and message of the original.
// Its index is that of the task, not the item: 10 on 4 gives the ranges 0-1, 2-4, 5-6 and 7-9, so
// item 5 fails as index 2 and item 4 as index 1. A limit of 100 on 3 items gives one range each,
// and a single dynamic worker is index 0.
TEST(ParallelTest, FailureIsRaisedAsPlainExceptionOnceEveryStartedItemEnded) {
    struct {
        const char* Name;
        int Items;
        int FailingItem;
        std::function<void(const std::vector<int>&, const TItemProc<int>&)> Run;
        const char* Message;
    } cases[] = {
        {"ForEach", 5, 3, [](auto& v, auto& p) { TForEach<int>::ForEach(v, nullptr, p, 8); },
         "Parallel task failed at index 3: EInOutError: x"},
        {"Parallel, 10 on 4 ranges", 10, 5,
         [](auto& v, auto& p) { TParallel<int>::Parallel(v, nullptr, p, 4); },
         "Parallel task failed at index 2: EInOutError: x"},
        {"ParallelImmutable, 10 on 4 ranges", 10, 4,
         [](auto& v, auto& p) { TParallel<int>::ParallelImmutable(v, nullptr, p, 4); },
         "Parallel task failed at index 1: EInOutError: x"},
        {"Parallel, one range per item", 3, 2,
         [](auto& v, auto& p) { TParallel<int>::Parallel(v, nullptr, p, 100); },
         "Parallel task failed at index 2: EInOutError: x"},
        {"ParallelImmutableDynamic, one worker", 10, 7,
         [](auto& v, auto& p) {
             TParallelExecutionMetrics metrics;
             try {
                 TParallel<int>::ParallelImmutableDynamic(v, nullptr, p, metrics, 3, 1);
             } catch (...) {
                 EXPECT_EQ(metrics, TParallelExecutionMetrics{});
                 throw;
             }
         },
         "Parallel task failed at index 0: EInOutError: x"},
        {"RunLanes, the caller's lane", 4, 0,
         [](auto& v, auto& p) {
             RunLanes(static_cast<int32_t>(v.size()), [&](int32_t lane) { p(v[lane], lane); });
         },
         "Parallel task failed at index 0: EInOutError: x"},
        {"RunLanes, a pool lane", 4, 2,
         [](auto& v, auto& p) {
             RunLanes(static_cast<int32_t>(v.size()), [&](int32_t lane) { p(v[lane], lane); });
         },
         "Parallel task failed at index 2: EInOutError: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<int> started{0}, ended{0};
        std::vector<int> values = Items(c.Items);
        try {
            c.Run(values, [&](const int&, int32_t index) {
                ++started;
                if (index == c.FailingItem) {
                    ++ended;
                    throw EInOutError("x");
                }
                // The pause keeps other items running while the failure occurs, so a loop that
                // returned early could be caught with started above ended.
                Pause(2);
                ++ended;
            });
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The catch also takes derived classes, so the class name is compared to make sure the
            // original type was not passed on.
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_EQ(e.Message(), c.Message);
            EXPECT_EQ(started.load(), ended.load());
        }
    }
}

TEST(ParallelTest, FirstObservedFailureWinsAndStopsFurtherStarts) {
    std::vector<int> values = Items(5);
    auto raising = [](std::initializer_list<int> failing, std::atomic<int>* ran) {
        // The copied initializer_list only points at its elements, which live until the end of the
        // full expression, so the proc must be used in the statement that makes it.
        return [failing, ran](const int&, int32_t index) {
            ++*ran;
            if (std::find(failing.begin(), failing.end(), index) != failing.end())
                throw EAbort("item " + std::to_string(index));
        };
    };
    // All started at once: the lowest failed position in the list.
    std::atomic<int> ran{0};
    try {
        // A limit of 8 lets the five items start together, so both 1 and 3 fail and position 1 is
        // reported, whichever failed first.
        TForEach<int>::ForEach(values, nullptr, raising({3, 1}, &ran), 8);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Parallel task failed at index 1: EAbort: item 1");
    }
    EXPECT_EQ(ran, 5);
    // One at a time: the failure is seen when item 2 is handed out.
    ran = 0;
    try {
        TForEach<int>::ForEach(values, nullptr, raising({1}, &ran), 1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Parallel task failed at index 1: EAbort: item 1");
    }
    EXPECT_EQ(ran, 2);
}

TEST(ParallelTest, CancellationBeforeTheFirstItemRunsNothingAndIsNoError) {
    auto progress = std::make_shared<TSilentProgressCallback>();
    progress->Cancel();
    std::vector<int> values = Items(10);
    for (const TForm& form : AllForms(-1)) {
        SCOPED_TRACE(form.Name);
        EXPECT_NO_THROW(
            form.Run(values, progress, [](const int&, int32_t) { ADD_FAILURE() << "proc called"; }));
    }
}

TEST(ParallelTest, CancellationInsideARangeOrChunkStopsBeforeTheNextItem) {
    std::vector<int> values = Items(10);
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "ranges");
        auto progress = std::make_shared<TSilentProgressCallback>();
        // No lock is needed, since the limit of 1 keeps calls from overlapping.
        std::vector<int32_t> seen;
        TItemProc<int> proc = [&](const int&, int32_t index) {
            seen.push_back(index);
            if (index == 2)
                progress->Cancel();
        };
        TParallelExecutionMetrics metrics;
        if (dynamic)
            TParallel<int>::ParallelImmutableDynamic(values, progress, proc, metrics, 2, 1);
        else
            TParallel<int>::ParallelImmutable(values, progress, proc, 1);
        EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
        if (dynamic) {
            // Items are counted when a chunk is taken, before they run.
            EXPECT_EQ(metrics.ChunkCount, 2);
            // Chunks 0-1 and 2-3 were taken, so 4 items count although item 3 did not run. With a
            // single worker the smallest and largest share are the same.
            EXPECT_EQ(metrics.MinWorkerItems, 4);
            EXPECT_EQ(metrics.MaxWorkerItems, 4);
        }
    }
}

TEST(ParallelTest, DynamicMetricsCountWorkersChunksAndItems) {
    // Chunks are the items divided by the chunk size, rounded up: 10 by 3 gives 4. Workers are the
    // limit but no more than the items, so 3 items under a limit of 100 get 3; -1 takes the
    // processor count as the limit. The last case still has 4 workers for its one chunk, so some
    // take no item.
    struct {
        int Items, ChunkSize, MaxTasks;
        int32_t Workers, Chunks;
    } cases[] = {
        {10, 3, 1, 1, 4},  {10, 3, 2, 2, 4},
        {3, 1, 100, 3, 3}, {5, 2, -1, std::min(GetLogicalProcessorCount(), 5), 3},
        {10, 20, 4, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Items << " items, chunk " << c.ChunkSize << ", " << c.MaxTasks);
        std::vector<int> values = Items(c.Items);
        TVisits visits(values.size());
        TParallelExecutionMetrics m;
        TParallel<int>::ParallelImmutableDynamic(
            values, nullptr, [&](const int&, int32_t index) { visits.Add(index); }, m, c.ChunkSize,
            c.MaxTasks);
        EXPECT_TRUE(visits.AllOnce());
        EXPECT_EQ(m.WorkerCount, c.Workers);
        EXPECT_EQ(m.ChunkCount, c.Chunks);
        EXPECT_EQ(m.ItemCount, c.Items);
        EXPECT_LE(m.MinWorkerItems, m.MaxWorkerItems);
        EXPECT_LE(m.MinWorkerMilliseconds, m.MaxWorkerMilliseconds);
        EXPECT_GE(m.MinWorkerMilliseconds, 0);
        if (c.Workers == 1) {
            EXPECT_EQ(m.MinWorkerItems, c.Items);
        }
        EXPECT_LE(m.MaxWorkerItems, c.Items);
    }
}

TEST(ParallelTest, ChunkSizeBelowOneIsRefusedBeforeAnyItem) {
    std::vector<int> values = Items(3);
    for (int32_t chunk : {0, -1}) {
        // Nonzero at first, to show that the metrics are cleared even when the call is refused.
        TParallelExecutionMetrics metrics{1, 1, 1, 1, 1, 1, 1};
        try {
            TParallel<int>::ParallelImmutableDynamic(
                values, nullptr, [](const int&, int32_t) { ADD_FAILURE() << "proc called"; }, metrics, chunk,
                -1);
            ADD_FAILURE() << "no exception";
        } catch (const EArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), "ChunkSize must be greater than zero");
        }
        EXPECT_EQ(metrics, TParallelExecutionMetrics{});
    }
}

TEST(ParallelTest, ParallelWorksOnACopyAndParallelImmutableOnTheCallersArray) {
    for (bool immutable : {false, true}) {
        std::vector<int> values = Items(4);
        std::vector<int> seen;
        // Each call overwrites the next item before its turn. ParallelImmutable reads the caller's
        // array and sees 0, -1, -1, -1; Parallel reads its copy and still sees 0, 1, 2, 3. The
        // limit of 1 fixes the order this rests on.
        TItemProc<int> proc = [&](const int& item, int32_t index) {
            seen.push_back(item);
            if (index + 1 < static_cast<int32_t>(values.size()))
                values[index + 1] = -1;
        };
        if (immutable)
            TParallel<int>::ParallelImmutable(values, nullptr, proc, 1);
        else
            TParallel<int>::Parallel(values, nullptr, proc, 1);
        EXPECT_EQ(seen, immutable ? (std::vector<int>{0, -1, -1, -1}) : (std::vector<int>{0, 1, 2, 3}));
    }
}

TEST(ParallelTest, NestedLoopsOnPoolThreadsDoNotStarveThePool) {
    // Twice as many outer items as processors can hold the whole pool while each waits for its
    // inner loop. If such a wait blocked a thread with inner tasks still queued, nothing would be
    // left to run them and the test would hang. With 8 processors 16 * 4 = 64 leaves are expected.
    std::vector<int> outer = Items(GetLogicalProcessorCount() * 2);
    std::vector<int> inner = Items(4);
    std::atomic<int> leaves{0};
    TParallel<int>::ParallelImmutable(
        outer, nullptr,
        [&](const int&, int32_t) {
            TParallel<int>::ParallelImmutable(
                inner, nullptr, [&](const int&, int32_t) { ++leaves; }, -1);
        },
        -1);
    EXPECT_EQ(leaves, static_cast<int>(outer.size() * inner.size()));
}

} // namespace
} // namespace bh
