#include "scan/indexed_tree_epoch.h"

#include "platform/exceptions.h"

namespace bh {

namespace {
constexpr const char* kShuttingDown = "The indexed tree is shutting down";
}

void TIndexedTreeEpoch::BeginMutation() {
    std::unique_lock lock(fSync);
    ++fWaitingMutations;
    fChanged.wait(lock, [this] {
        return fShuttingDown || !(fActiveReaders > 0 || (fWaitingReaders > 0 && fActiveMutations == 0));
    });
    --fWaitingMutations;
    if (fShuttingDown) {
        fChanged.notify_all();
        throw EInvalidOp(kShuttingDown);
    }
    ++fActiveMutations;
}

void TIndexedTreeEpoch::EndMutation() {
    std::lock_guard lock(fSync);
    if (fActiveMutations <= 0)
        throw EInvalidOp("No indexed-tree mutation is active");
    if (--fActiveMutations == 0 || fShuttingDown)
        fChanged.notify_all();
}

void TIndexedTreeEpoch::BeginStableRead() {
    std::unique_lock lock(fSync);
    ++fWaitingReaders;
    fChanged.wait(lock, [this] { return fShuttingDown || fActiveMutations == 0; });
    --fWaitingReaders;
    if (fShuttingDown) {
        fChanged.notify_all();
        throw EInvalidOp(kShuttingDown);
    }
    ++fActiveReaders;
}

void TIndexedTreeEpoch::EndStableRead() {
    std::lock_guard lock(fSync);
    if (fActiveReaders <= 0)
        throw EInvalidOp("No indexed-tree stable reader is active");
    if (--fActiveReaders == 0 || fShuttingDown)
        fChanged.notify_all();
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
