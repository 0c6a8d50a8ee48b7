#pragma once
// A manual-reset event: once set it stays set, and releases every waiter,
// until it is reset.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bh {

// A time-out without limit.
constexpr uint32_t INFINITE = 0xFFFFFFFF;

class TManualResetEvent {
public:
    explicit TManualResetEvent(bool initialState = false) : fSet(initialState) {}
    TManualResetEvent(const TManualResetEvent&) = delete;
    TManualResetEvent& operator=(const TManualResetEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;

    // True when the event is set within timeoutMs (INFINITE: no limit; 0:
    // tested once). A pool thread waiting here counts as blocked, so the pool
    // can start another thread for queued work.
    bool WaitFor(uint32_t timeoutMs = INFINITE);

private:
    mutable std::mutex fLock;
    std::condition_variable fSignal;
    bool fSet;
};

} // namespace bh
