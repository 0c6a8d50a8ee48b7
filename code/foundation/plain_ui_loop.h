#pragma once
// The UI thread of tests and of the windowless scheduled run: a plain loop on
// the thread that constructs it. Queued and synchronized calls, posted
// messages and timers all run in the loop.

#include "foundation/ui_thread_base.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace bh {

class TPlainUiLoop : public TUiThreadBase {
public:
    TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) override;
    void StopTimer(TTimerId id) override;

    // Runs until Quit is called (from any thread, also before Run).
    void Run();
    void Quit();
    // Runs until done() holds, tested after each round of work and at least
    // every 10 ms, or until timeoutMs passed. Returns done().
    bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs = INFINITE);
    // Runs for timeoutMs.
    void RunFor(uint32_t timeoutMs);
    // Runs the waiting calls, the waiting messages and the due timers,
    // without waiting. True when anything ran.
    bool ProcessPendingWork();

    // Timers that have not ended.
    size_t GetTimerCount() const;

protected:
    void WakeUp() override;

private:
    using TClock = std::chrono::steady_clock;
    struct TTimer {
        std::chrono::milliseconds Interval;
        bool OneShot;
        std::shared_ptr<const TThreadProc> OnTick;
        TClock::time_point Due;
    };

    bool RunDueTimers();
    // Sleeps until woken, until the next timer is due or until the deadline.
    void WaitForWork(TClock::time_point deadline);

    mutable std::mutex fLock;
    std::condition_variable fWake;
    bool fWoken = false;
    bool fQuit = false;
    std::map<TTimerId, TTimer> fTimers;
    TTimerId fLastTimerId = 0;
};

} // namespace bh
