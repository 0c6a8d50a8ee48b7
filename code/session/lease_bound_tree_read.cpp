/*
 * Read and End settle under one lock which of them moves the lease out, and that one completes it
 * after unlocking, so it is completed at most once.
 */
#include "session/lease_bound_tree_read.h"

#include "foundation/scope_exit.h"

namespace bh {

bool TLeaseBoundTreeRead::Read(const std::function<void()>& read) {
    {
        std::lock_guard lock(fLock);
        if (!fLease || fReading)
            return false;
        fReading = true;
    }
    // Runs when read throws too, so the lease ends on that path as well.
    TScopeExit end([this] {
        ITreeReaderLeasePtr lease;
        {
            std::lock_guard lock(fLock);
            fReading = false;
            lease = std::move(fLease);
        }
        if (lease)
            lease->Complete();
    });
    read();
    return true;
}

void TLeaseBoundTreeRead::End() {
    ITreeReaderLeasePtr lease;
    {
        std::lock_guard lock(fLock);
        // The reading ends the lease when it is done.
        if (fReading)
            return;
        lease = std::move(fLease);
    }
    if (lease)
        lease->Complete();
}

} // namespace bh
