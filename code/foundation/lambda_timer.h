#pragma once
// A UI-thread timer whose tick runs a closure. RunOnTimer runs a closure once
// after a delay, never inside the call, and the timer then releases itself.
// The UI thread owns its timers, never the other way round: a timer that has
// not ticked when the UI thread goes is dropped with it.

#include "foundation/ui_thread.h"

#include <cstdint>
#include <memory>

namespace bh {

class TLambdaTimer {
public:
    // On the UI thread: enabled, 1000 ms, no closure, not one-shot.
    TLambdaTimer();
    ~TLambdaTimer();
    TLambdaTimer(const TLambdaTimer&) = delete;
    TLambdaTimer& operator=(const TLambdaTimer&) = delete;

    // On the UI thread: runs onTimerProc once, intervalMs from now; the caller
    // keeps nothing, and the UI thread holds the closure until it ran.
    static void RunOnTimer(uint32_t intervalMs, TThreadProc onTimerProc);

    const TThreadProc& GetOnTimer() const { return fOnTimerProc; }
    void SetOnTimer(TThreadProc proc) { fOnTimerProc = std::move(proc); }
    // A one-shot timer disables and deletes itself after its first tick, so
    // only a timer made with new and owned by nobody may be one-shot.
    bool GetOneShot() const { return fOneShot; }
    void SetOneShot(bool oneShot) { fOneShot = oneShot; }
    // 0 stops the ticking while enabled.
    uint32_t GetInterval() const { return fInterval; }
    void SetInterval(uint32_t intervalMs);
    bool GetEnabled() const { return fEnabled; }
    void SetEnabled(bool enabled);

private:
    void InternalOnTimer();
    // Starts or stops the UI thread's timer to match Enabled and Interval.
    void UpdateTimer();

    // Weak: the UI thread holds this timer's tick, and a strong reference
    // back would keep both alive for ever when the loop ends first.
    std::weak_ptr<IUiThread> fUiThread;
    TTimerId fTimerId = 0;
    TThreadProc fOnTimerProc;
    bool fOneShot = false;
    bool fEnabled = true;
    uint32_t fInterval = 1000;
};

} // namespace bh
