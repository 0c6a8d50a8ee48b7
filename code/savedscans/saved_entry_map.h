#pragma once
// The entries of a loaded saved scan by key: a saved-key table
// (saved_key_table.h) of entry pointers, 16 bytes a slot, so that a million
// entries cost about 20 bytes each beside the entries themselves. The table
// owns its entries. Readers may share it; changes are the loader's alone.

#include "savedscans/saved_key_table.h"
#include "scan/indexed_file.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace bh {

// What becomes of an arena block as the table frees its entry: handed back to
// the arena, or left for the tree to free whole, which must come right after.
enum class TArenaBlocks { HandBack, LeaveToTree };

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
    void Reserve(size_t count) { fTable.Reserve(count); }
    // Frees every entry.
    void Clear(TArenaBlocks blocks = TArenaBlocks::HandBack);
    size_t Size() const { return fTable.Size(); }

    TIndexedFile* Find(uint64_t key) const;
    // Asks the processor to load the key's first slot, so that many finds
    // wait for memory together instead of one after the other.
    void Prefetch(uint64_t key) const { fTable.Prefetch(key); }
    // The same for a loader, which hands the key hashed once to the insert.
    struct TUsed {
        bool operator()(uintptr_t entry) const { return entry != 0; }
    };
    using THashedKey = TSavedKeyTable<uintptr_t, TUsed>::THashedKey;
    THashedKey PrefetchForInsert(uint64_t key) const {
        const THashedKey hashed = fTable.HashKey(key);
        fTable.Prefetch(hashed);
        return hashed;
    }
    // The same in two halves, the keyed hash computed once: the key's home
    // slot, asked for ahead, then the find from there.
    size_t HomeOf(uint64_t key) const { return fTable.HomeOf(key); }
    void PrefetchHome(size_t home) const { fTable.PrefetchHome(home); }
    TIndexedFile* FindFrom(size_t home, uint64_t key) const {
        const size_t slot = fTable.FindSlotFrom(home, key);
        return slot == npos ? nullptr : EntryOf(fTable.SlotValue(slot));
    }
    // Takes the entry unless the key is present; then `entry` stays the
    // caller's. Raises EStreamError when the keys cannot be kept within the
    // probe bound under any secret (no data of honest origin does that).
    bool TryInsert(const THashedKey& key, TIndexedFilePtr& entry);
    bool TryInsert(uint64_t key, TIndexedFilePtr& entry) { return TryInsert(fTable.HashKey(key), entry); }
    // Takes the entry, freeing one that held the key before; raises as TryInsert.
    void Put(const THashedKey& key, TIndexedFilePtr entry);
    void Put(uint64_t key, TIndexedFilePtr entry) { Put(fTable.HashKey(key), std::move(entry)); }
    // Frees the entry of the key; false when there is none.
    bool Erase(uint64_t key);

    // Slots, for walks over every entry and for marks kept beside the table.
    size_t SlotCount() const { return fTable.SlotCount(); }
    size_t FindSlot(uint64_t key) const { return fTable.FindSlot(key); }
    TIndexedFile* SlotEntry(size_t slot) const { return EntryOf(fTable.SlotValue(slot)); }
    uint64_t SlotKey(size_t slot) const { return fTable.SlotKey(slot); }

private:
    // A slot holds the entry's address, its lowest bit set where the entry
    // ended with its arena as it went in (TIndexedFile::EndsWithItsArena), so
    // that a table cleared before its tree goes reads only the other entries.
    static constexpr uintptr_t kEndsWithArena = 1;
    static TIndexedFile* EntryOf(uintptr_t slot) {
        return reinterpret_cast<TIndexedFile*>(slot & ~kEndsWithArena);
    }
    static uintptr_t SlotOf(TIndexedFile* entry);

    TSavedKeyTable<uintptr_t, TUsed> fTable;
};

} // namespace bh
