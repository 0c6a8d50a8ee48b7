/*
 * Hands out leases to readers of a scan tree and keeps the registry's counts and each tree's own
 * holds in step with them. A lease knows its registry weakly, while the registry's list owns the
 * lease until Complete leads to Release. Each lease and the registry have their own mutex, and
 * cancellation procedures, the release report and the dropping of trees all run with neither held.
 */
#include "session/tree_reader_lease.h"

#include <algorithm>

namespace bh {

namespace {

class TTreeReaderLease : public ITreeReaderLease {
public:
    TTreeReaderLease(std::weak_ptr<TTreeReaderLeases> owner, bool blocks, TScanTreeHandle tree)
        : fOwner(std::move(owner)), fTree(std::move(tree)), fBlocks(blocks) {}

    // Cancel sets the flag before it takes the lock. So either the flag is seen here and the
    // procedure runs at once, or the procedure is stored first and Cancel finds it.
    void SetCancellation(TThreadProc cancelProc) override {
        {
            std::lock_guard lock(fLock);
            if (!fCancelled.load()) {
                fCancelProc = std::move(cancelProc);
                return;
            }
        }
        if (cancelProc)
            cancelProc();
    }

    void Cancel() override {
        if (fCancelled.exchange(true))
            return;
        TThreadProc proc;
        {
            std::lock_guard lock(fLock);
            proc = fCancelProc;
        }
        if (proc)
            proc();
    }

    void Complete() override {
        if (fCompleted.exchange(true))
            return;
        // The locals take over what the lease held, so the tree is let go after the lock is
        // released. Once Release returns no member is touched, since the list may have owned the
        // last reference to this lease.
        std::shared_ptr<TTreeReaderLeases> owner;
        TScanTreeHandle tree;
        {
            std::lock_guard lock(fLock);
            fCancelProc = nullptr;
            owner = fOwner.lock();
            fOwner.reset();
            tree = std::move(fTree);
        }
        // The tree goes before the registry tells of the release.
        tree.Reset();
        if (owner)
            owner->Release(this);
    }

    // Gives up the tree handle alone: the registry's entry keeps the holds, so the reader stays
    // counted until Complete.
    void LetGoOfTree() override {
        TScanTreeHandle tree;
        {
            std::lock_guard lock(fLock);
            tree = std::move(fTree);
        }
    }

    bool IsCancelled() const override { return fCancelled.load(); }
    bool BlocksTreeAnalysis() const override { return fBlocks; }

private:
    std::mutex fLock;
    std::weak_ptr<TTreeReaderLeases> fOwner;
    TScanTreeHandle fTree;
    TThreadProc fCancelProc;
    const bool fBlocks;
    std::atomic<bool> fCancelled{false};
    std::atomic<bool> fCompleted{false};
};

} // namespace

std::shared_ptr<TTreeReaderLeases> TTreeReaderLeases::Create(std::function<void()> onReleased) {
    return std::shared_ptr<TTreeReaderLeases>(new TTreeReaderLeases(std::move(onReleased)));
}

ITreeReaderLeasePtr TTreeReaderLeases::Acquire(bool blocksTreeAnalysis, TScanTreeHandle tree) {
    // Read before the handle is moved into the lease, which leaves the parameter without its tree.
    TScanTreeHoldsPtr holds = tree.GetHolds();
    auto lease = std::make_shared<TTreeReaderLease>(weak_from_this(), blocksTreeAnalysis, std::move(tree));
    std::lock_guard lock(fLock);
    fTreeReaderLeases.push_back({.Lease = lease, .Tree = holds});
    if (holds)
        holds->AddReader(blocksTreeAnalysis);
    fActiveTreeReaderCount.fetch_add(1);
    if (blocksTreeAnalysis)
        fBlockingTreeReaderCount.fetch_add(1);
    return lease;
}

void TTreeReaderLeases::Release(ITreeReaderLease* lease) {
    // The list's reference goes outside the lock.
    TEntry held;
    {
        std::lock_guard lock(fLock);
        auto it = std::find_if(fTreeReaderLeases.begin(), fTreeReaderLeases.end(),
                               [lease](const TEntry& entry) { return entry.Lease.get() == lease; });
        // A lease that is not listed leaves the counters and the holds untouched, so no count is
        // taken back twice.
        if (it == fTreeReaderLeases.end())
            return;
        const bool blocking = lease->BlocksTreeAnalysis();
        if (it->Tree)
            it->Tree->RemoveReader(blocking);
        if (blocking)
            fBlockingTreeReaderCount.fetch_sub(1);
        fActiveTreeReaderCount.fetch_sub(1);
        held = std::move(*it);
        fTreeReaderLeases.erase(it);
    }
    if (fOnReleased)
        fOnReleased();
}

bool TTreeReaderLeases::HasUncancelledOn(const TScanTreeHoldsPtr& tree) const {
    std::lock_guard lock(fLock);
    return tree &&
           std::any_of(fTreeReaderLeases.begin(), fTreeReaderLeases.end(), [&tree](const TEntry& entry) {
               return entry.Tree == tree && !entry.Lease->IsCancelled();
           });
}

void TTreeReaderLeases::CancelAll() {
    // The copy keeps the leases alive and lets the procedures run without the lock: one that
    // completes its lease comes back through Release, which takes the same mutex.
    std::vector<ITreeReaderLeasePtr> leases;
    {
        std::lock_guard lock(fLock);
        for (const TEntry& entry : fTreeReaderLeases)
            leases.push_back(entry.Lease);
    }
    for (const ITreeReaderLeasePtr& lease : leases)
        lease->Cancel();
}

} // namespace bh
