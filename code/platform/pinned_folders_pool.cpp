/*
 * Lends out the set given back last, or a new one when none is idle.
 */
#include "platform/pinned_folders_pool.h"

namespace bh {

TPinnedFoldersPool::TLease::TLease(TPinnedFoldersPool& pool) : fPool(pool) {
    {
        std::lock_guard lock(pool.fLock);
        if (!pool.fIdle.empty()) {
            fFolders = std::move(pool.fIdle.back());
            pool.fIdle.pop_back();
        }
    }
    // Made after the lock is let go, so other leases need not wait.
    if (!fFolders)
        fFolders = std::make_unique<TPinnedFolders>(kPinnedFoldersByDescriptorLimit, pool.fCheck);
}

// The pool must outlive its leases.
TPinnedFoldersPool::TLease::~TLease() {
    std::lock_guard lock(fPool.fLock);
    fPool.fIdle.push_back(std::move(fFolders));
}

} // namespace bh
