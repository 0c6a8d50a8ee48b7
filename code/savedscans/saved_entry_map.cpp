#include "savedscans/saved_entry_map.h"

#include <utility>

namespace bh {

TSavedEntryMap::~TSavedEntryMap() {
    Clear();
}

TSavedEntryMap::TSavedEntryMap(TSavedEntryMap&& other) noexcept : fTable(std::move(other.fTable)) {}

TSavedEntryMap& TSavedEntryMap::operator=(TSavedEntryMap&& other) noexcept {
    if (this != &other) {
        Clear();
        fTable = std::move(other.fTable);
    }
    return *this;
}

void TSavedEntryMap::Clear() {
    for (size_t slot = 0; slot < fTable.SlotCount(); ++slot)
        if (TIndexedFile*& entry = fTable.SlotValue(slot))
            TEntryDeleter()(std::exchange(entry, nullptr));
    fTable.Clear();
}

TIndexedFile* TSavedEntryMap::Find(uint64_t key) const {
    const size_t slot = fTable.FindSlot(key);
    return slot == npos ? nullptr : fTable.SlotValue(slot);
}

bool TSavedEntryMap::TryInsert(uint64_t key, TIndexedFilePtr& entry) {
    const size_t slot = fTable.SlotForInsert(key);
    if (fTable.IsUsed(slot))
        return false;
    fTable.Fill(slot, key, entry.release());
    return true;
}

void TSavedEntryMap::Put(uint64_t key, TIndexedFilePtr entry) {
    const size_t slot = fTable.SlotForInsert(key);
    if (fTable.IsUsed(slot)) {
        TEntryDeleter()(std::exchange(fTable.SlotValue(slot), entry.release()));
        return;
    }
    fTable.Fill(slot, key, entry.release());
}

bool TSavedEntryMap::Erase(uint64_t key) {
    const size_t slot = fTable.FindSlot(key);
    if (slot == npos)
        return false;
    TEntryDeleter()(fTable.SlotValue(slot));
    fTable.EraseSlot(slot);
    return true;
}

} // namespace bh
