#pragma once
// What a saved scan holds for an entry of the current scan, and a table of
// it per folder for one calculation: every comparison step asks again for
// the same folders, and a lookup in the saved scan builds a path, hashes it
// and reads two places in memory far apart.

#include "savedscans/saved_entry_facts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class TIndexedFile;

using TSavedFacts = TSavedEntryFacts;

// Facts by current folder. The facts lie in one array in the order they
// were added, which is the order the walks visit the folders in again; the
// hash part holds only their positions (4 bytes a slot), so that it stays
// in the processor's cache where a table of the facts themselves would not.
// A find tries the position after the last one found first: a walk asks
// for the folders in the order they were added, so most finds read the
// array in order and never touch the hash part. One calculation's thread
// alone uses a table.
class TSavedFactsTable {
public:
    // Null when the folder was never added.
    const TSavedFacts* Find(const TIndexedFile* folder) const;
    void Add(const TIndexedFile* folder, const TSavedFacts& facts);
    void Reserve(size_t count);
    size_t Size() const { return fEntries.size(); }

private:
    struct TEntry {
        const TIndexedFile* Key = nullptr;
        TSavedFacts Facts;
    };
    static constexpr uint32_t kFree = UINT32_MAX;

    size_t Home(const TIndexedFile* key) const;
    // The slot holding the key's position, or the free slot where it would go.
    size_t SlotOf(const TIndexedFile* key) const;
    void Rehash(size_t slotCount);

    std::vector<TEntry> fEntries;
    std::vector<uint32_t> fSlots;
    // Where the next find looks first.
    mutable size_t fNext = 0;
};

} // namespace bh
