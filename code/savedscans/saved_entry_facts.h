#pragma once
// What a saved scan holds of an entry for a comparison of sizes: all that
// the overview's comparison reads of the saved side.

#include <cstdint>

namespace bh {

class TIndexedFile;

struct TSavedEntryFacts {
    bool Found = false;
    bool IsFolder = false;
    // A folder's subtree total, a file's allocation.
    int64_t AllocatedSize = 0;
    int64_t ThisAllocatedSize = 0;  // a folder's own files
    int64_t EntryAllocatedSize = 0; // the entry's own allocation, a folder's too
    bool operator==(const TSavedEntryFacts&) const = default;
};

// The facts of a saved entry; none for null.
TSavedEntryFacts FactsOfSavedEntry(const TIndexedFile* saved);

} // namespace bh
