#pragma once
// Kept folders for a whole pass over many files on several threads: a task
// borrows one set of kept folders for as long as it runs and gives it back,
// so the next task on any thread finds the folders pinned before. The
// descriptors close when the pool goes, at the pass's end.

#include "platform/pinned_folders.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bh {

class TPinnedFoldersPool {
public:
    explicit TPinnedFoldersPool(TPinCheck check) : fCheck(check) {}
    TPinnedFoldersPool(const TPinnedFoldersPool&) = delete;
    TPinnedFoldersPool& operator=(const TPinnedFoldersPool&) = delete;

    // One set of kept folders, the pool's own again when the lease goes.
    class TLease {
    public:
        explicit TLease(TPinnedFoldersPool& pool);
        ~TLease();
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TPinnedFolders& operator*() const { return *fFolders; }
        TPinnedFolders* get() const { return fFolders.get(); }

    private:
        TPinnedFoldersPool& fPool;
        std::unique_ptr<TPinnedFolders> fFolders;
    };

private:
    TPinCheck fCheck;
    std::mutex fLock;
    std::vector<std::unique_ptr<TPinnedFolders>> fIdle;
};

} // namespace bh
