// A folder's own entries read again from disk in one listing: what a folder
// opened in the tree gained and lost while nobody watched it, without
// reading again what lies below the subfolders it keeps. The edits are those
// the watchers of open folders make, each moving its sizes into the folder's
// sums and its ancestors' totals.

#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/find_data.h"
#include "platform/safe_directory_path_pin.h"
#include "scan/indexed_root_folder.h"
#include "scan/listing_pool.h"
#include "scan/mount_points_below.h"

#include <cassert>
#include <unordered_set>

namespace bh {

namespace {

// Whether a listed file differs from the entry the tree holds for it.
bool FileChanged(const TIndexedFile& entry, const TFindData& listed) {
    return entry.GetSize() != listed.FileSize() || entry.GetAttributes() != listed.dwFileAttributes ||
           FileTimeTicks(entry.GetLastWriteTime()) != FileTimeTicks(listed.ftLastWriteTime);
}

} // namespace

void TIndexedFolder::RefreshOwnEntries() {
    TIndexedRootFolder* root = GetRootFolder();
    assert(root && "only a folder of a tree is read again");
    const bool isRoot = root == this;
    const std::string path = GetFullPath();
    // The folder's times before its listing: a change made during it still
    // differs from them afterwards.
    TFindData before;
    DWORD error = ERROR_SUCCESS;
    if (!isRoot && !ReadFindData(path, before, &error))
        RaiseOSError(error, path);
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    if (!TSafeDirectoryPathPin::TryCreate(path, pin, isReparsePoint, error,
                                          RecordedIdentityOf(root->GetRootIdentity())))
        RaiseOSError(isReparsePoint ? ERROR_CANT_RESOLVE_FILENAME : error, path);
    TDirectoryEnumerator enumerator;
    // A mount point it holds that does not answer in time stays as the tree holds it.
    const TMountPointsBelow mounts = TMountPointsBelow::Read(path);
    // A listing that broke off would take out what it did not reach.
    if (DWORD listError =
            enumerator.List(pin->GetHandle(), TListingDetail::Status, pin->GetStatus(), mounts.In(path)))
        RaiseOSError(listError, path);
    // As the scan, no other file system is entered.
    const TFileStatus& folder = enumerator.Folder();
    const uint64_t expectedDevice = root->fVolumeDevice;
    if (!isRoot && (folder.IsMountRoot || (expectedDevice != 0 && folder.Device != expectedDevice)))
        return;

    // New folders are listed on threads of this refresh; it ends once they have.
    const TListingPoolScope listingPool;
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    root->ResetInitDone();
    root->BeginFolderInit();
    bool complete = false;
    try {
        complete = TakeListedEntries(enumerator.Entries());
    } catch (...) {
        root->EndFolderInit();
        root->WaitToComplete();
        throw;
    }
    root->EndFolderInit();
    root->WaitToComplete();
    root->SettleHardLinkAttribution();
    if (!complete)
        return;
    // The lists hold the folder's children now.
    SetThisFolderFileNumber(-1);
    SetThisFolderSubfolderNumber(-1);
    if (!isRoot) {
        before.cFileName = std::string(GetName());
        Reload(&before, -1, before.AllocationSize);
    }
}

bool TIndexedFolder::TakeListedEntries(std::span<const TDirectoryEntry> entries) {
    TIndexedRootFolder* root = fRootFolder;
    const uint32_t serial = root->GetVolumeSerialNumber();
    std::unordered_set<const TIndexedFile*> listed;
    listed.reserve(entries.size());
    TFindData findData;
    for (const TDirectoryEntry& entry : entries) {
        if (root->GetCancelled())
            return false;
        const TFileStatus& status = entry.Status;
        FillFindData(findData, entry.Name, status);
        const bool isFolder = status.Kind == fkDirectory;
        if (TIndexedFile* existing = FindChild(entry.Name)) {
            // An entry whose status could not be read stays as the tree holds it.
            const bool statusRead = entry.StatError == ERROR_SUCCESS;
            if (!statusRead || existing->IsFolder() == isFolder) {
                listed.insert(existing);
                if (statusRead && !isFolder && FileChanged(*existing, findData))
                    ReloadChildFile(existing, findData);
                continue;
            }
            // A file that is a folder now, or the other way round.
            RemoveChildEntry(existing, true);
        }
        TIndexedFile* added = AddChildEntry(findData, ListedInsertion(status, findData, serial));
        if (!added)
            continue;
        listed.insert(added);
        if (!added->IsFolder())
            continue;
        auto* subfolder = static_cast<TIndexedFolder*>(added);
        // The root of another file system stays in the tree, empty.
        if (entry.IsMountPoint)
            subfolder->SetFlag(kTraversalRejected, true);
        else if (root->CountsFolderBlocks())
            subfolder->SetOwnAllocatedSize(findData.AllocationSize);
        root->BeginFolderInit();
        root->ProcessSubfolder(subfolder);
    }
    // What the listing no longer holds leaves the tree.
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    GetChildrenSnapshot(files, folders);
    for (TIndexedFile* file : files)
        if (!listed.contains(file))
            RemoveChildEntry(file, true);
    for (TIndexedFolder* subfolder : folders)
        if (!listed.contains(subfolder))
            RemoveChildEntry(subfolder, true);
    return true;
}

} // namespace bh
