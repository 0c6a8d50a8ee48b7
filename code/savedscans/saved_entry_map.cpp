/*
 * Owns loaded entries through tagged addresses in a key table that itself frees nothing. Every
 * path that drops an entry must therefore free it here, before or as its slot is overwritten.
 * Ownership passes in through release() once a slot has been found.
 */
#include "savedscans/saved_entry_map.h"

#include "scan/indexed_folder.h"

#include <utility>

namespace bh {

TSavedEntryMap::~TSavedEntryMap() {
    Clear();
}

// The source's table is left empty, so its destructor frees nothing twice.
TSavedEntryMap::TSavedEntryMap(TSavedEntryMap&& other) noexcept : fTable(std::move(other.fTable)) {}

TSavedEntryMap& TSavedEntryMap::operator=(TSavedEntryMap&& other) noexcept {
    if (this != &other) {
        // The table's own assignment would drop these slots without freeing their entries.
        Clear();
        fTable = std::move(other.fTable);
    }
    return *this;
}

// The entry's alignment keeps the lowest address bit clear for the mark: 0x1000 is stored as
// 0x1001, and EntryOf masks it off again. The entry must not be null.
uintptr_t TSavedEntryMap::SlotOf(TIndexedFile* entry) {
    static_assert(alignof(TIndexedFile) > kEndsWithArena);
    return reinterpret_cast<uintptr_t>(entry) | (entry->EndsWithItsArena() ? kEndsWithArena : 0);
}

void TSavedEntryMap::Clear(TArenaBlocks blocks) {
    // The slots lie in no order of the entries' memory: ask for a few entries
    // ahead (most of those read are folders, four lines each), so that their
    // cache misses overlap.
    constexpr size_t kReadAhead = 16;
    const bool leaveToTree = blocks == TArenaBlocks::LeaveToTree;
    // With LeaveToTree a marked entry is passed over by its slot value alone, without reading its
    // memory.
    auto visited = [&](uintptr_t slot) { return slot != 0 && !(leaveToTree && (slot & kEndsWithArena)); };
    const size_t count = fTable.SlotCount();
    for (size_t slot = 0; slot < count; ++slot) {
        if (slot + kReadAhead < count)
            if (const uintptr_t ahead = fTable.SlotValue(slot + kReadAhead); visited(ahead))
                for (size_t line = 0; line < sizeof(TIndexedFolder); line += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(EntryOf(ahead)) + line);
        const uintptr_t value = std::exchange(fTable.SlotValue(slot), 0);
        if (!visited(value))
            continue;
        if (leaveToTree)
            TEntryDeleter::BeforeTreeEnds(EntryOf(value));
        else
            TEntryDeleter()(EntryOf(value));
    }
    fTable.Clear();
}

TIndexedFile* TSavedEntryMap::Find(uint64_t key) const {
    const size_t slot = fTable.FindSlot(key);
    return slot == npos ? nullptr : EntryOf(fTable.SlotValue(slot));
}

bool TSavedEntryMap::TryInsert(const THashedKey& key, TIndexedFilePtr& entry) {
    const size_t slot = fTable.SlotForInsert(key);
    // The caller's pointer is released only after this check, so a refused entry, or one whose
    // insert raised, still has its owner.
    if (fTable.IsUsed(slot))
        return false;
    fTable.Fill(slot, key.Key, SlotOf(entry.release()));
    return true;
}

void TSavedEntryMap::Put(const THashedKey& key, TIndexedFilePtr entry) {
    const size_t slot = fTable.SlotForInsert(key);
    if (fTable.IsUsed(slot)) {
        // The new entry takes the slot before the old one is freed, and the table's size stays the
        // same.
        TEntryDeleter()(EntryOf(std::exchange(fTable.SlotValue(slot), SlotOf(entry.release()))));
        return;
    }
    fTable.Fill(slot, key.Key, SlotOf(entry.release()));
}

bool TSavedEntryMap::Erase(uint64_t key) {
    const size_t slot = fTable.FindSlot(key);
    if (slot == npos)
        return false;
    // Freed first, because EraseSlot clears the slot or shifts another value into it.
    TEntryDeleter()(EntryOf(fTable.SlotValue(slot)));
    fTable.EraseSlot(slot);
    return true;
}

} // namespace bh
