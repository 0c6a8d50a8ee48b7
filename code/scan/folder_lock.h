#pragma once
// A folder's lock: re-entrant for its owner, sixteen bytes inside the folder,
// waiting on a futex. It needs no creation on first use, and nothing frees
// it while another thread holds it. The root's data lock is one too. Both are
// held for microseconds, so a waiter spins a little before it sleeps: on a
// busy machine a thread put to sleep may wait milliseconds to run again.

#include <atomic>
#include <cstdint>

namespace bh {

class TFolderLock {
public:
    void lock() {
        const uintptr_t self = ThreadTag();
        if (fOwner.load(std::memory_order_relaxed) == self) {
            ++fDepth;
            return;
        }
        if (!TrySpin()) {
            uint32_t state = fState.exchange(2, std::memory_order_acquire);
            while (state != 0) {
                fState.wait(2, std::memory_order_relaxed);
                state = fState.exchange(2, std::memory_order_acquire);
            }
        }
        fOwner.store(self, std::memory_order_relaxed);
        fDepth = 1;
    }

    void unlock() {
        if (--fDepth != 0)
            return;
        fOwner.store(0, std::memory_order_relaxed);
        if (fState.exchange(0, std::memory_order_release) == 2)
            fState.notify_one();
    }

    bool IsHeldByCurrentThread() const { return fOwner.load(std::memory_order_relaxed) == ThreadTag(); }

private:
    // Takes the free lock (state 1: no waiters), trying a while.
    bool TrySpin() {
        for (int spin = 0; spin < 256; ++spin) {
            uint32_t expected = 0;
            if (fState.load(std::memory_order_relaxed) == 0 &&
                fState.compare_exchange_weak(expected, 1, std::memory_order_acquire))
                return true;
            CpuRelax();
        }
        return false;
    }
    static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    static uintptr_t ThreadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }

    std::atomic<uint32_t> fState{0}; // 0 free, 1 held, 2 held with waiters
    uint32_t fDepth = 0;             // touched by the owner only
    std::atomic<uintptr_t> fOwner{0};
};

} // namespace bh
