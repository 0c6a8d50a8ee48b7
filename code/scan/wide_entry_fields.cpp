/*
 * Keeps allocated sizes and attributes in one map keyed by the entry's address, under a mutex. A
 * value not stored reads as 0. The count is rewritten after each change, while the lock is held,
 * so that Forget can leave early on an empty table without locking.
 */
#include "scan/wide_entry_fields.h"

namespace bh {

void TWideEntryFields::SetAllocatedSize(const TIndexedFile* entry, int64_t value) {
    std::lock_guard lock(fLock);
    // Indexing creates a missing record with both fields 0, so setting one field leaves the other
    // as it was.
    fValues[entry].AllocatedSize = value;
    fCount.store(fValues.size(), std::memory_order_relaxed);
}

void TWideEntryFields::SetAttributes(const TIndexedFile* entry, uint32_t value) {
    std::lock_guard lock(fLock);
    fValues[entry].Attributes = value;
    fCount.store(fValues.size(), std::memory_order_relaxed);
}

int64_t TWideEntryFields::GetAllocatedSize(const TIndexedFile* entry) const {
    std::lock_guard lock(fLock);
    auto it = fValues.find(entry);
    return it == fValues.end() ? 0 : it->second.AllocatedSize;
}

uint32_t TWideEntryFields::GetAttributes(const TIndexedFile* entry) const {
    std::lock_guard lock(fLock);
    auto it = fValues.find(entry);
    return it == fValues.end() ? 0 : it->second.Attributes;
}

void TWideEntryFields::Forget(const TIndexedFile* entry) {
    if (fCount.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(fLock);
    fValues.erase(entry);
    fCount.store(fValues.size(), std::memory_order_relaxed);
}

TWideEntryFields& TWideEntryFields::OfTreelessEntries() {
    static TWideEntryFields table;
    return table;
}

} // namespace bh
