/*
 * Keeps only the sizes of saved entries, in two arrays, one for files and one for folders, with a
 * key table whose values point into them. An insert appends a row and stores its reference; a find
 * turns the reference back into facts. Rows are never removed singly, so the table alone tells
 * which are current.
 */
#include "savedscans/saved_facts_map.h"

#include "platform/exceptions.h"
#include "scan/indexed_folder.h"

namespace bh {

void TSavedFactsMap::Reserve(size_t folders, size_t files) {
    fTable.Reserve(folders + files);
    fFolders.reserve(folders);
    fFiles.reserve(files);
}

void TSavedFactsMap::Clear() {
    fTable.Clear();
    fFiles = {};
    fFolders = {};
}

// Counts slots rather than fFolders, which still holds replaced and erased rows. This walks the
// whole table.
size_t TSavedFactsMap::FolderCount() const {
    size_t folders = 0;
    for (size_t slot = 0; slot < fTable.SlotCount(); ++slot)
        if (fTable.SlotValue(slot).Value & kFolder)
            ++folders;
    return folders;
}

TSavedFactsMap::TRef TSavedFactsMap::Append(const TStoredFolderFields& fields, bool isFolder) {
    const size_t count = isFolder ? fFolders.size() : fFiles.size();
    // The top bit marks a folder, so the largest reference is 0x7FFFFFFF. Replaced rows count
    // towards this limit too.
    if (count + 1 >= kFolder)
        throw EStreamError("The saved scan holds more entries than a comparison can load.");
    if (isFolder) {
        // A stored entry is never a hard link: its own allocation is the one it shows.
        fFolders.push_back({.AllocatedSize = fields.TotalAllocatedFolderSize,
                            .ThisAllocatedSize = fields.ThisAllocatedSize,
                            .EntryAllocatedSize = fields.AllocatedSize});
        // The third folder finds count 2 and gets 0x80000003, which FactsAt reads back as index 2.
        // The added 1 keeps the first file's reference from being 0, a free slot.
        return {kFolder | static_cast<uint32_t>(count + 1)};
    }
    fFiles.push_back(fields.AllocatedSize);
    return {static_cast<uint32_t>(count + 1)};
}

bool TSavedFactsMap::TryInsert(const THashedKey& key, const TStoredFolderFields& fields, bool isFolder) {
    const size_t slot = fTable.SlotForInsert(key);
    // Checked before the append, so a refused key leaves no row behind.
    if (fTable.IsUsed(slot))
        return false;
    fTable.Fill(slot, key.Key, Append(fields, isFolder));
    return true;
}

void TSavedFactsMap::Put(const THashedKey& key, const TStoredFolderFields& fields, bool isFolder) {
    const size_t slot = fTable.SlotForInsert(key);
    // Appended before the table is changed: if it raises, the key keeps its old facts.
    const TRef ref = Append(fields, isFolder);
    if (fTable.IsUsed(slot))
        fTable.SlotValue(slot) = ref;
    else
        fTable.Fill(slot, key.Key, ref);
}

bool TSavedFactsMap::Erase(uint64_t key) {
    const size_t slot = fTable.FindSlot(key);
    if (slot == npos)
        return false;
    fTable.EraseSlot(slot);
    return true;
}

TSavedEntryFacts TSavedFactsMap::FactsAt(size_t slot) const {
    // An absent key arrives here as npos and gives Found false. Any other slot must be used, since
    // a free one's reference of 0 has no row.
    if (slot == npos)
        return {};
    const uint32_t ref = fTable.SlotValue(slot).Value;
    if (ref & kFolder) {
        const TFolderSizes& folder = fFolders[(ref & ~kFolder) - 1];
        return {.Found = true,
                .IsFolder = true,
                .AllocatedSize = folder.AllocatedSize,
                .ThisAllocatedSize = folder.ThisAllocatedSize,
                .EntryAllocatedSize = folder.EntryAllocatedSize};
    }
    const int64_t allocated = fFiles[ref - 1];
    return {.Found = true, .AllocatedSize = allocated, .EntryAllocatedSize = allocated};
}

} // namespace bh
