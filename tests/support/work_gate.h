#pragma once
// A gate that work off the UI thread passes only while it is open, counting
// who came to it and who went through: a test holds work where a slow disk
// or a mount that does not answer would, and lets it go when it chooses.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bh::test {

enum class TGateState { gsOpen, gsClosed };

class TWorkGate {
public:
    explicit TWorkGate(TGateState state) : fClosed(state == TGateState::gsClosed) {}

    void Close() {
        std::lock_guard lock(fLock);
        fClosed = true;
    }
    void Open() {
        std::lock_guard lock(fLock);
        fClosed = false;
        fChanged.notify_all();
    }
    // Off the UI thread: waits while the gate is closed.
    void Pass() {
        std::unique_lock lock(fLock);
        ++fEntered;
        // A guard against a hang where the fault is: the test fails by its checks.
        fChanged.wait_for(lock, std::chrono::seconds(60), [this] { return !fClosed; });
        ++fPassed;
    }
    int GetEntered() {
        std::lock_guard lock(fLock);
        return fEntered;
    }
    int GetPassed() {
        std::lock_guard lock(fLock);
        return fPassed;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fClosed;
    int fEntered = 0;
    int fPassed = 0;
};

} // namespace bh::test
