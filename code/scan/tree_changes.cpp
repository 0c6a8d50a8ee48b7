// Changes of a built tree that follow the disk: new, deleted, modified and
// renamed entries, re-read files and re-listed folders. Each runs inside a
// mutation of the root's epoch gate and moves every size difference into the
// folder's sums and all its ancestors' totals.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/listing_pool.h"
#include "scan/path_compare.h"

#include <algorithm>

namespace bh {

namespace {

void LogRename(const char* text, const std::string& oldPath, const std::string& newPath) {
    LogDiagnostic("TIndexedFolder.RenameChild",
                  std::string(text) + " OldPath=\"" + oldPath + "\"; NewPath=\"" + newPath + "\"");
}

} // namespace

// Accepts a full path or a bare name, as only the last part is looked up. It opens no mutation of
// its own; the caller must hold one, as DeleteChild does.
TIndexedFilePtr TIndexedFolder::RemoveChild(const std::string& fileName, bool physicalLinkDeleted) {
    TChildMatch match;
    {
        std::lock_guard lock(fLock);
        match = FindChildMatch(ExtractFileName(fileName), false, nullptr);
    }
    if (!match.Entry)
        return nullptr;
    return RemoveMatchedChild(match, physicalLinkDeleted);
}

// Removes by identity instead of name, for callers that already hold the entry; it must be a child
// of this folder.
TIndexedFilePtr TIndexedFolder::RemoveChildEntry(TIndexedFile* entry, bool physicalLinkDeleted) {
    TChildMatch match;
    {
        std::lock_guard lock(fLock);
        match.Position = PositionOf(entry);
        match.Entry = entry;
    }
    return RemoveMatchedChild(match, physicalLinkDeleted);
}

// Takes the entry out of the lists, the sums, the compressed counts and the hard-link records,
// then hands its ownership to the caller. The entry stays alive throughout, since its sizes are
// still read after it is unlinked.
TIndexedFilePtr TIndexedFolder::RemoveMatchedChild(TChildMatch match, bool physicalLinkDeleted) {
    TIndexedRootFolder* root = GetRootFolder();
    TIndexedFile* entry = match.Entry;
    auto unlink = [&] {
        std::lock_guard lock(fLock);
        // The callers that look the entry up under fLock may have released it since, so the
        // position can be stale. It is used only if the same entry still stands there; otherwise
        // the position is found again. RenameChild arrives here with fLock held, so the lock must
        // allow the same thread in twice.
        const bool stillThere =
            match.Position.Index < (match.Position.IsFolder ? fFolders.Count() : fFiles.Count()) &&
            ChildAt(match.Position) == entry;
        UnlinkChild(stillThere ? match.Position : PositionOf(entry));
    };
    if (!entry->IsFolder()) {
        unlink();
        // The 1 takes the file out of the file count as well; a reload passes 0 there because the
        // file stays.
        MoveChildSums(entry->GetSize(), entry->GetAllocatedSize(), entry->GetPotentialReclaimableSize(), 1,
                      -1);
        if (entry->GetIsCompressed())
            DecrementCompressedChain(this, 1);
        if (root)
            root->UnregisterHardLink(entry, physicalLinkDeleted);
        return TIndexedFilePtr(entry);
    }
    auto* folder = static_cast<TIndexedFolder*>(entry);
    if (root)
        root->UnregisterHardLinks(folder, physicalLinkDeleted);
    unlink();
    // A folder takes its whole subtree with it, so its totals are subtracted from this folder and
    // the ancestors.
    AdjustTotalFolderSize(this, -folder->GetTotalFolderSize());
    AdjustTotalAllocatedFolderSize(this, -folder->GetTotalAllocatedFolderSize());
    AdjustTotalReclaimableFolderSize(this, -folder->GetPotentialReclaimableSize());
    AdjustTotalFileNumber(this, -folder->GetTotalFileNumber());
    // The folder's own total leaves out the folder itself, hence the 1: one with 3 folders below
    // it takes 4 away.
    AdjustTotalFolderNumber(this, -(folder->GetTotalFolderNumber() + 1));
    DecrementCompressedChain(this, folder->GetTotalCompressedNumber() +
                                       (HasOwnCompressedState(folder->GetAttributes()) ? 1 : 0));
    return TIndexedFilePtr(folder);
}

void TIndexedFolder::DeleteChild(const std::string& fileName) {
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(GetRootFolder()));
    RemoveChild(fileName, true);
}

