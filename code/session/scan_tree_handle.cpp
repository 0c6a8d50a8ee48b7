#include "session/scan_tree_handle.h"

#include "scan/indexed_root_folder.h"

#include <cassert>
#include <utility>

namespace bh {

TScanTreeHolds::TScanTreeHolds(TIndexedRootFolder* root, std::function<void()> onRetiredLetGo)
    : fRoot(root), fOnRetiredLetGo(std::move(onRetiredLetGo)) {}

void TScanTreeHolds::MarkRetired() {
    fRetired.store(true);
}

std::unique_ptr<TIndexedRootFolder> TScanTreeHolds::TakeOverRoot(std::unique_ptr<TIndexedRootFolder> root) {
    assert(IsRetired() && root.get() == fRoot && "only a retired root of these holds is handed over");
    std::lock_guard lock(fOwnedLock);
    // No handle of a retired root is made: once none is held, none ever is again.
    if (!IsHeld())
        return root;
    fOwnedRoot = std::move(root);
    return nullptr;
}

void TScanTreeHolds::AddReader(bool blocking) {
    fReaders.fetch_add(1);
    if (blocking)
        fBlockingReaders.fetch_add(1);
}

void TScanTreeHolds::RemoveReader(bool blocking) {
    if (blocking)
        fBlockingReaders.fetch_sub(1);
    fReaders.fetch_sub(1);
}

void TScanTreeHolds::Add() {
    fCount.fetch_add(1, std::memory_order_relaxed);
}

void TScanTreeHolds::LetGo() {
    // Release: what the reader did to the tree happens before the retirement frees it.
    const int32_t before = fCount.fetch_sub(1, std::memory_order_acq_rel);
    assert(before > 0 && "a handle is let go once");
    // Retired before or after this: the retirement looks again either way, so
    // telling it twice does no harm.
    if (before != 1 || !fRetired.load())
        return;
    std::unique_ptr<TIndexedRootFolder> owned;
    {
        std::lock_guard lock(fOwnedLock);
        owned = std::move(fOwnedRoot);
    }
    // Handed over, its owner is gone: it goes here, and there is nobody to tell.
    if (owned)
        return;
    if (fOnRetiredLetGo)
        fOnRetiredLetGo();
}

TScanTreeHandle::TScanTreeHandle(TScanTreeHoldsPtr holds) : fHolds(std::move(holds)) {
    if (!fHolds)
        return;
    assert(!fHolds->IsRetired() && "no handle of a retired tree is made");
    fHolds->Add();
}

TScanTreeHandle::TScanTreeHandle(const TScanTreeHandle& other) : fHolds(other.fHolds) {
    if (fHolds)
        fHolds->Add();
}

TScanTreeHandle& TScanTreeHandle::operator=(const TScanTreeHandle& other) {
    if (this != &other)
        *this = TScanTreeHandle(other);
    return *this;
}

TScanTreeHandle& TScanTreeHandle::operator=(TScanTreeHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        fHolds = std::move(other.fHolds);
    }
    return *this;
}

void TScanTreeHandle::Reset() {
    if (TScanTreeHoldsPtr holds = std::move(fHolds))
        holds->LetGo();
}

} // namespace bh
