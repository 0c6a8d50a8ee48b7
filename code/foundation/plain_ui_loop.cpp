/*
 * Runs a loop built on a mutex, a condition variable and a map of timers. Run and RunUntil
 * alternate between ProcessPendingWork, which does whatever is ready, and WaitForWork, which
 * sleeps until fWoken is set or the nearest timer or deadline comes. Ticks run with fLock
 * released, so they may start and stop timers themselves.
 */
#include "foundation/plain_ui_loop.h"

#include <algorithm>
#include <vector>

namespace bh {

namespace {

constexpr auto kPredicateSlice = std::chrono::milliseconds(10);

} // namespace

TTimerId TPlainUiLoop::StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) {
    TTimerId id;
    {
        std::lock_guard lock(fLock);
        id = ++fLastTimerId;
        auto interval = std::chrono::milliseconds(intervalMs);
        fTimers.emplace(id, TTimer{interval, oneShot, std::make_shared<const TThreadProc>(std::move(onTick)),
                                   TClock::now() + interval});
    }
    // Makes a sleeping loop take the new timer into its deadline. WakeUp locks fLock itself, and
    // the mutex is not recursive, so the block above must end first.
    WakeUp();
    return id;
}

void TPlainUiLoop::StopTimer(TTimerId id) {
    std::lock_guard lock(fLock);
    fTimers.erase(id);
}

size_t TPlainUiLoop::GetTimerCount() const {
    std::lock_guard lock(fLock);
    return fTimers.size();
}

void TPlainUiLoop::WakeUp() {
    std::lock_guard lock(fLock);
    fWoken = true;
    fWake.notify_all();
}

void TPlainUiLoop::Quit() {
    std::lock_guard lock(fLock);
    fQuit = true;
    fWoken = true;
    fWake.notify_all();
}

bool TPlainUiLoop::RunDueTimers() {
    std::vector<std::pair<TClock::time_point, TTimerId>> due;
    {
        std::lock_guard lock(fLock);
        TClock::time_point now = TClock::now();
        for (const auto& [id, timer] : fTimers)
            if (timer.Due <= now)
                due.emplace_back(timer.Due, id);
    }
    std::sort(due.begin(), due.end());
    bool ran = false;
    for (const auto& entry : due) {
        std::shared_ptr<const TThreadProc> onTick;
        {
            // An earlier tick may have stopped this timer.
            std::lock_guard lock(fLock);
            auto it = fTimers.find(entry.second);
            if (it == fTimers.end())
                continue;
            // The shared copy keeps the procedure alive when the tick stops its own timer.
            onTick = it->second.OnTick;
            // The next Due counts from now, not from the old Due: a 100 ms timer served 250 ms
            // late ticks once instead of catching up.
            if (it->second.OneShot)
                fTimers.erase(it);
            else
                it->second.Due = TClock::now() + it->second.Interval;
        }
        ran = true;
        if (*onTick)
            RunLoggingFailure("TimerTick", *onTick);
    }
    return ran;
}

bool TPlainUiLoop::ProcessPendingWork() {
    bool ran = ProcessQueuedCalls();
    // The call stands left of the || so that it runs even when ran is already true.
    ran = DispatchPostedMessages() || ran;
    ran = RunDueTimers() || ran;
    return ran;
}

void TPlainUiLoop::WaitForWork(TClock::time_point deadline) {
    std::unique_lock lock(fLock);
    for (const auto& entry : fTimers)
        deadline = std::min(deadline, entry.second.Due);
    if (deadline == TClock::time_point::max())
        fWake.wait(lock, [this] { return fWoken; });
    else
        fWake.wait_until(lock, deadline, [this] { return fWoken; });
    // Cleared under the lock, only after the wait. A wake-up that came during the work has left it
    // true, so the wait returned at once and nothing was missed.
    fWoken = false;
}

void TPlainUiLoop::Run() {
    for (;;) {
        ProcessPendingWork();
        {
            std::lock_guard lock(fLock);
            if (fQuit) {
                // Consumed here, so that Run can be called again. A Quit made before Run still
                // lets one round of work pass.
                fQuit = false;
                return;
            }
        }
        WaitForWork(TClock::time_point::max());
    }
}

bool TPlainUiLoop::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    TClock::time_point deadline = timeoutMs == INFINITE
                                      ? TClock::time_point::max()
                                      : TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ProcessPendingWork();
        if (done())
            return true;
        TClock::time_point now = TClock::now();
        if (now >= deadline)
            return false;
        // done() may turn true without a wake-up, so a sleep is limited to 10 ms.
        WaitForWork(std::min(deadline, now + kPredicateSlice));
    }
}

void TPlainUiLoop::RunFor(uint32_t timeoutMs) {
    RunUntil([] { return false; }, timeoutMs);
}

} // namespace bh
