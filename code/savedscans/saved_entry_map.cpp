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

void TSavedEntryMap::Clear(TArenaBlocks Blocks) {
    // The slots lie in no order of the entries' memory: ask for a few entries
    // ahead, so that their cache misses overlap.
    constexpr size_t kReadAhead = 16;
    const size_t count = fTable.SlotCount();
    for (size_t slot = 0; slot < count; ++slot) {
        if (slot + kReadAhead < count)
            if (const TIndexedFile* ahead = fTable.SlotValue(slot + kReadAhead))
                __builtin_prefetch(ahead);
        if (TIndexedFile*& entry = fTable.SlotValue(slot)) {
            if (Blocks == TArenaBlocks::LeaveToTree)
                TEntryDeleter::BeforeTreeEnds(std::exchange(entry, nullptr));
            else
                TEntryDeleter()(std::exchange(entry, nullptr));
        }
    }
    fTable.Clear();
}

TIndexedFile* TSavedEntryMap::Find(uint64_t key) const {
    const size_t slot = fTable.FindSlot(key);
    return slot == npos ? nullptr : fTable.SlotValue(slot);
}

bool TSavedEntryMap::TryInsert(const THashedKey& key, TIndexedFilePtr& entry) {
    const size_t slot = fTable.SlotForInsert(key);
    if (fTable.IsUsed(slot))
        return false;
    fTable.Fill(slot, key.Key, entry.release());
    return true;
}

void TSavedEntryMap::Put(const THashedKey& key, TIndexedFilePtr entry) {
    const size_t slot = fTable.SlotForInsert(key);
    if (fTable.IsUsed(slot)) {
        TEntryDeleter()(std::exchange(fTable.SlotValue(slot), entry.release()));
        return;
    }
    fTable.Fill(slot, key.Key, entry.release());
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
