#pragma once
// A folder's lock: re-entrant for its owner, sixteen bytes inside the folder,
// waiting on a futex. It needs no creation on first use, and nothing frees
// it while another thread holds it.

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
        uint32_t state = 0;
        if (!fState.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
            if (state != 2)
                state = fState.exchange(2, std::memory_order_acquire);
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
    static uintptr_t ThreadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }

    std::atomic<uint32_t> fState{0}; // 0 free, 1 held, 2 held with waiters
    uint32_t fDepth = 0;             // touched by the owner only
    std::atomic<uintptr_t> fOwner{0};
};

} // namespace bh
