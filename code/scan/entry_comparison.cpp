/*
 * Compares a current entry with its saved counterpart, as a yes/no difference and as a signed size
 * change, and orders two entries by date. Both comparisons with a saved entry disregard the
 * allocated size of a current hard-linked file that has no allocation attributed to it, so that
 * this alone never counts as a change.
 */
#include "scan/entry_comparison.h"

#include "foundation/file_time_helpers.h"
#include "scan/indexed_folder.h"

#include <cmath>

namespace bh {

namespace {

struct TSizes {
    int64_t Logical = 0;
    int64_t Allocated = 0;
};

TSizes SizesOf(const TIndexedFile* entry) {
    // A missing entry counts as zero bytes, so one without a saved counterpart shows its whole
    // size as growth.
    if (!entry)
        return {};
    if (const TIndexedFolder* folder = entry->AsFolder())
        return {folder->GetTotalFolderSize(), folder->GetTotalAllocatedFolderSize()};
    return {entry->GetSize(), entry->GetDisplayAllocatedSize()};
}

bool CarriesNoAllocation(const TIndexedFile* entry) {
    return entry->GetIsHardLinked() && !entry->GetAllocationAttributed();
}

bool WithinOneMinute(const FILETIME& a, const FILETIME& b) {
    // The converted times count in days, so 1/1440 is one minute: 30 seconds apart gives about
    // 0.00035, within the 0.00069 allowed.
    return std::fabs(FileTimeToDateTime(a) - FileTimeToDateTime(b)) <= 1.0 / 1440.0;
}

} // namespace

bool EntryDiffersFromSaved(const TIndexedFile* current, const TIndexedFile* saved) {
    if (!current || !saved || current->IsFolder() != saved->IsFolder())
        return true;
    const bool allocationDiffers = current->GetDisplayAllocatedSize() != saved->GetDisplayAllocatedSize() &&
                                   !CarriesNoAllocation(current);
    if (current->GetSize() != saved->GetSize() || allocationDiffers)
        return true;
    const TIndexedFolder* a = current->AsFolder();
    const TIndexedFolder* b = saved->AsFolder();
    if (!a)
        return false;
    // Equal totals are not enough: a file moved from the folder into its subfolder keeps them, but
    // changes the folder's own figures.
    return a->GetTotalFolderSize() != b->GetTotalFolderSize() ||
           a->GetTotalAllocatedFolderSize() != b->GetTotalAllocatedFolderSize() ||
           a->GetTotalFileNumber() != b->GetTotalFileNumber() ||
           a->GetTotalFolderNumber() != b->GetTotalFolderNumber() ||
           a->GetThisFolderSize() != b->GetThisFolderSize() ||
           a->GetThisAllocatedSize() != b->GetThisAllocatedSize() ||
           a->GetThisFolderFileNumber() != b->GetThisFolderFileNumber() ||
           a->GetThisFolderSubfolderNumber() != b->GetThisFolderSubfolderNumber();
}

int64_t CompareEntrySizeChange(const TIndexedFile* current, const TIndexedFile* saved) {
    if (!current)
        return 0;
    const TSizes now = SizesOf(current);
    const TSizes before = SizesOf(saved);
    const int64_t logical = now.Logical - before.Logical;
    // Allocation decides only when the logical size is unchanged: 100 bytes both times, with 4096
    // then 8192 allocated, gives 4096.
    if (logical != 0 || CarriesNoAllocation(current))
        return logical;
    return now.Allocated - before.Allocated;
}

int CompareEntryDates(const TIndexedFile& a, const TIndexedFile& b) {
    if (WithinOneMinute(a.GetCreationTime(), b.GetCreationTime()) ||
        WithinOneMinute(a.GetLastWriteTime(), b.GetLastWriteTime()))
        return 0;
    const uint64_t ticksA = FileTimeTicks(a.GetLastWriteTime());
    const uint64_t ticksB = FileTimeTicks(b.GetLastWriteTime());
    return ticksA < ticksB ? -1 : (ticksA > ticksB ? 1 : 0);
}

} // namespace bh
