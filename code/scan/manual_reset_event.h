#pragma once
// An event that stays signalled until it is reset, as the build's completion.

#include <condition_variable>
#include <mutex>

namespace bh {

class TManualResetEvent {
public:
    explicit TManualResetEvent(bool signalled) : fSignalled(signalled) {}

    void SetEvent() {
        {
            std::lock_guard lock(fMutex);
            fSignalled = true;
        }
        fChanged.notify_all();
    }
    void ResetEvent() {
        std::lock_guard lock(fMutex);
        fSignalled = false;
    }
    bool IsSet() const {
        std::lock_guard lock(fMutex);
        return fSignalled;
    }
    void WaitFor() {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [this] { return fSignalled; });
    }

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    bool fSignalled;
};

} // namespace bh
