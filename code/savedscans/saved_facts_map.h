#pragma once
// The entries of a saved scan loaded for a comparison of sizes only: a
// saved-key table (saved_key_table.h) of 16-byte slots whose values index a
// file's allocation (8 bytes) or a folder's three sizes (24 bytes), so that
// a million entries cost about 30 bytes each where a loaded entry costs 80.
// Readers may share it; changes are the loader's alone.

#include "savedscans/saved_entry_facts.h"
#include "savedscans/saved_key_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

struct TStoredFolderFields;

class TSavedFactsMap {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    using THashedKey = saved_keys::THashedKey;

    // Room for that many entries of each kind without growing.
    void Reserve(size_t folders, size_t files);
    void Clear();
    size_t Size() const { return fTable.Size(); }
    // The entries of each kind in the table.
    size_t FolderCount() const;
    size_t FileCount() const { return Size() - FolderCount(); }

    THashedKey PrefetchForInsert(uint64_t key) const {
        const THashedKey hashed = fTable.HashKey(key);
        fTable.Prefetch(hashed);
        return hashed;
    }
    // Adds the facts of a stored record unless the key is present; raises
    // as TSavedKeyTable does when the keys cannot be kept within its bound.
    bool TryInsert(const THashedKey& key, const TStoredFolderFields& fields, bool isFolder);
    // The same, replacing the facts the key held.
    void Put(const THashedKey& key, const TStoredFolderFields& fields, bool isFolder);
    void Put(uint64_t key, const TStoredFolderFields& fields, bool isFolder) {
        Put(fTable.HashKey(key), fields, isFolder);
    }
    // False when the key is absent.
    bool Erase(uint64_t key);

    bool Contains(uint64_t key) const { return fTable.FindSlot(key) != npos; }
    TSavedEntryFacts Find(uint64_t key) const { return FactsAt(fTable.FindSlot(key)); }
    // A find in two halves, as TSavedEntryMap's.
    size_t HomeOf(uint64_t key) const { return fTable.HomeOf(key); }
    void PrefetchHome(size_t home) const { fTable.PrefetchHome(home); }
    TSavedEntryFacts FindFrom(size_t home, uint64_t key) const {
        return FactsAt(fTable.FindSlotFrom(home, key));
    }

private:
    // 0: a free slot; else 1 + the index in fFiles, or kFolder | 1 + the index in fFolders.
    struct TRef {
        uint32_t Value = 0;
    };
    struct TUsed {
        bool operator()(TRef ref) const { return ref.Value != 0; }
    };
    static constexpr uint32_t kFolder = 0x80000000u;
    struct TFolderSizes {
        int64_t AllocatedSize = 0;
        int64_t ThisAllocatedSize = 0;
        int64_t EntryAllocatedSize = 0;
    };

    TRef Append(const TStoredFolderFields& fields, bool isFolder);
    TSavedEntryFacts FactsAt(size_t slot) const;

    TSavedKeyTable<TRef, TUsed> fTable;
    // A replaced or erased entry's facts stay behind: a delta changes few.
    std::vector<int64_t> fFiles;
    std::vector<TFolderSizes> fFolders;
};

} // namespace bh
