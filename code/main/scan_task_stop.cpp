/*
 * Holds the state of one stop: a flag that it is under way and the step that waits for it. Begin
 * raises the flag, TaskEnded lowers it and runs the callback, and the owner fetches the step with
 * TakeStep. Abandon drops both without running either.
 */
#include "main/scan_task_stop.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <cassert>
#include <utility>

namespace bh {

void TScanTaskStop::Begin() {
    assert(!fStopping && "one task is stopped at a time");
    fStopping = true;
}

void TScanTaskStop::TaskEnded() {
    // Lowered before the callback, so a step run from there can begin another stop without failing
    // Begin's assertion. An end without a stop does nothing.
    if (!std::exchange(fStopping, false))
        return;
    fEnded();
}

void TScanTaskStop::Abandon() {
    fStopping = false;
    fStep = nullptr;
}

bool TScanTaskStop::SetStep(std::function<void()> step) {
    // An empty step also displaces a waiting one, and then returns false.
    const bool replaced = static_cast<bool>(fStep);
    fStep = std::move(step);
    return !replaced;
}

std::function<void()> TScanTaskStop::TakeStep() {
    return std::exchange(fStep, nullptr);
}

bool TScanTaskStop::HasEnded(const ITaskPtr& task) {
    try {
        // A zero timeout polls without blocking.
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

} // namespace bh
