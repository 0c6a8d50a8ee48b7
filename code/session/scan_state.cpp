/*
 * Owns the current scan root as an atomic pointer paired with its holds. Publishing and taking
 * change both under one lock, so a handle is made only for the root the holds belong to. A root
 * that is replaced, or still here at destruction, goes through Drop, while TakeCurrentScan passes
 * the duty to its caller.
 */
#include "session/scan_state.h"

#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

// A root that leaves without a retirement: freed now, or by its last handle when one is still held.
void Drop(TTakenScan taken) {
    if (!taken.Holds)
        return;
    // The mark must come first: TakeOverRoot asserts it, and the last let-go frees a root only
    // when it sees the mark. A root given back is freed at once, as the result is discarded.
    taken.Holds->MarkRetired();
    (void)taken.Holds->TakeOverRoot(std::move(taken.Root));
}

} // namespace

TScanState::~TScanState() {
    Drop(TakeCurrentScan());
}

TScanTreeHandle TScanState::PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root) {
    return PublishCurrentScan(std::move(root), ScanGeneration.load());
}

TScanTreeHandle TScanState::PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root, int32_t generation) {
    TTakenScan previous;
    TScanTreeHandle handle;
    {
        std::lock_guard lock(fHoldsLock);
        if (generation != ScanGeneration.load()) {
            if (!root)
                return handle;
            // The handle is made before the mark, because no handle may be made of retired holds.
            // It keeps the count above zero, so TakeOverRoot stores the root.
            auto holds = std::make_shared<TScanTreeHolds>(root.get(), nullptr);
            handle = TScanTreeHandle(holds);
            holds->MarkRetired();
            (void)holds->TakeOverRoot(std::move(root));
            return handle;
        }
        // One scan task at a time writes here, into a slot the scan command emptied.
        previous.Holds = std::move(fCurrentHolds);
        previous.Root.reset(fCurrentScan.exchange(root.get()));
        if (root) {
            fCurrentHolds = std::make_shared<TScanTreeHolds>(root.release(), fOnRetiredLetGo);
            handle = TScanTreeHandle(fCurrentHolds);
        }
    }
    // Outside the lock, so freeing a large tree does not block threads that ask for a handle.
    Drop(std::move(previous));
    return handle;
}

TScanTreeHandle TScanState::HoldCurrentScan(const TIndexedRootFolder* scan) {
    std::lock_guard lock(fHoldsLock);
    // Only the address is compared, so a pointer to a scan already freed is not dereferenced here.
    if (!scan || !fCurrentHolds || fCurrentHolds->GetRoot() != scan)
        return {};
    return TScanTreeHandle(fCurrentHolds);
}

TScanTreeHoldsPtr TScanState::GetCurrentHolds() const {
    std::lock_guard lock(fHoldsLock);
    return fCurrentHolds;
}

TTakenScan TScanState::TakeCurrentScan() {
    std::lock_guard lock(fHoldsLock);
    TTakenScan taken;
    taken.Root.reset(fCurrentScan.exchange(nullptr));
    taken.Holds = std::move(fCurrentHolds);
    return taken;
}

TScanVolumeIdentity TScanState::GetVolumeIdentity() const {
    std::lock_guard lock(fVolumeLock);
    return fVolume;
}

void TScanState::SetVolumeIdentity(const TScanVolumeIdentity& identity) {
    std::lock_guard lock(fVolumeLock);
    fVolume = identity;
}

} // namespace bh