TIndexedFile* TIndexedFolder::AddNewChild(const std::string& fileName) {
    TFindData findData;
    // The disk is read before the mutation begins, so a path that cannot be read leaves the tree
    // untouched.
    if (!ReadFindData(fileName, findData))
        return nullptr;
    TIndexedRootFolder* root = GetRootFolder();
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    TIndexedFile* added = AddChild(findData, -1);
    if (added && added->IsFolder() && root) {
        // Listed on a task or on this thread; nobody waits for it here.
        root->BeginFolderInit();
        try {
            root->ProcessSubfolder(added->AsFolder());
        } catch (...) {
            root->EndFolderInit(); // the folder was not taken
            throw;
        }
    }
    return added;
}

// Takes over the entry. With a list the caller decides when it is freed; without one it is freed
// here, and no pointer to it may be used afterwards.
void TIndexedFolder::RetireChild(TIndexedFile* entry, std::vector<TIndexedFilePtr>* retiredEntries) {
    if (retiredEntries)
        retiredEntries->emplace_back(entry);
    else
        TEntryDeleter()(entry);
}

// Gives null both when the path cannot be read and when this folder holds no entry of that name;
// the tree is unchanged in either case.
TIndexedFile* TIndexedFolder::ResetChild(const std::string& fileName, bool /*Recursive*/) {
    TFindData findData;
    if (!ReadFindData(fileName, findData))
        return nullptr;
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(GetRootFolder()));
    TIndexedFile* entry = FindChild(findData.cFileName);
    if (!entry)
        return nullptr;
    if (entry->IsFolder()) {
        // A folder keeps its sizes; only its name, attributes and times change.
        entry->Reload(&findData, -1, findData.AllocationSize);
        return entry;
    }
    ReloadChildFile(entry, findData);
    return entry;
}

// The old sizes are taken out before Reload overwrites them and the new ones are added after it: a
// file that grew from 100 to 150 bytes moves the sums by -100 and +150, so by 50. The caller must
// hold the mutation.
void TIndexedFolder::ReloadChildFile(TIndexedFile* entry, const TFindData& findData) {
    const bool wasCompressed = entry->GetIsCompressed();
    MoveChildSums(entry->GetSize(), entry->GetAllocatedSize(), entry->GetPotentialReclaimableSize(), 0, -1);
    entry->Reload(&findData, -1, findData.AllocationSize);
    const bool isCompressed = entry->GetIsCompressed();
    if (isCompressed && !wasCompressed)
        MarkCompressedChain(this);
    else if (!isCompressed && wasCompressed)
        DecrementCompressedChain(this, 1);
    MoveChildSums(entry->GetSize(), entry->GetAllocatedSize(), entry->GetPotentialReclaimableSize(), 0, +1);
}

