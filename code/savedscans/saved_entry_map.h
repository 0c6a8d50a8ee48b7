#pragma once
// The entries of a loaded saved scan by key: one flat table of (key, entry)
// slots with linear probing, 16 bytes a slot at most 80 % full, so that a
// million entries cost about 20 bytes each beside the entries themselves.
// The table owns its entries. Readers may share it; changes are the
// loader's alone.

#include "scan/indexed_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class TSavedEntryMap {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    TSavedEntryMap() = default;
    ~TSavedEntryMap();
    TSavedEntryMap(TSavedEntryMap&& other) noexcept;
    TSavedEntryMap& operator=(TSavedEntryMap&& other) noexcept;
    TSavedEntryMap(const TSavedEntryMap&) = delete;
    TSavedEntryMap& operator=(const TSavedEntryMap&) = delete;

    // Room for `count` entries without growing.
    void Reserve(size_t count);
    // Frees every entry.
    void Clear();
    size_t Size() const { return fSize; }

    TIndexedFile* Find(uint64_t key) const;
    // Asks the processor to load the key's first slot, so that many finds
    // wait for memory together instead of one after the other.
    void Prefetch(uint64_t key) const;
    // Takes the entry unless the key is present; then `entry` stays the caller's.
    bool TryInsert(uint64_t key, TIndexedFilePtr& entry);
    // Takes the entry, freeing one that held the key before.
    void Put(uint64_t key, TIndexedFilePtr entry);
    // Frees the entry of the key; false when there is none.
    bool Erase(uint64_t key);

    // Slots, for walks over every entry and for marks kept beside the table.
    size_t SlotCount() const { return fSlots.size(); }
    size_t FindSlot(uint64_t key) const;
    TIndexedFile* SlotEntry(size_t slot) const { return fSlots[slot].Entry; }
    uint64_t SlotKey(size_t slot) const { return fSlots[slot].Key; }

private:
    struct TSlot {
        uint64_t Key = 0;
        TIndexedFile* Entry = nullptr; // null: free
    };

    size_t Home(uint64_t key) const;
    size_t Next(size_t slot) const { return slot + 1 == fSlots.size() ? 0 : slot + 1; }
    void Rehash(size_t slotCount);
    void GrowForOneMore();
    // Places a key known to be absent.
    void Place(uint64_t key, TIndexedFile* entry);
    // Grows when full, then gives the key's slot or the free slot it would take.
    size_t SlotForInsert(uint64_t key);

    std::vector<TSlot> fSlots;
    size_t fSize = 0;
};

} // namespace bh
