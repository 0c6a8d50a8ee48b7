#pragma once
// The hand-over token between the UI thread and one background task: the
// task waits until the UI thread has finished launching it (Accept) or gave
// the launch up (Abandon), and touches nothing of the launch in the latter case.

#include "platform/sync_event.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace bh {

class IComparisonLoadLifetime {
public:
    virtual ~IComparisonLoadLifetime() = default;
    virtual void Accept() = 0;
    virtual void Abandon() = 0;
    // Waits while pending; true for accepted, false for abandoned.
    virtual bool WaitForAcceptance() = 0;
    virtual bool IsAbandoned() const = 0;
};

using IComparisonLoadLifetimePtr = std::shared_ptr<IComparisonLoadLifetime>;

class TComparisonLoadLifetime final : public IComparisonLoadLifetime {
public:
    void Accept() override { Decide(kAccepted); }
    void Abandon() override { Decide(kAbandoned); }
    bool WaitForAcceptance() override;
    bool IsAbandoned() const override { return fState.load(std::memory_order_acquire) == kAbandoned; }

private:
    static constexpr int32_t kPending = 0;
    static constexpr int32_t kAccepted = 1;
    static constexpr int32_t kAbandoned = 2;

    void Decide(int32_t state);

    std::atomic<int32_t> fState{kPending};
    TManualResetEvent fDecided;
};

} // namespace bh
