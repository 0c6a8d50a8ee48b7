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
    return std::fabs(FileTimeToDateTime(a) - FileTimeToDateTime(b)) <= 1.0 / 1440.0;
}

} // namespace

bool EntryDiffersFromSaved(const TIndexedFile* Current, const TIndexedFile* Saved) {
    if (!Current || !Saved || Current->IsFolder() != Saved->IsFolder())
        return true;
    const bool allocationDiffers = Current->GetDisplayAllocatedSize() != Saved->GetDisplayAllocatedSize() &&
                                   !CarriesNoAllocation(Current);
    if (Current->GetSize() != Saved->GetSize() || allocationDiffers)
        return true;
    const TIndexedFolder* a = Current->AsFolder();
    const TIndexedFolder* b = Saved->AsFolder();
    if (!a)
        return false;
    return a->GetTotalFolderSize() != b->GetTotalFolderSize() ||
           a->GetTotalAllocatedFolderSize() != b->GetTotalAllocatedFolderSize() ||
           a->GetTotalFileNumber() != b->GetTotalFileNumber() ||
           a->GetTotalFolderNumber() != b->GetTotalFolderNumber() ||
           a->GetThisFolderSize() != b->GetThisFolderSize() ||
           a->GetThisAllocatedSize() != b->GetThisAllocatedSize() ||
           a->GetThisFolderFileNumber() != b->GetThisFolderFileNumber() ||
           a->GetThisFolderSubfolderNumber() != b->GetThisFolderSubfolderNumber();
}

int64_t CompareEntrySizeChange(const TIndexedFile* Current, const TIndexedFile* Saved) {
    if (!Current)
        return 0;
    const TSizes now = SizesOf(Current);
    const TSizes before = SizesOf(Saved);
    const int64_t logical = now.Logical - before.Logical;
    if (logical != 0 || CarriesNoAllocation(Current))
        return logical;
    return now.Allocated - before.Allocated;
}

int CompareEntryDates(const TIndexedFile& A, const TIndexedFile& B) {
    if (WithinOneMinute(A.GetCreationTime(), B.GetCreationTime()) ||
        WithinOneMinute(A.GetLastWriteTime(), B.GetLastWriteTime()))
        return 0;
    const uint64_t a = FileTimeTicks(A.GetLastWriteTime());
    const uint64_t b = FileTimeTicks(B.GetLastWriteTime());
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace bh
