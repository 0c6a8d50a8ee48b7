/*
 * Admits several mutations or several stable readers at a time, never both kinds together, until
 * shutdown refuses all newcomers. Begin waits until the caller's rule holds and then counts it as
 * active; End counts it out and wakes the waiters. Each Begin that returns needs its End, or
 * Shutdown waits forever.
 */
#include "scan/indexed_tree_epoch.h"

#include "platform/exceptions.h"

namespace bh {

namespace {
constexpr const char* kShuttingDown = "The indexed tree is shutting down";
}

template <typename TMayBegin>
void TIndexedTreeEpoch::Begin(int32_t& waiting, int32_t& active, TMayBegin mayBegin) {
    std::unique_lock lock(fSync);
    ++waiting;
    fChanged.wait(lock, [&] { return fShuttingDown || mayBegin(); });
    --waiting;
    if (fShuttingDown) {
        // This waiter may be the last one Shutdown is waiting for.
        fChanged.notify_all();
        throw EInvalidOp(kShuttingDown);
    }
    ++active;
}

void TIndexedTreeEpoch::End(int32_t& active, const char* noneActive) {
    std::lock_guard lock(fSync);
    if (active <= 0)
        throw EInvalidOp(noneActive);
    if (--active == 0 || fShuttingDown)
        fChanged.notify_all();
}

// While a mutation is active further ones may enter, so a thread can nest them without deadlocking
// against a waiting reader.
void TIndexedTreeEpoch::BeginMutation() {
    // A waiting reader holds new mutations back only once none is active.
    Begin(fWaitingMutations, fActiveMutations,
          [this] { return fActiveReaders == 0 && (fWaitingReaders == 0 || fActiveMutations > 0); });
}

void TIndexedTreeEpoch::EndMutation() {
    End(fActiveMutations, "No indexed-tree mutation is active");
}

void TIndexedTreeEpoch::BeginStableRead() {
    Begin(fWaitingReaders, fActiveReaders, [this] { return fActiveMutations == 0; });
}

void TIndexedTreeEpoch::EndStableRead() {
    End(fActiveReaders, "No indexed-tree stable reader is active");
}

bool TIndexedTreeEpoch::HasStableReader() const {
    std::lock_guard lock(fSync);
    return fActiveReaders > 0 || fWaitingReaders > 0;
}

void TIndexedTreeEpoch::Shutdown() {
    std::unique_lock lock(fSync);
    fShuttingDown = true;
    fChanged.notify_all();
    fChanged.wait(lock, [this] {
        return fActiveMutations <= 0 && fActiveReaders <= 0 && fWaitingMutations <= 0 && fWaitingReaders <= 0;
    });
}

} // namespace bh
