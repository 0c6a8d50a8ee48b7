/*
 * Runs bodies on the default thread pool and gathers their endings and failures for the caller.
 * CreateTask wraps a body so that it records its failure in a shared state and signals its end;
 * Start lists the handle and launches it; the joins take the handle off the list, wait and raise
 * what was recorded. Handles still listed when an exception passes through are joined by the
 * destructor.
 */
#include "foundation/parallel.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

namespace bh {

std::vector<TIndexRange> MakeIndexRanges(int32_t count, int32_t taskCount) {
    std::vector<TIndexRange> ranges(taskCount);
    for (int32_t i = 0; i < taskCount; ++i) {
        // Each range ends just before the next one's first index, so there are no gaps: 10
        // positions in 3 ranges give 0-2, 3-5 and 6-9. The product is taken in 64 bits because i *
        // count can exceed int32.
        ranges[i].FirstIndex = static_cast<int32_t>(int64_t{i} * count / taskCount);
        ranges[i].LastIndex = static_cast<int32_t>((int64_t{i} + 1) * count / taskCount - 1);
    }
    return ranges;
}

void RunLanes(int32_t laneCount, const std::function<void(int32_t lane)>& lane) {
    parallel_detail::TRunningItems running;
    for (int32_t i = 1; i < laneCount; ++i)
        running.Start(running.CreateTask(i, [i, &lane] { lane(i); }));
    if (laneCount > 0) {
        try {
            lane(0);
        } catch (const Exception& e) {
            const std::string failure =
                std::string("Parallel task failed at index 0: ") + e.ClassName() + ": " + e.Message();
            try {
                // Lane 0's failure wins. JoinAll stops at the first failure among the others,
                // which is logged, and the destructor of running waits for the rest.
                running.JoinAll();
            } catch (const Exception& other) {
                LogDiagnostic("Parallel", std::string(other.ClassName()) + ": " + other.Message());
            }
            throw Exception(failure);
        }
    }
    running.JoinAll();
}

namespace parallel_detail {

namespace {

// Waits until the item's body ended or was abandoned, then until its task
// ended; raises the body's failure when asked to.
void JoinParallelTask(const TParallelTaskHandle& handle, bool raiseOnFailure) {
    while (!handle.State->WaitForCompletion(100)) {
    }
    // An abandoned item's task was never started and never ends.
    if (handle.Task->GetStatus() != TTaskStatus::Created)
        while (!handle.Task->Wait(100)) {
        }
    if (raiseOnFailure && !handle.State->GetExceptionClassName().empty())
        throw Exception("Parallel task failed at index " + std::to_string(handle.Index) + ": " +
                        handle.State->GetExceptionClassName() + ": " + handle.State->GetMessageText());
}

} // namespace

int32_t EffectiveTaskCount(int32_t maxTaskCount) {
    return maxTaskCount < 1 ? GetLogicalProcessorCount() : maxTaskCount;
}

TParallelTaskHandle TRunningItems::CreateTask(int32_t index, std::function<void()> body) {
    auto state = std::make_shared<TParallelTaskState>();
    auto task = TThreadPool::Default().CreateTask([state, anyEnded = fAnyEnded, body = std::move(body)] {
        if (!state->TryAccept())
            return;
        try {
            body();
        } catch (const Exception& e) {
            state->CaptureFailure(e.ClassName(), e.Message());
        } catch (...) {
            // Not one of ours: it stays with the task for its waiter.
            state->SignalCompletion();
            anyEnded->SetEvent();
            throw;
        }
        // Completion comes before the event, since JoinAny, once woken, scans the states and must
        // find this one ended.
        state->SignalCompletion();
        anyEnded->SetEvent();
    });
    return TParallelTaskHandle{std::move(task), std::move(state), index};
}

void TRunningItems::Start(TParallelTaskHandle handle) {
    fItems.push_back(std::move(handle));
    const TParallelTaskHandle& listed = fItems.back();
    try {
        listed.Task->Start();
    } catch (...) {
        // The handle is already listed, so without this mark a later join would wait for a
        // completion that never comes.
        listed.State->AbandonIfNotAccepted();
        throw;
    }
}

void TRunningItems::JoinAny() {
    // At least one item must be listed, or nothing would end the wait below.
    for (;;) {
        // Reset before the scan: an item that ends after it sets the event.
        fAnyEnded->ResetEvent();
        for (size_t k = 0; k < fItems.size(); ++k) {
            if (fItems[k].State->WaitForCompletion(0)) {
                // Taken off the list before joining, so that an item whose failure is raised here
                // is not joined again by the destructor.
                TParallelTaskHandle handle = std::move(fItems[k]);
                fItems.erase(fItems.begin() + static_cast<ptrdiff_t>(k));
                JoinParallelTask(handle, true);
                return;
            }
        }
        fAnyEnded->WaitFor(INFINITE);
    }
}

void TRunningItems::JoinAll() {
    while (!fItems.empty()) {
        TParallelTaskHandle handle = std::move(fItems.front());
        fItems.erase(fItems.begin());
        JoinParallelTask(handle, true);
    }
}

// Failures recorded in the states are dropped here. The catch stops exceptions from a wait from
// leaving the destructor, which would end the process.
TRunningItems::~TRunningItems() {
    for (const TParallelTaskHandle& handle : fItems) {
        try {
            JoinParallelTask(handle, false);
        } catch (...) {
            LogDiagnostic("Parallel", DescribeException(std::current_exception()));
        }
    }
}

} // namespace parallel_detail

} // namespace bh
