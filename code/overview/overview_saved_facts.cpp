#include "overview/overview_saved_facts.h"

#include "scan/indexed_folder.h"

#include <bit>

namespace bh {

TSavedFacts FactsOfSavedEntry(const TIndexedFile* saved) {
    if (!saved)
        return {};
    if (const TIndexedFolder* folder = saved->AsFolder())
        return {.Found = true,
                .IsFolder = true,
                .AllocatedSize = folder->GetTotalAllocatedFolderSize(),
                .ThisAllocatedSize = folder->GetThisAllocatedSize(),
                .EntryAllocatedSize = folder->GetDisplayAllocatedSize()};
    return {.Found = true,
            .AllocatedSize = saved->GetDisplayAllocatedSize(),
            .EntryAllocatedSize = saved->GetDisplayAllocatedSize()};
}

size_t TSavedFactsTable::Home(const TIndexedFile* key) const {
    const uint64_t mixed = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> (64 - std::countr_zero(fSlots.size())));
}

const TSavedFacts* TSavedFactsTable::Find(const TIndexedFile* folder) const {
    if (fSlots.empty())
        return nullptr;
    for (size_t slot = Home(folder);; slot = (slot + 1) & (fSlots.size() - 1)) {
        if (fSlots[slot].Key == folder)
            return &fSlots[slot].Facts;
        if (!fSlots[slot].Key)
            return nullptr;
    }
}

void TSavedFactsTable::Add(const TIndexedFile* folder, const TSavedFacts& facts) {
    if ((fSize + 1) * 4 > fSlots.size() * 3)
        Rehash(fSlots.empty() ? 64 : fSlots.size() * 2);
    size_t slot = Home(folder);
    while (fSlots[slot].Key && fSlots[slot].Key != folder)
        slot = (slot + 1) & (fSlots.size() - 1);
    if (!fSlots[slot].Key)
        ++fSize;
    fSlots[slot] = {folder, facts};
}

void TSavedFactsTable::Reserve(size_t count) {
    size_t slots = 64;
    while (slots * 3 < count * 4)
        slots *= 2;
    if (slots > fSlots.size())
        Rehash(slots);
}

void TSavedFactsTable::Rehash(size_t slotCount) {
    std::vector<TSlot> old = std::move(fSlots);
    fSlots.assign(slotCount, {});
    fSize = 0;
    for (const TSlot& slot : old)
        if (slot.Key)
            Add(slot.Key, slot.Facts);
}

} // namespace bh
