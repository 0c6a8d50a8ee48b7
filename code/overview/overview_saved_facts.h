#pragma once
// What a saved scan holds for an entry of the current scan, and a table of
// it per folder for one calculation: every comparison step asks again for
// the same folders, and a lookup in the saved scan builds a path, hashes it
// and reads two places in memory far apart.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class TIndexedFile;

struct TSavedFacts {
    bool Found = false;
    bool IsFolder = false;
    // A folder's subtree total, a file's allocation.
    int64_t AllocatedSize = 0;
    int64_t ThisAllocatedSize = 0;  // a folder's own files
    int64_t EntryAllocatedSize = 0; // the entry's own allocation, a folder's too
};

// The facts of a saved entry; none for null.
TSavedFacts FactsOfSavedEntry(const TIndexedFile* saved);

// Facts by current folder: open addressing over a flat array, grown at
// three quarters full; a few megabytes for a large scan.
class TSavedFactsTable {
public:
    // Null when the folder was never added.
    const TSavedFacts* Find(const TIndexedFile* folder) const;
    void Add(const TIndexedFile* folder, const TSavedFacts& facts);
    void Reserve(size_t count);
    size_t Size() const { return fSize; }

private:
    struct TSlot {
        const TIndexedFile* Key = nullptr;
        TSavedFacts Facts;
    };
    size_t Home(const TIndexedFile* key) const;
    void Rehash(size_t slotCount);

    std::vector<TSlot> fSlots;
    size_t fSize = 0;
};

} // namespace bh
