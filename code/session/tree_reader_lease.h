#pragma once
// Leases of the background readers of the scan tree. Every reader holds one
// from the window's registry for as long as it reads; a lease holds its tree
// (scan_tree_handle.h) until it ends or its reader let go of the tree. A
// lease belongs to its tree: the tree's holds count its readers, active and
// holding analyses back, from the lease's start to its end, so a reader of a
// replaced tree counts for that tree alone. The registry counts every
// active lease of any tree, cancels them all on request, and reports every
// release. Cancel and Complete act once each; both may be called from any
// thread.

#include "foundation/ui_thread.h"
#include "session/scan_tree_handle.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace bh {

class ITreeReaderLease {
public:
    virtual ~ITreeReaderLease() = default;
    // How the reader is stopped; called at once when cancellation was already asked for.
    virtual void SetCancellation(TThreadProc cancelProc) = 0;
    // The first call calls the cancellation procedure (outside the lease's lock).
    virtual void Cancel() = 0;
    // The first call ends the lease: the procedure and the tree are dropped
    // and the registry lets go of it.
    virtual void Complete() = 0;
    // The reader no longer reads the tree: the tree may go before the lease ends.
    virtual void LetGoOfTree() = 0;
    virtual bool IsCancelled() const = 0;
    virtual bool BlocksTreeAnalysis() const = 0;
};

using ITreeReaderLeasePtr = std::shared_ptr<ITreeReaderLease>;

class TTreeReaderLeases : public std::enable_shared_from_this<TTreeReaderLeases> {
public:
    // onReleased runs on the completing thread after every release of a lease
    // that was active.
    static std::shared_ptr<TTreeReaderLeases> Create(std::function<void()> onReleased);

    // A new active lease, holding the tree and counted by its holds.
    ITreeReaderLeasePtr Acquire(bool blocksTreeAnalysis, TScanTreeHandle tree = {});
    // Takes the lease out of the list; nothing (and no report) for one that is not in it.
    void Release(ITreeReaderLease* lease);

    // Of every tree.
    bool HasActive() const { return fActiveTreeReaderCount.load() > 0; }
    bool HasBlocking() const { return fBlockingTreeReaderCount.load() > 0; }
    int32_t GetActiveCount() const { return fActiveTreeReaderCount.load(); }
    // Cancels every active lease, outside the list's lock.
    void CancelAll();
    // An active lease of the tree whose reader was not asked to stop.
    bool HasUncancelledOn(const TScanTreeHoldsPtr& tree) const;

private:
    explicit TTreeReaderLeases(std::function<void()> onReleased) : fOnReleased(std::move(onReleased)) {}

    std::function<void()> fOnReleased;
    std::atomic<int32_t> fActiveTreeReaderCount{0};
    std::atomic<int32_t> fBlockingTreeReaderCount{0};
    struct TEntry {
        ITreeReaderLeasePtr Lease;
        // The holds of the lease's tree, kept to count its end by (none without a tree).
        TScanTreeHoldsPtr Tree;
    };
    mutable std::mutex fLock;
    std::vector<TEntry> fTreeReaderLeases;
};

} // namespace bh
