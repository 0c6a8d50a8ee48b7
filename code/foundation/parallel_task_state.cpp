/*
 * Keeps one atomic state and one event that follow an item from pending to its end. Both
 * compare-and-swap calls start from pending, so only one of them can succeed.
 */
#include "foundation/parallel_task_state.h"

namespace bh {

bool TParallelTaskState::TryAccept() {
    int32_t expected = Pending;
    return fState.compare_exchange_strong(expected, Accepted);
}

bool TParallelTaskState::AbandonIfNotAccepted() {
    int32_t expected = Pending;
    if (!fState.compare_exchange_strong(expected, Abandoned))
        return false;
    fEnded.SetEvent();
    return true;
}

void TParallelTaskState::CaptureFailure(const std::string& exceptionClassName,
                                        const std::string& messageText) {
    fExceptionClassName = exceptionClassName;
    fMessageText = messageText;
}

void TParallelTaskState::SignalCompletion() {
    fState.exchange(Completed);
    fEnded.SetEvent();
}

bool TParallelTaskState::WaitForCompletion(uint32_t timeoutMs) {
    // The test relies on the order of the enum: Abandoned (2) and Completed (3) count as ended,
    // Pending and Accepted do not.
    if (fState.load() >= Abandoned)
        return true;
    return timeoutMs != 0 && fEnded.WaitFor(timeoutMs);
}

} // namespace bh
