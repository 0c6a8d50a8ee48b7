#include "main/scanned_tree_edits.h"

#include "scan/indexed_root_folder.h"

namespace bh {

void ClearScannedFolderContents(TIndexedFolder* Folder) {
    if (Folder)
        Folder->ClearContents();
}

void RemoveScannedChild(TIndexedFolder* Folder, TIndexedFile* Child) {
    if (!Folder || !Child)
        return;
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(Folder->GetRootFolder()));
    const bool isFolder = Child->IsFolder();
    const int64_t before =
        isFolder ? Folder->GetThisFolderSubfolderNumber() : Folder->GetThisFolderFileNumber();
    Folder->RemoveChildEntry(Child, true);
    // A count read from the list fell with it; a stored one falls here.
    const int64_t after =
        isFolder ? Folder->GetThisFolderSubfolderNumber() : Folder->GetThisFolderFileNumber();
    if (after == before && before > 0) {
        if (isFolder)
            Folder->SetThisFolderSubfolderNumber(before - 1);
        else
            Folder->SetThisFolderFileNumber(before - 1);
    }
}

void SubtractCompressedFolderCount(TIndexedFolder* Folder, int64_t Count) {
    DecrementCompressedChain(Folder, Count);
}

} // namespace bh
