#pragma once
// The entries of a loaded saved scan by key: one flat table of (key, entry)
// slots with linear probing, 16 bytes a slot at most 80 % full, so that a
// million entries cost about 20 bytes each beside the entries themselves.
// The keys come from the file, so whoever wrote it chose them: a key's home
// slot is a keyed hash whose secret the process draws at random, and no
// entry lies further than a bound from its home (a table that would need it
// is hashed again under a new secret), so no choice of keys makes lookups
// slow. The table owns its entries. Readers may share it; changes are the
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
    // Takes the entry unless the key is present; then `entry` stays the
    // caller's. Raises EStreamError when the keys cannot be kept within the
    // probe bound under any secret (no data of honest origin does that).
    bool TryInsert(uint64_t key, TIndexedFilePtr& entry);
    // Takes the entry, freeing one that held the key before; raises as TryInsert.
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
    size_t Distance(size_t from, size_t to) const {
        return to >= from ? to - from : to + fSlots.size() - from;
    }
    // Rebuilds the table with `slotCount` slots (under a new secret when
    // asked), then under new secrets as long as an entry would lie beyond the bound.
    void Rehash(size_t slotCount, bool newSecret);
    void SetSecret(const uint64_t (&secret)[2]);
    void GrowForOneMore();
    // Places a key known to be absent; false when its slot lies beyond the bound.
    bool Place(uint64_t key, TIndexedFile* entry);
    // Grows when full, then gives the key's slot or the free slot it would
    // take, hashing again under a new secret while that lies beyond the bound.
    size_t SlotForInsert(uint64_t key);

    std::vector<TSlot> fSlots;
    size_t fSize = 0;
    uint64_t fSecret[2] = {};
    // No entry lies further from its home slot than this.
    size_t fLongestDistance = 0;
};

} // namespace bh