// Returns false only when no entry has the old name. True with a null renamedEntry means that the
// filter refused the new name and the file left the tree.
bool TIndexedFolder::RenameChild(const std::string& oldFileName, const std::string& newFileName,
                                 TIndexedFile*& renamedEntry, std::vector<TIndexedFilePtr>* retiredEntries) {
    renamedEntry = nullptr;
    TFindData findData;
    const bool exists = ReadFindData(newFileName, findData);
    const std::string oldName = ExtractFileName(oldFileName);
    const std::string newName = exists ? findData.cFileName : ExtractFileName(newFileName);
    TIndexedRootFolder* root = GetRootFolder();
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    std::lock_guard lock(fLock);

    TIndexedFile* entry = FindChildMatch(oldName, false, nullptr).Entry;
    if (!entry)
        return false;
    renamedEntry = entry;
    // The renamed entry is passed along so that it is not taken for its own replacement, as when
    // only the case of a name changes under a rule that ignores case.
    if (TChildMatch replaced = FindChildMatch(newName, false, entry); replaced.Entry) {
        LogRename("Removing the replaced destination model entry before rename.", oldFileName, newFileName);
        RetireChild(RemoveMatchedChild(replaced, true).release(), retiredEntries);
    }

    // The name index follows the entry's name: out under the old, in under the new.
    const TChildPosition position = PositionOf(entry);
    // The position was taken only after the replaced entry had left, since that removal may shift
    // the lists. The same position serves for indexing again below, as nothing in between moves
    // the entry.
    UnindexChild(position);
    entry->SetFullPath(JoinEntryPath(GetFullPath(), newName));
    if (root)
        root->RenameHardLinkPaths(entry, oldFileName, newFileName);
    // The paths of everything below were built with the old name.
    if (entry->IsFolder())
        InvalidateDescendantFullPaths(static_cast<TIndexedFolder*>(entry));
    ReindexChild(position);

    // With renames a to b to c in quick succession, b may be gone when the first is handled. The
    // entry still takes the name b, so that the second rename finds it; its sizes, attributes and
    // times stay as they were.
    if (!exists) {
        LogRename("Applied path-only rename for a vanished intermediate destination.", oldFileName,
                  newFileName);
        return true;
    }
    if (entry->IsFolder()) {
        entry->Reload(&findData, -1, findData.AllocationSize); // sizes stay
        return true;
    }
    const bool wasCompressed = entry->GetIsCompressed();
    // The old sizes must go before Reload replaces them. They are added back only if the filter,
    // which judges the reloaded entry, keeps the file.
    MoveChildSums(entry->GetSize(), entry->GetAllocatedSize(), entry->GetPotentialReclaimableSize(), 0, -1);
    entry->Reload(&findData, -1, findData.AllocationSize);
    if (!root || root->IncludeByFilter(*entry)) {
        MoveChildSums(entry->GetSize(), entry->GetAllocatedSize(), entry->GetPotentialReclaimableSize(), 0,
                      +1);
        const bool isCompressed = entry->GetIsCompressed();
        if (isCompressed && !wasCompressed)
            MarkCompressedChain(this);
        else if (!isCompressed && wasCompressed)
            DecrementCompressedChain(this, 1);
        return true;
    }
    // The filter refuses the new name: the file leaves the tree.
    UnlinkChild(PositionOf(entry));
    // The chain still counts the state from before the reload, so the old flag decides here, not
    // the new one.
    if (wasCompressed)
        DecrementCompressedChain(this, 1);
    // The sizes were already taken out above with a count of 0; only the file itself is left to
    // subtract.
    AdjustTotalFileNumber(this, -1);
    if (root)
        root->UnregisterHardLink(entry, false);
    RetireChild(entry, retiredEntries);
    // RetireChild may have freed the entry, so the caller must not get the pointer.
    renamedEntry = nullptr;
    return true;
}

// Takes all that lies below this folder out of its own and its ancestors' totals and marks it as
// not listed. The children themselves stay: callers unregister their hard links before this call
// and free them after it.
void TIndexedFolder::ClearForRefresh() {
    // The folder's own allocation remains counted, as the folder still exists: with a total of
    // 14096 and 4096 of its own, 10000 is taken away and 4096 stays.
    const int64_t own = GetAllocatedSize();
    AdjustTotalFolderSize(this, -GetTotalFolderSize());
    AdjustTotalAllocatedFolderSize(this, -(GetTotalAllocatedFolderSize() - own));
    AdjustTotalReclaimableFolderSize(this, -(GetPotentialReclaimableSize() - own));
    AdjustTotalFileNumber(this, -GetTotalFileNumber());
    AdjustTotalFolderNumber(this, -GetTotalFolderNumber());
    DecrementCompressedChain(this, GetTotalCompressedNumber());
    SetSize(0);
    fThisFolderSize.store(0, std::memory_order_relaxed);
    fThisAllocatedSize.store(0, std::memory_order_relaxed);
    fThisReclaimableSize.store(0, std::memory_order_relaxed);
    // -1 means that no count of direct children is recorded.
    fThisFolderFileNumber.store(-1, std::memory_order_relaxed);
    fThisFolderSubfolderNumber.store(-1, std::memory_order_relaxed);
    // With these flags cleared, a following CheckInitialize can list the folder anew; a rejection
    // noted by an earlier listing does not carry over.
    SetIsInitialized(false);
    SetFlag(kInitializeCalled, false);
    SetFlag(kTraversalRejected, false);
}

