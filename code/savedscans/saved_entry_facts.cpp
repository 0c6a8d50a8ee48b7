/*
 * Picks out of a loaded entry the sizes a comparison needs, with Found telling an absent entry
 * from one of size 0.
 */
#include "savedscans/saved_entry_facts.h"

#include "scan/indexed_folder.h"

namespace bh {

TSavedEntryFacts FactsOfSavedEntry(const TIndexedFile* saved) {
    if (!saved)
        return {};
    if (const TIndexedFolder* folder = saved->AsFolder())
        return {.Found = true,
                .IsFolder = true,
                .AllocatedSize = folder->GetTotalAllocatedFolderSize(),
                .ThisAllocatedSize = folder->GetThisAllocatedSize(),
                .EntryAllocatedSize = folder->GetDisplayAllocatedSize()};
    // A file shows one size in both fields, and its ThisAllocatedSize stays 0.
    return {.Found = true,
            .AllocatedSize = saved->GetDisplayAllocatedSize(),
            .EntryAllocatedSize = saved->GetDisplayAllocatedSize()};
}

} // namespace bh
