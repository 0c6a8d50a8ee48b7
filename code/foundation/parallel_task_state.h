#pragma once
// The state of one item of a parallel loop: whether its body began, was
// abandoned or ended, and what it failed with. Exactly one of the body
// (TryAccept) and the code that failed to start it (AbandonIfNotAccepted)
// leaves pending.

#include "platform/sync_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class IParallelTaskState {
public:
    virtual ~IParallelTaskState() = default;
    // Pending to accepted; true when it was pending.
    virtual bool TryAccept() = 0;
    // Pending to abandoned; true when it was pending.
    virtual bool AbandonIfNotAccepted() = 0;
    // Called by the body before SignalCompletion.
    virtual void CaptureFailure(const std::string& exceptionClassName, const std::string& messageText) = 0;
    // To completed, whatever the state was.
    virtual void SignalCompletion() = 0;
    // True as soon as the state is abandoned or completed; timeoutMs 0 tests
    // once, INFINITE waits without limit.
    virtual bool WaitForCompletion(uint32_t timeoutMs) = 0;
    virtual std::string GetExceptionClassName() = 0;
    virtual std::string GetMessageText() = 0;
};

using IParallelTaskStatePtr = std::shared_ptr<IParallelTaskState>;

class TParallelTaskState : public IParallelTaskState {
public:
    enum : int32_t { Pending = 0, Accepted = 1, Abandoned = 2, Completed = 3 };

    bool TryAccept() override;
    bool AbandonIfNotAccepted() override;
    void CaptureFailure(const std::string& exceptionClassName, const std::string& messageText) override;
    void SignalCompletion() override;
    bool WaitForCompletion(uint32_t timeoutMs) override;
    std::string GetExceptionClassName() override { return fExceptionClassName; }
    std::string GetMessageText() override { return fMessageText; }

private:
    std::atomic<int32_t> fState{Pending};
    // Set together with the state reaching abandoned or completed; waits on
    // it take the place of polling the state.
    TManualResetEvent fEnded;
    // Written before SignalCompletion, read after WaitForCompletion.
    std::string fExceptionClassName;
    std::string fMessageText;
};

} // namespace bh
