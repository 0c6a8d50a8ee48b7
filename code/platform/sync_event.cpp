/*
 * Guards one flag with a mutex and a condition variable, so that a waiter sleeps until another
 * thread sets it.
 */
#include "platform/sync_event.h"

#include "platform/thread_pool.h"

#include <chrono>

namespace bh {

void TManualResetEvent::SetEvent() {
    std::lock_guard lock(fLock);
    fSet = true;
    fSignal.notify_all();
}

void TManualResetEvent::ResetEvent() {
    std::lock_guard lock(fLock);
    fSet = false;
}

bool TManualResetEvent::IsSet() const {
    std::lock_guard lock(fLock);
    return fSet;
}

bool TManualResetEvent::WaitFor(uint32_t timeoutMs) {
    std::unique_lock lock(fLock);
    if (fSet || timeoutMs == 0)
        return fSet;
    // The wait scope is built without fLock held; a SetEvent in that gap is not lost, because the
    // waits below test fSet first.
    lock.unlock();
    TThreadPoolWaitScope blocked;
    lock.lock();
    if (timeoutMs == INFINITE) {
        fSignal.wait(lock, [this] { return fSet; });
        return true;
    }
    return fSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return fSet; });
}

} // namespace bh
