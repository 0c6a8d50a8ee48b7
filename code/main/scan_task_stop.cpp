#include "main/scan_task_stop.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <cassert>
#include <utility>

namespace bh {

namespace {

// How often the end of a task asked to stop is looked for.
constexpr uint32_t kEndLookMs = 20;

} // namespace

TScanTaskStop::~TScanTaskStop() {
    // The UI thread outlives the window that owns this.
    if (fTimer != 0)
        GetUiThread()->StopTimer(fTimer);
}

void TScanTaskStop::Watch(ITaskPtr task) {
    assert(task && !fTask && "one task is stopped at a time");
    fTask = std::move(task);
    fTimer = GetUiThread()->StartTimer(kEndLookMs, false, [this] { Look(); });
}

bool TScanTaskStop::SetStep(std::function<void()> step) {
    const bool replaced = static_cast<bool>(fStep);
    fStep = std::move(step);
    return !replaced;
}

std::function<void()> TScanTaskStop::TakeStep() {
    return std::exchange(fStep, nullptr);
}

bool TScanTaskStop::HasEnded(const ITaskPtr& task) {
    try {
        return task->Wait(0);
    } catch (...) {
        // The task's own failure is not the stop's.
        LogDiagnostic("ScanFinished",
                      "Scan task ended with an error: " + DescribeException(std::current_exception()));
        return true;
    }
}

void TScanTaskStop::WaitForEnd(const ITaskPtr& task) {
    try {
        task->Wait(INFINITE);
    } catch (...) {
        LogDiagnostic("ScanFinished",
                      "Scan task ended with an error: " + DescribeException(std::current_exception()));
    }
}

void TScanTaskStop::Look() {
    if (!fTask || !HasEnded(fTask))
        return;
    GetUiThread()->StopTimer(std::exchange(fTimer, 0));
    fTask = nullptr;
    fEnded();
}

} // namespace bh
