/*
 * Applies removals to a scan tree in memory, leaving the totals to the folder's own methods and
 * correcting here only a count that they left unchanged.
 */
#include "main/scanned_tree_edits.h"

#include "scan/indexed_root_folder.h"

namespace bh {

void ClearScannedFolderContents(TIndexedFolder* folder) {
    if (folder)
        folder->ClearContents();
}

void RemoveScannedChild(TIndexedFolder* folder, TIndexedFile* child) {
    if (!folder || !child)
        return;
    // Lives to the end of the function, so the removal and the count correction fall within one
    // mutation.
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(folder->GetRootFolder()));
    // Read now, because the child is freed by the removal.
    const bool isFolder = child->IsFolder();
    const int64_t before =
        isFolder ? folder->GetThisFolderSubfolderNumber() : folder->GetThisFolderFileNumber();
    folder->RemoveChildEntry(child, true);
    // A count read from the list fell with it; a stored one falls here.
    const int64_t after =
        isFolder ? folder->GetThisFolderSubfolderNumber() : folder->GetThisFolderFileNumber();
    // With 5 before and 5 after, 4 is stored; with 5 before and 4 after, nothing is left to do.
    if (after == before && before > 0) {
        if (isFolder)
            folder->SetThisFolderSubfolderNumber(before - 1);
        else
            folder->SetThisFolderFileNumber(before - 1);
    }
}

void SubtractCompressedFolderCount(TIndexedFolder* folder, int64_t count) {
    DecrementCompressedChain(folder, count);
}

} // namespace bh
