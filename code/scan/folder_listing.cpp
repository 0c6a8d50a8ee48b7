// The listing of one folder by enumeration: the folder is pinned (from its
// parent's pinned folder when the parent hands one on, else by its path),
// listed with getdents64 and statx, and every entry becomes a child. The
// subfolders found are counted as pending and handed on to the root's
// builder; the folder's own count ends last, whatever failed on the way.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/cpu_usage.h"
#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/find_data.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "scan/read_wait_watch.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>
#include <xxhash.h>

namespace bh {

namespace {

constexpr const char* kNotPinnedMessage = "Directory changed or could not be pinned safely before traversal.";

// Whether a folder that could not be pinned changed since its parent was
// listed: it went, became a file or a symbolic link, or is another folder
// now. Any other failure is the system's to explain ("Permission denied").
bool FolderChanged(DWORD error) {
    return error == ERROR_RETRY || error == ERROR_DIRECTORY || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME;
}

std::string PinFailureText(DWORD error) {
    return FolderChanged(error) ? kNotPinnedMessage : SysErrorMessage(error);
}

// Whether a listing of this thread counts as a blocking wait of the pool.
thread_local TReadWaitWatch tReadWaits;

// One enumerator per thread keeps its buffers from folder to folder. A
// listing inserts all its entries before it hands anything on, so no other
// listing runs on the thread while the entries are in use.
TDirectoryEnumerator& ThreadEnumerator() {
    thread_local TDirectoryEnumerator enumerator;
    return enumerator;
}

// Holds a listing's mutation of the tree, and ends the folder's pending
// count before the mutation on every path.
class TListingScope {
public:
    explicit TListingScope(TIndexedRootFolder* root) : fRoot(root) {
        try {
            fRoot->GetTreeEpoch().BeginMutation();
        } catch (...) {
            fRoot->EndFolderInit();
            throw;
        }
    }
    ~TListingScope() {
        fRoot->EndFolderInit();
        fRoot->GetTreeEpoch().EndMutation();
    }
    TListingScope(const TListingScope&) = delete;
    TListingScope& operator=(const TListingScope&) = delete;

private:
    TIndexedRootFolder* fRoot;
};

DWORD ErrorCodeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EOSError& e) {
        return e.ErrorCode();
    } catch (const EInOutError& e) {
        return e.ErrorCode();
    } catch (...) {
        return ERROR_SUCCESS;
    }
}

// A listing that raised: logged and recorded as a failed folder, so that the
// folder shows as incomplete; never raises.
void ReportListingFailure(TIndexedFolder* folder, const std::exception_ptr& failure) noexcept {
    try {
        const std::string path = folder->GetFullPath();
        const std::string description = DescribeException(failure);
        LogDiagnostic("TIndexedFolder.CheckInitialize",
                      "Folder listing failed. Path=\"" + path + "\"; Error=\"" + description + "\"");
        folder->GetRootFolder()->AddFailedFolder(path, static_cast<int32_t>(ErrorCodeOf(failure)),
                                                 description, folder->GetWin32ActionsSafe());
    } catch (const std::exception&) {
        // Reporting is best effort: the folder stays incomplete whatever failed here.
    }
}

// The largest listing whose names are told apart by their hashes.
constexpr size_t kMaxHashedListing = 1024;

// Whether no two names of a listing are the same, told by their hashes in a
// table at most half full: a repeated hash, however rare, answers no. A name
// met twice in one listing (the folder changing under it) is then searched
// for as any other.
bool ListedNamesDiffer(std::span<const TDirectoryEntry> entries) {
    thread_local std::vector<uint64_t> table;
    size_t size = 16;
    while (size < entries.size() * 2)
        size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    for (const TDirectoryEntry& entry : entries) {
        // 0 marks a free slot: a name of that hash shares the slot of 1.
        const uint64_t hash = std::max<uint64_t>(XXH3_64bits(entry.Name.data(), entry.Name.size()), 1);
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (table[slot] == hash)
                return false;
            if (table[slot] == 0) {
                table[slot] = hash;
                break;
            }
        }
    }
    return true;
}

} // namespace

void TIndexedFolder::CheckInitialize() {
    ListOnce(nullptr, false);
}