void TIndexedFolder::ClearContents() {
    TIndexedRootFolder* root = GetRootFolder();
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    // Read before ClearForRefresh overwrites them with -1 and put back after it: a folder of 12
    // files goes on showing 12 direct files, while its total file number is 0.
    const int64_t shownFiles = GetThisFolderFileNumber();
    const int64_t shownFolders = GetThisFolderSubfolderNumber();
    if (root)
        root->UnregisterHardLinks(this, true);
    ClearForRefresh();
    // Still listed: only the content went.
    SetIsInitialized(true);
    SetFlag(kInitializeCalled, true);
    fThisFolderFileNumber.store(shownFiles, std::memory_order_relaxed);
    fThisFolderSubfolderNumber.store(shownFolders, std::memory_order_relaxed);
    std::lock_guard lock(fLock);
    FreeChildren(true);
}

// Empties the folder and lists it and everything below it again, all within one mutation. The
// order matters: hard links are unregistered while their entries still exist, the old totals leave
// the ancestors before the new listing adds its own, and the old children are freed before new
// ones arrive.
void TIndexedFolder::Refresh() {
    TIndexedRootFolder* root = GetRootFolder();
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    if (root)
        root->UnregisterHardLinks(this, false);
    ClearForRefresh();
    if (root != this) {
        TFindData findData;
        // If the folder can no longer be read, it keeps its old attributes and times.
        if (ReadFindData(GetFullPath(), findData))
            Reload(&findData, -1, -1);
    }
    {
        std::lock_guard lock(fLock);
        FreeChildren(true);
    }
    if (!root)
        return;
    if (root == this) {
        root->CheckInitialize();
    } else {
        // Declared before the listing starts, so the pool outlives both waits below, the one after
        // an exception included.
        const TListingPoolScope listingPool;
        root->ResetInitDone();
        root->BeginFolderInit();
        try {
            CheckInitialize();
        } catch (...) {
            root->WaitToComplete(); // its subfolders still run
            throw;
        }
        root->WaitToComplete();
    }
    // Hard links are settled only once every subfolder has been listed, since links to one file
    // may lie in different folders.
    root->RefreshHardLinkPaths(this);
    root->SettleHardLinkAttribution();
}

void TIndexedRootFolder::ResetChildren(const std::vector<std::string>& filesOrFolders) {
    TTreeMutation mutation(&fTreeEpoch);
    std::vector<std::string> paths = filesOrFolders;
    std::sort(paths.begin(), paths.end(), [this](const std::string& a, const std::string& b) {
        return CompareNames(a, b, fComparison) < 0;
    });
    const std::string rootPath = GetFullPath();
    // Without the trailing separator a root "/" and a root "/data" are cut alike: "/a" and
    // "/data/a" both leave "/a", from which the leading "/" is then dropped.
    const std::string_view base = WithoutTrailingSeparator(rootPath);
    for (const std::string& path : paths) {
        if (path.compare(0, rootPath.size(), rootPath) != 0)
            continue;
        std::string_view rel = std::string_view(path).substr(base.size());
        if (!rel.empty() && rel.front() == '/')
            rel.remove_prefix(1);
        TIndexedFolder* current = this;
        size_t start = 0;
        while (start <= rel.size()) {
            // The last name has no "/" after it, so min cuts it at the end of rel; start then
            // passes rel.size() and the loop ends. "a/b.txt" gives "a", then "b.txt".
            const size_t end = std::min(rel.find('/', start), rel.size());
            TIndexedFile* child = current->FindChild(rel.substr(start, end - start));
            start = end + 1;
            if (!child)
                continue;
            // A file has nothing below it, so the walk stops there; folders on the way are only
            // passed through.
            if (!child->IsFolder()) {
                child->Reset();
                break;
            }
            current = static_cast<TIndexedFolder*>(child);
        }
    }
}

} // namespace bh