void TIndexedFolder::ListOnce(TDirectoryPinPtr parentPin, bool reportFailure) {
    if (!TrySetFlag(kInitializeCalled))
        return;
    TIndexedRootFolder* root = GetRootFolder();
    if (!root)
        return;
    std::exception_ptr failure;
    {
        TListingScope scope(root);
        if (root->GetCancelled())
            return;
        std::vector<TIndexedFolder*> subfolders;
        TDirectoryPinPtr pin;
        try {
            if (!HasFlag(kTraversalRejected))
                pin = ListEntries(std::move(parentPin), subfolders);
        } catch (...) {
            failure = std::current_exception();
        }
        SetIsInitialized(true);
        try {
            if (TFolderInitializedProc onInitialized = GetOnInitialized())
                onInitialized(this);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // Also after a failure: the subfolders found so far are counted.
        root->HandOnSubfolders(subfolders, pin);
        if (failure && reportFailure) {
            ReportListingFailure(this, failure);
            failure = nullptr;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

TDirectoryPinPtr TIndexedFolder::ListEntries(TDirectoryPinPtr parentPin,
                                             std::vector<TIndexedFolder*>& subfolders) {
    TIndexedRootFolder* root = fRootFolder;
    const bool isRoot = root == this;
    // A folder met on another file system than its parent's is not entered.
    const uint64_t expectedDevice =
        parentPin ? parentPin->GetIdentity().VolumeSerialNumber : (isRoot ? 0 : root->fVolumeDevice);
    // Reading the disk blocks the thread (tReadWaits): the pool may then
    // start another one for the queued tasks meanwhile. Its own waits to
    // enter the scope are not the reads'.
    const TReadWaitWatch::TListingPlan plan = tReadWaits.BeginListing();
    std::optional<TThreadPoolWaitScope> reading;
    if (plan.Blocking)
        reading.emplace();
    const std::optional<uint64_t> waitsBefore = plan.Look ? ReadThreadWaitCount() : std::nullopt;
    std::unique_ptr<TSafeDirectoryPathPin> pinned;
    bool isReparsePoint = false;
    DWORD error = ERROR_SUCCESS;
    // A folder pinned by its path passes the root, which must still be the
    // folder that was scanned.
    const bool byPath = !parentPin;
    const bool ok =
        parentPin ? parentPin->TryCreateChild(std::string(GetName()).c_str(), pinned, isReparsePoint, error)
                  : TSafeDirectoryPathPin::TryCreate(GetFullPath(), pinned, isReparsePoint, error,
                                                     RecordedIdentityOf(root->GetRootIdentity()));
    parentPin.reset();
    if (!ok) {
        // A folder that became a symbolic link since its parent was listed is
        // skipped without a record; a link met on a path that led to real
        // folders when the scan began is a changed path.
        if (isReparsePoint && byPath)
            error = ERROR_CANT_RESOLVE_FILENAME;
        if (!isReparsePoint || byPath)
            root->AddFailedFolder(GetFullPath(), static_cast<int32_t>(error), PinFailureText(error),
                                  GetWin32ActionsSafe());
        return nullptr;
    }
    // The status of a mount point it holds is read within a few seconds, or not at all.
    const TListedMountPoints* mounts =
        isRoot ? root->fMountPointsBelow.In(GetFullPath())
               : root->fMountPointsBelow.In(GetName(), [&] { return GetFullPath(); });
    TDirectoryEnumerator& enumerator = ThreadEnumerator();
    const DWORD listError =
        enumerator.List(pinned->GetHandle(), TListingDetail::Status, pinned->GetStatus(), mounts);
    if (waitsBefore) {
        const std::optional<uint64_t> waitsAfter = ReadThreadWaitCount();
        tReadWaits.EndListing(waitsAfter && *waitsAfter != *waitsBefore);
    }
    reading.reset();
    // A listing that breaks off keeps what it read, as the end of a listing.
    if (listError != ERROR_SUCCESS && enumerator.Entries().empty()) {
        root->AddFailedFolder(GetFullPath(), static_cast<int32_t>(listError), SysErrorMessage(listError),
                              GetWin32ActionsSafe());
        return nullptr;
    }
    const TFileStatus& folder = enumerator.Folder();
    if (!isRoot && (folder.IsMountRoot || (expectedDevice != 0 && folder.Device != expectedDevice)))
        return nullptr;
    if (root->CountsFolderBlocks())
        SetOwnAllocatedSize(static_cast<int64_t>(folder.AllocatedSize));
    if (mounts)
        for (const TDirectoryEntry& entry : enumerator.Entries())
            if (entry.IsMountPoint && entry.StatError == ERROR_TIMEOUT) {
                const std::string path = mounts->PathOf(entry.Name);
                LogDiagnostic("TIndexedFolder.CheckInitialize",
                              "The mount point does not answer; it was left out. Path=" + Quoted(path));
                root->AddFailedFolder(path, ERROR_TIMEOUT, MountPointNotReadText(path),
                                      GetWin32ActionsSafe());
            }
    InsertListedEntries(enumerator.Entries(), subfolders);
    return TDirectoryPinPtr(std::move(pinned));
}

TChildInsertion TIndexedFolder::ListedInsertion(const TFileStatus& status, const TFindData& findData,
                                                uint32_t serial) {
    TChildInsertion insertion{.AuthoritativeAllocatedSize = findData.AllocationSize};
    if (status.Kind != fkDirectory && status.LinkCount > 1) {
        insertion.Identity = {serial, status.Inode};
        insertion.HardLinkCount = static_cast<uint16_t>(std::min<uint32_t>(status.LinkCount, 65535));
        insertion.PhysicalAllocatedSize = findData.AllocationSize;
        insertion.ResolveHardLink = true;
    }
    return insertion;
}

void TIndexedFolder::InsertListedEntries(std::span<const TDirectoryEntry> entries,
                                         std::vector<TIndexedFolder*>& subfolders) {
    uint32_t folders = 0;
    for (const TDirectoryEntry& entry : entries)
        folders += (entry.Status.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    subfolders.reserve(folders); // so that adding a counted folder cannot fail
    // The hard-linked files of this listing, settled once their sums are in.
    thread_local std::vector<TIndexedFile*> linked;
    linked.clear();
    InsertLocked(entries, folders, subfolders, linked);
    if (!linked.empty())
        fRootFolder->SettleCompleteHardLinks(this, linked);
}

void TIndexedFolder::InsertLocked(std::span<const TDirectoryEntry> entries, uint32_t folders,
                                  std::vector<TIndexedFolder*>& subfolders,
                                  std::vector<TIndexedFile*>& linked) {
    TIndexedRootFolder* root = fRootFolder;
    const uint32_t serial = root->GetVolumeSerialNumber();
    const bool countsBlocks = root->CountsFolderBlocks();
    TFindData findData;
    std::lock_guard lock(fLock);
    // A first listing of names that all differ adds no file met before.
    // A large folder finds a name through its name index anyway: the table
    // of hashes, kept by the thread, stays small.
    const bool namesAreNew = fFiles.Count() == 0 && fFolders.Count() == 0 &&
                             entries.size() <= kMaxHashedListing && ListedNamesDiffer(entries);
    // The lists and the name index are sized once for the whole listing.
    ReserveChildren(static_cast<uint32_t>(entries.size()) - folders, folders);
    // This listing's record of the folder: the batched sums reach the
    // folder and its ancestors when the listing ends, also after a failure.
    // The listing holds the folder's lock, so its own sums wait too.
    struct TFolderBuild {
        TIndexedFolder* Folder;
        TPendingFolderSums Pending;
        ~TFolderBuild() { PropagatePendingTotals(Folder, Pending); }
    } build{this, {}};
    build.Pending.OwnSums = TOwnSums::Pending;
    for (const TDirectoryEntry& entry : entries) {
        if (root->GetCancelled())
            break;
        const TFileStatus& status = entry.Status;
        FillFindData(findData, entry.Name, status);
        TChildInsertion insertion = ListedInsertion(status, findData, serial);
        insertion.NameIsNew = namesAreNew;
        TIndexedFile* added = AddChildBatched(findData, build.Pending, insertion);
        if (added && added->GetIsHardLinked())
            linked.push_back(added);
        if (!added || !added->IsFolder())
            continue;
        auto* folder = static_cast<TIndexedFolder*>(added);
        // The root of another file system stays in the tree, empty; its
        // blocks are that file system's.
        if (entry.IsMountPoint)
            folder->SetFlag(kTraversalRejected, true);
        else if (countsBlocks)
            folder->SetOwnAllocatedSizeBatched(findData.AllocationSize, build.Pending);
        subfolders.push_back(folder);
        root->BeginFolderInit();
    }
}

} // namespace bh
