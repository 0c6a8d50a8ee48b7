#include "fileops/permanent_delete.h"

#include "fileops/held_items_text.h"
#include "fileops/stay_reasons_text.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_in_use_lookup.h"
#include "foundation/hex_text.h"
#include "foundation/log_text.h"
#include "foundation/pinned_folder_chain.h"
#include "foundation/size_format.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/thread_id.h"
#include "platform/user_account.h"
#include "platform/win32_error.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace bh {

namespace {

constexpr const char* kCategory = "DirectDelete";
constexpr uint32_t kOwnerWrite = 0200;

// The planned removal of an entry of the folder open on dirFd, as found there.
TDirectDeleteEntry FoundEntry(std::string path, int dirFd, const char* name, const TFileStatus& status,
                              int32_t rootIndex) {
    TEntryIdentity identity = EntryIdentityOf(status);
    CompleteEntryIdentityAt(dirFd, name, identity);
    return {.Path = std::move(path),
            .IsDirectory = status.Kind == fkDirectory,
            .RootIndex = rootIndex,
            .IsSymbolicLink = status.Kind == fkSymbolicLink,
            .Device = identity.Device,
            .Inode = identity.Inode,
            .BirthTime = identity.BirthTime,
            .Generation = identity.Generation};
}

// True when `found` is the entry as it was listed, as far as that was recorded.
bool IsListedEntry(const TDirectDeleteEntry& entry, const TEntryIdentity& found) {
    if (entry.Device == 0 && entry.Inode == 0)
        return true;
    // The kind was compared already; a link and a file only by these.
    const TEntryIdentity listed{.Kind = found.Kind,
                                .Device = entry.Device,
                                .Inode = entry.Inode,
                                .BirthTime = entry.BirthTime,
                                .Generation = entry.Generation};
    return listed.SameEntry(found);
}

struct TPermanentDeleteSettings {
    bool ContinueOnError = false;
    TOwnUnlinks* OwnUnlinks = nullptr;
    const THeldEntries* Held = nullptr;
    IProgressCallbackPtr Progress;
    std::function<bool()> IsCancelled;
    bool IdentifyFileInUseApplications = false;
    bool Log = true;
    std::vector<TEntryIdentity> RequestedIdentities;
    std::vector<TCacheRootIdentity> ExpectedFolders;
    std::function<bool(const TFileOperationItem& item)> VerifyItem;
    std::optional<uint32_t> EntriesOwnedBy;
    TLateContent LateContent = TLateContent::lcRemove;
};

// One run: plan, remove, report. Every removal happens relative to a folder
// of the pinned chain, below the folder that holds the requested path.
class TPermanentDeletion {
public:
    TPermanentDeletion(TFileOperationResult& result, const std::vector<std::string>& fileNames,
                       const TPermanentDeleteSettings& settings)
        : fResult(result), fFileNames(fileNames), fSettings(settings),
          fChain([this](const std::string& path, uint64_t& device, uint64_t& inode) {
              return LookUpFolderIdentity(path, device, inode);
          }),
          fOwnUnlinks(settings.OwnUnlinks ? *settings.OwnUnlinks : fLocalOwnUnlinks) {}

    void Run(std::span<const TDirectDeleteEntry> preparedEntries);

private:
    // An entry to remove with a full path, and its index in the prepared plan (-1 for none).
    struct TPendingEntry {
        TDirectDeleteEntry Entry;
        int32_t PlanIndex = -1;
    };
    // A planned folder the entry being removed lies in (or the entry itself).
    struct TPlannedFolder {
        size_t PathLength = 0;
        uint64_t Device = 0;
        uint64_t Inode = 0;
    };

    bool CheckCancelled();
    void RecordFailure(DWORD code, int32_t rootIndex = -1, TFailureDetail detail = TFailureDetail::fdNone);
    void NoteFailedEntry(const TDirectDeleteEntry& entry, DWORD code);
    // The item shown to VerifyItem: what was found, with what this removal
    // did to the file's other links set aside.
    TFileOperationItem ItemToVerify(const std::string& path, const TFileStatus& status,
                                    const TEntryIdentity& found) const;
    // Removes the file `name` (not a folder) of `parent`, noting the status
    // its inode is left with when it has other links.
    DWORD RemoveFile(const TSafeDirectoryPathPin& parent, const std::string& name, const TFileStatus& status,
                     bool parentIsSelected, TFailureDetail& detail);
    void Append(TDirectDeleteEntry entry, int32_t planIndex = -1);
    void NoteFolderIdentity(const TDirectDeleteEntry& entry);
    // The device and inode recorded for a folder path on the way to the entry being removed.
    bool LookUpFolderIdentity(const std::string& path, uint64_t& device, uint64_t& inode) const;
    // The planned folders of the entry at planIndex (none for -1), for LookUpFolderIdentity.
    void SetPlannedFoldersOf(int32_t planIndex);
    // The next entry to remove: one walked or found late first, else the plan's next from its end.
    bool TakeNext(TPendingEntry& next);
    // False when a device and inode were recorded for the path and differ.
    bool MatchesRecorded(const std::string& path, const TFileStatus& status) const;

    void BuildPlanFromFileSystem();
    void PlanRequestedPath(int32_t index);
    void WalkFolder(int32_t index, const std::string& root);
    void RunDeletionLoop();
    // Removes one entry (with its full path); a not-found code when it was
    // already gone. `detail` tells what a failure's code leaves out.
    DWORD RemoveEntry(const TDirectDeleteEntry& entry, int32_t planIndex, TFailureDetail& detail);
    DWORD RemoveWithWriteAccess(const TSafeDirectoryPathPin& parent, const std::string& name,
                                bool isDirectory, bool parentIsSelected, TFailureDetail& detail);
    // False for a listed child that stays whatever happens (EntriesOwnedBy).
    bool MayRemoveChild(int folderFd, const TDirectoryEntry& child) const;
    // Appends the folder's current children; returns the listing's error.
    DWORD AppendCurrentChildren(const TDirectDeleteEntry& folder, int32_t planIndex, int32_t& added);
    // Gives the folders that were opened for writing and remain their mode back.
    void RestoreLoosenedFolders();
    void CollectChangedFolders();
    void IdentifyApplications();
    void LogFinished();

    // The folder the entry's requested path lies in: pins start there.
    std::string BoundaryOf(int32_t rootIndex, const std::string& path) const;
    bool IsInsideSelection(int32_t rootIndex, const std::string& path) const;
    void SetRemoved(int32_t rootIndex) {
        if (rootIndex >= 0 && rootIndex < static_cast<int32_t>(fRemovalFlags.size()))
            fRemovalFlags[rootIndex] = true;
    }
    void Log(const std::string& text) const {
        if (fSettings.Log)
            LogDiagnostic(kCategory, text);
    }

    TFileOperationResult& fResult;
    const std::vector<std::string>& fFileNames;
    const TPermanentDeleteSettings& fSettings;

    std::vector<std::string> fRoots; // normalised requested paths ("" when unusable)
    // The prepared plan, read in place from its end: its first fPlanLeft entries are still to go.
    std::span<const TDirectDeleteEntry> fPlan;
    size_t fPlanLeft = 0;
    std::vector<TPlannedFolder> fPlannedFolders;
    // Walked entries, and what was found late, which go before the plan's next.
    std::vector<TPendingEntry> fPending;
    std::vector<bool> fDirectoryFlags;
    std::vector<bool> fRemovalFlags;
    // The requested entry itself is gone (removed, or found missing).
    std::vector<bool> fRequestedGone;
    bool fFromPreparedPlan = false;
    std::unordered_map<std::string, int32_t> fRetries;
    std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> fFolderIdentities;
    // Folders given the owner's write permission for a removal inside them.
    struct TLoosenedFolder {
        std::string Path;
        uint64_t Device = 0;
        uint64_t Inode = 0;
        uint32_t Mode = 0;
    };
    std::vector<TLoosenedFolder> fLoosened;
    std::vector<TDirectDeleteFailure> fFailures;
    // The holders, by Held, of the entries Held kept.
    std::vector<std::string> fHeldHolders;
    int32_t fFailedFileCount = 0;
    bool fCancelled = false;
    bool fStopRequested = false;
    DWORD fFirstError = ERROR_SUCCESS;
    TFailureDetail fFirstErrorDetail = TFailureDetail::fdNone;
    int32_t fPreparedItems = 0;
    int32_t fProcessed = 0;
    int32_t fLateDiscovered = 0;
    int32_t fRunningTotal = 0;
    bool fLoopRan = false;
    uint64_t fStartTick = 0;
    TPinnedFolderChain fChain;
    TDirectoryEnumerator fEnumerator;
    TOwnUnlinks fLocalOwnUnlinks;
    TOwnUnlinks& fOwnUnlinks;
};

bool TPermanentDeletion::CheckCancelled() {
    if ((fSettings.Progress && fSettings.Progress->HasUserCancelled()) ||
        (fSettings.IsCancelled && fSettings.IsCancelled()))
        fCancelled = true;
    return fCancelled;
}

void TPermanentDeletion::RecordFailure(DWORD code, int32_t rootIndex, TFailureDetail detail) {
    fResult.AnyOperationsAborted = true;
    if (rootIndex >= 0 && static_cast<size_t>(rootIndex) < fResult.RequestedPaths.size()) {
        TRequestedPathOutcome& outcome = fResult.RequestedPaths[static_cast<size_t>(rootIndex)];
        if (outcome.FirstError == ERROR_SUCCESS) {
            outcome.FirstError = code;
            outcome.FirstErrorDetail = detail;
        }
    }
    if (fFirstError == ERROR_SUCCESS) {
        fFirstError = code;
        fFirstErrorDetail = detail;
    }
    fStopRequested = !fSettings.ContinueOnError;
}

void TPermanentDeletion::NoteFailedEntry(const TDirectDeleteEntry& entry, DWORD code) {
    if (entry.IsDirectory)
        return;
    ++fFailedFileCount;
    if (static_cast<int32_t>(fFailures.size()) < kDirectDeleteMaxFailureRecords)
        fFailures.push_back({entry.Path, code});
}

void TPermanentDeletion::NoteFolderIdentity(const TDirectDeleteEntry& entry) {
    assert(entry.Parent == kNoPlannedParent);
    if (entry.IsDirectory && !entry.IsSymbolicLink && (entry.Device != 0 || entry.Inode != 0))
        fFolderIdentities.emplace(NormalizeDirectoryPath(entry.Path),
                                  std::make_pair(entry.Device, entry.Inode));
}

void TPermanentDeletion::Append(TDirectDeleteEntry entry, int32_t planIndex) {
    NoteFolderIdentity(entry);
    fPending.push_back({std::move(entry), planIndex});
}

bool TPermanentDeletion::LookUpFolderIdentity(const std::string& path, uint64_t& device,
                                              uint64_t& inode) const {
    if (auto it = fFolderIdentities.find(path); it != fFolderIdentities.end()) {
        device = it->second.first;
        inode = it->second.second;
        return true;
    }
    // The chain asks only for the folders on the way to the entry: a length tells them apart.
    for (const TPlannedFolder& folder : fPlannedFolders)
        if (folder.PathLength == path.size()) {
            device = folder.Device;
            inode = folder.Inode;
            return true;
        }
    return false;
}

void TPermanentDeletion::SetPlannedFoldersOf(int32_t planIndex) {
    fPlannedFolders.clear();
    if (planIndex < 0)
        return;
    std::vector<size_t> chain;
    for (auto at = static_cast<size_t>(planIndex);; at = static_cast<size_t>(fPlan[at].Parent)) {
        chain.push_back(at);
        if (fPlan[at].Parent == kNoPlannedParent)
            break;
    }
    size_t length = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TDirectDeleteEntry& folder = fPlan[*it];
        length += (length == 0 ? 0 : 1) + folder.Path.size();
        if (folder.IsDirectory && !folder.IsSymbolicLink)
            fPlannedFolders.push_back({length, folder.Device, folder.Inode});
    }
}

bool TPermanentDeletion::TakeNext(TPendingEntry& next) {
    if (!fPending.empty()) {
        next = std::move(fPending.back());
        fPending.pop_back();
        return true;
    }
    if (fPlanLeft == 0)
        return false;
    const size_t index = --fPlanLeft;
    next.PlanIndex = static_cast<int32_t>(index);
    next.Entry = fPlan[index];
    next.Entry.Path = PlannedEntryPath(fPlan, index);
    next.Entry.Parent = kNoPlannedParent;
    return true;
}

bool TPermanentDeletion::MatchesRecorded(const std::string& path, const TFileStatus& status) const {
    auto it = fFolderIdentities.find(path);
    return it == fFolderIdentities.end() ||
           (it->second.first == status.Device && it->second.second == status.Inode);
}

std::string TPermanentDeletion::BoundaryOf(int32_t rootIndex, const std::string& path) const {
    if (IsInsideSelection(rootIndex, path))
        return ExtractFileDir(fRoots[rootIndex]);
    return ExtractFileDir(path);
}

bool TPermanentDeletion::IsInsideSelection(int32_t rootIndex, const std::string& path) const {
    return rootIndex >= 0 && rootIndex < static_cast<int32_t>(fRoots.size()) && !fRoots[rootIndex].empty() &&
           IsPathWithinRoot(path, fRoots[rootIndex]);
}

void TPermanentDeletion::BuildPlanFromFileSystem() {
    for (int32_t i = 0; i < static_cast<int32_t>(fFileNames.size()); ++i) {
        if (CheckCancelled())
            return;
        PlanRequestedPath(i);
        if (fCancelled || fStopRequested)
            return;
    }
}

void TPermanentDeletion::PlanRequestedPath(int32_t index) {
    const std::string& root = fRoots[index];
    if (root.empty() || root == "/") {
        RecordFailure(ERROR_INVALID_NAME, index);
        return;
    }
    std::string boundary = ExtractFileDir(root);
    std::string name = ExtractFileName(root);
    const TSafeDirectoryPathPin* parent = nullptr;
    DWORD e = fChain.Pin(boundary, boundary, parent);
    TFileStatus status;
    if (e == ERROR_SUCCESS)
        e = StatAt(parent->GetHandle(), name.c_str(), status);
    if (IsNotFoundError(e)) {
        fResult.RequestedPaths[static_cast<size_t>(index)].AlreadyGone = true;
        return;
    }
    if (e != ERROR_SUCCESS) {
        RecordFailure(e, index);
        return;
    }
    TDirectDeleteEntry entry = FoundEntry(root, parent->GetHandle(), name.c_str(), status, index);
    const TEntryIdentity found{.Kind = status.Kind,
                               .Device = entry.Device,
                               .Inode = entry.Inode,
                               .BirthTime = entry.BirthTime,
                               .Generation = entry.Generation};
    bool changed = status.Kind == fkDirectory && !MatchesRecorded(root, status);
    if (index < static_cast<int32_t>(fSettings.RequestedIdentities.size())) {
        const TEntryIdentity& requested = fSettings.RequestedIdentities[index];
        changed = changed || (!requested.IsEmpty() && !requested.SameEntry(found));
    }
    if (!changed && fSettings.VerifyItem)
        changed = !fSettings.VerifyItem(ItemToVerify(root, status, found));
    if (changed) {
        RecordFailure(ERROR_RETRY, index);
        return;
    }
    Append(entry);
    if (status.Kind != fkDirectory)
        return;
    fDirectoryFlags[index] = true;
    // A mount point stays closed: only the folder itself is tried.
    if (!status.IsMountRoot && status.Device == fChain.GetBoundaryDevice())
        WalkFolder(index, root);
}

void TPermanentDeletion::WalkFolder(int32_t index, const std::string& root) {
    std::string boundary = ExtractFileDir(root);
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        if (CheckCancelled())
            break;
        std::string folder = std::move(stack.back());
        stack.pop_back();
        const TSafeDirectoryPathPin* pin = nullptr;
        DWORD e = fChain.Pin(folder, boundary, pin);
        if (e != ERROR_SUCCESS) {
            if (!IsNotFoundError(e))
                RecordFailure(e);
        } else {
            DWORD listError = fEnumerator.List(pin->GetHandle());
            for (const TDirectoryEntry& child : fEnumerator.Entries()) {
                if (CheckCancelled())
                    break;
                if (!MayRemoveChild(pin->GetHandle(), child))
                    continue;
                std::string path = JoinPath(folder, std::string(child.Name));
                Append(
                    FoundEntry(path, pin->GetHandle(), std::string(child.Name).c_str(), child.Status, index));
                if (child.Status.Kind == fkDirectory && !child.IsMountPoint)
                    stack.push_back(std::move(path));
            }
            if (!fCancelled && listError != ERROR_SUCCESS && !IsNotFoundError(listError))
                RecordFailure(listError);
        }
        if (fCancelled || fStopRequested)
            break;
    }
}

DWORD TPermanentDeletion::RemoveWithWriteAccess(const TSafeDirectoryPathPin& parent, const std::string& name,
                                                bool isDirectory, bool parentIsSelected,
                                                TFailureDetail& detail) {
    DWORD e = RemoveEntryAt(parent.GetHandle(), name.c_str(), isDirectory, &detail);
    if (e != ERROR_ACCESS_DENIED || !parentIsSelected)
        return e;
    // A folder without write permission keeps its content; one of the
    // selection (it goes too) gets it, and gets it back when that fails.
    TFileStatus folder;
    uint32_t owner = 0;
    if (StatAt(parent.GetHandle(), "", folder) != ERROR_SUCCESS || (folder.Mode & kOwnerWrite) != 0 ||
        GetOwnerIdAt(parent.GetHandle(), "", owner) != ERROR_SUCCESS || owner != GetCurrentUserId())
        return e;
    if (SetModeOfOpenFile(parent.GetHandle(), folder.Mode | kOwnerWrite) != ERROR_SUCCESS)
        return e;
    e = RemoveEntryAt(parent.GetHandle(), name.c_str(), isDirectory, &detail);
    if (e != ERROR_SUCCESS) {
        if (DWORD restore = SetModeOfOpenFile(parent.GetHandle(), folder.Mode))
            Log("Could not restore attributes for \"" + parent.GetPath() + "\": error " +
                std::to_string(restore));
    } else {
        // The folder is meant to go next; should it stay, it gets its mode back at the end.
        if (fLoosened.empty() || fLoosened.back().Path != parent.GetPath())
            fLoosened.push_back({parent.GetPath(), folder.Device, folder.Inode, folder.Mode});
    }
    return e;
}

TFileOperationItem TPermanentDeletion::ItemToVerify(const std::string& path, const TFileStatus& status,
                                                    const TEntryIdentity& found) const {
    TFileOperationItem item = MakeFileOperationItem(path, status);
    item.Identity = found;
    item.ChangeTime = fOwnUnlinks.ChangeTimeBefore(status);
    return item;
}

DWORD TPermanentDeletion::RemoveFile(const TSafeDirectoryPathPin& parent, const std::string& name,
                                     const TFileStatus& status, bool parentIsSelected,
                                     TFailureDetail& detail) {
    // The inode's other links stay: it is held so that what the unlink did to them can be read.
    TUniqueFd held;
    TFileStatus before;
    const bool otherLinks = status.LinkCount > 1 &&
                            OpenEntryAt(parent.GetHandle(), name.c_str(), held) == ERROR_SUCCESS &&
                            StatAt(held.Get(), "", before) == ERROR_SUCCESS &&
                            before.Device == status.Device && before.Inode == status.Inode;
    const DWORD e = RemoveWithWriteAccess(parent, name, false, parentIsSelected, detail);
    TFileStatus after;
    if (e == ERROR_SUCCESS && otherLinks && StatAt(held.Get(), "", after) == ERROR_SUCCESS)
        fOwnUnlinks.Record(before, after);
    else if (e == ERROR_SUCCESS && status.LinkCount <= 1)
        fOwnUnlinks.RecordLastLink(status);
    return e;
}

DWORD TPermanentDeletion::RemoveEntry(const TDirectDeleteEntry& entry, int32_t planIndex,
                                      TFailureDetail& detail) {
    SetPlannedFoldersOf(planIndex);
    std::string path = NormalizeDirectoryPath(entry.Path);
    if (path.empty() || path == "/")
        return ERROR_INVALID_NAME;
    std::string folder = ExtractFileDir(path);
    std::string name = ExtractFileName(path);
    const TSafeDirectoryPathPin* parent = nullptr;
    DWORD e = fChain.Pin(folder, BoundaryOf(entry.RootIndex, path), parent);
    TFileStatus status;
    if (e == ERROR_SUCCESS)
        e = StatAt(parent->GetHandle(), name.c_str(), status);
    if (e != ERROR_SUCCESS)
        return e;
    // Whatever is there now must be what was listed: a folder swapped for a
    // link (or the reverse) or another file under the name is refused, a new
    // one that took the listed entry's inode number too.
    bool isDirectory = status.Kind == fkDirectory;
    bool listedAsFolder = entry.IsDirectory && !entry.IsSymbolicLink;
    if (isDirectory != listedAsFolder)
        return ERROR_RETRY;
    TEntryIdentity found = EntryIdentityOf(status);
    if (entry.Generation != 0)
        CompleteEntryIdentityAt(parent->GetHandle(), name.c_str(), found);
    if (!IsListedEntry(entry, found))
        return ERROR_RETRY;
    if (isDirectory && !MatchesRecorded(path, status))
        return ERROR_RETRY;
    // The caller's check first: it may tell who holds the entry.
    if (fFromPreparedPlan && fSettings.VerifyItem) {
        TFileOperationItem item = ItemToVerify(entry.Path, status, found);
        item.PlannedEntry = planIndex;
        if (!fSettings.VerifyItem(item))
            return ERROR_RETRY;
    }
    if (fSettings.Held && fSettings.Held->Holds(status.Device, status.Inode)) {
        // Named by the reading that keeps it: a later one may not see its holder in time.
        AddFileInUseApplication(fHeldHolders, fSettings.Held->HolderOf(status.Device, status.Inode));
        detail = TFailureDetail::fdHeld;
        return ERROR_SHARING_VIOLATION;
    }
    // The looks above may have waited long on a mount that did not answer:
    // a Cancel meanwhile keeps the entry.
    if (CheckCancelled())
        return ERROR_CANCELLED;
    bool parentIsSelected = IsInsideSelection(entry.RootIndex, folder);
    e = isDirectory ? RemoveWithWriteAccess(*parent, name, true, parentIsSelected, detail)
                    : RemoveFile(*parent, name, status, parentIsSelected, detail);
    // A file's blocks come free with its last link.
    if (e == ERROR_SUCCESS && (isDirectory || status.LinkCount <= 1))
        fResult.BytesFreed += static_cast<int64_t>(status.AllocatedSize);
    return e;
}

bool TPermanentDeletion::MayRemoveChild(int folderFd, const TDirectoryEntry& child) const {
    if (!fSettings.EntriesOwnedBy)
        return true;
    uint32_t owner = 0;
    return child.Status.Kind != fkOther &&
           GetOwnerIdAt(folderFd, child.Name.data(), owner) == ERROR_SUCCESS &&
           owner == *fSettings.EntriesOwnedBy;
}

DWORD TPermanentDeletion::AppendCurrentChildren(const TDirectDeleteEntry& folderEntry, int32_t planIndex,
                                                int32_t& added) {
    added = 0;
    SetPlannedFoldersOf(planIndex);
    std::string folder = NormalizeDirectoryPath(folderEntry.Path);
    const TSafeDirectoryPathPin* pin = nullptr;
    DWORD e = fChain.Pin(folder, BoundaryOf(folderEntry.RootIndex, folder), pin);
    if (IsNotFoundError(e))
        return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS)
        return e;
    DWORD listError = fEnumerator.List(pin->GetHandle());
    for (const TDirectoryEntry& child : fEnumerator.Entries()) {
        if (CheckCancelled())
            return ERROR_SUCCESS;
        if (!MayRemoveChild(pin->GetHandle(), child))
            continue;
        Append(FoundEntry(JoinPath(folder, std::string(child.Name)), pin->GetHandle(),
                          std::string(child.Name).c_str(), child.Status, folderEntry.RootIndex));
        ++added;
    }
    return IsNotFoundError(listError) ? ERROR_SUCCESS : listError;
}

void TPermanentDeletion::RunDeletionLoop() {
    fLoopRan = true;
    TPendingEntry next;
    while (TakeNext(next)) {
        if (CheckCancelled())
            break;
        const TDirectDeleteEntry& entry = next.Entry;
        ++fProcessed;
        if (const auto& progress = fSettings.Progress) {
            progress->SetLine(
                2, "Deleting item " + FormatCount(fProcessed) + " of " + FormatCount(fRunningTotal), false);
            progress->SetLine(3, entry.Path, true);
            progress->SetProgress(static_cast<uint32_t>(fProcessed - 1),
                                  static_cast<uint32_t>(fRunningTotal));
        }
        TFailureDetail detail = TFailureDetail::fdNone;
        DWORD e = RemoveEntry(entry, next.PlanIndex, detail);
        if (e == ERROR_CANCELLED && fCancelled)
            break;
        // An entry gone before its turn is no failure, nor anything this removal took.
        const bool alreadyGone = IsNotFoundError(e);
        if (e == ERROR_SUCCESS || alreadyGone) {
            SetRemoved(entry.RootIndex);
            if (entry.RootIndex >= 0 && entry.RootIndex < static_cast<int32_t>(fRoots.size())) {
                TRequestedPathOutcome& outcome = fResult.RequestedPaths[static_cast<size_t>(entry.RootIndex)];
                if (NormalizeDirectoryPath(entry.Path) == fRoots[entry.RootIndex]) {
                    fRequestedGone[entry.RootIndex] = true;
                    outcome.AlreadyGone = alreadyGone;
                } else if (!alreadyGone) {
                    ++(entry.IsDirectory && !entry.IsSymbolicLink ? outcome.FoldersRemovedBelow
                                                                  : outcome.FilesRemovedBelow);
                }
            }
            continue;
        }
        int32_t& retries = fRetries[entry.Path];
        if (e == ERROR_DIR_NOT_EMPTY && entry.IsDirectory &&
            fSettings.LateContent == TLateContent::lcRemove && retries < kDirectDeleteMaxRetries) {
            // Something wrote into the folder since it was listed: remove
            // the new content first, then try the folder again.
            size_t mark = fPending.size();
            fPending.push_back(next);
            int32_t added = 0;
            DWORD listError = AppendCurrentChildren(entry, next.PlanIndex, added);
            if (fCancelled)
                break;
            if (listError == ERROR_SUCCESS) {
                ++retries;
                fLateDiscovered += added;
                fRunningTotal += added + 1;
                Log("Directory changed during deletion; retry=" + std::to_string(retries) + " added=" +
                    std::to_string(added) + " pathLength=" + std::to_string(Utf16Length(entry.Path)) +
                    " path=\"" + entry.Path + "\"");
                continue;
            }
            fPending.resize(mark);
            e = listError;
            detail = TFailureDetail::fdNone;
        }
        NoteFailedEntry(entry, e);
        RecordFailure(e, entry.RootIndex, detail);
        if (fStopRequested)
            break;
    }
}

void TPermanentDeletion::RestoreLoosenedFolders() {
    for (const TLoosenedFolder& folder : fLoosened) {
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        TFileStatus status;
        if (PinDirectoryPath(folder.Path, pin) != ERROR_SUCCESS ||
            StatAt(pin->GetHandle(), "", status) != ERROR_SUCCESS || status.Device != folder.Device ||
            status.Inode != folder.Inode)
            continue; // gone, or no longer that folder
        if ((status.Mode & 07777) == (folder.Mode & 07777))
            continue;
        if (DWORD e = SetModeOfOpenFile(pin->GetHandle(), folder.Mode))
            Log("Could not restore attributes for \"" + folder.Path + "\": error " + std::to_string(e));
    }
    fLoosened.clear();
}

void TPermanentDeletion::CollectChangedFolders() {
    for (size_t i = 0; i < fFileNames.size(); ++i) {
        if (!fDirectoryFlags[i] || !fRemovalFlags[i])
            continue;
        TFileStatus status;
        if (!IsNotFoundError(StatPath(fFileNames[i], status)))
            fResult.ChangedFolders.push_back(fFileNames[i]);
    }
}

void TPermanentDeletion::IdentifyApplications() {
    if (static_cast<size_t>(fFailedFileCount) > fFailures.size())
        LogDiagnostic("FileInUseLookup", "Limited application lookup to the first " +
                                             std::to_string(fFailures.size()) + " of " +
                                             std::to_string(fFailedFileCount) + " failed files.");
    IProgressCallbackPtr progress = fSettings.Progress;
    std::function<bool()> isCancelled;
    if (progress)
        isCancelled = [progress] { return progress->HasUserCancelled(); };
    fResult.FileInUseApplications = GetFileInUseApplicationsBounded(fFailures, isCancelled);
}

void TPermanentDeletion::LogFinished() {
    Log(CurrentThreadTag() + " finished preparedItems=" + std::to_string(fPreparedItems) +
        " processedAttempts=" + std::to_string(fProcessed) + " lateDiscoveredItems=" +
        std::to_string(fLateDiscovered) + " changedFolders=" + std::to_string(fResult.ChangedFolders.size()) +
        " failedFiles=" + std::to_string(fFailedFileCount) +
        " fileInUseApplications=" + std::to_string(fResult.FileInUseApplications.size()) + " hr=$" +
        FormatHex8(fResult.HResult) + " aborted=" + TrueFalse(fResult.AnyOperationsAborted) +
        " elapsed=" + std::to_string(GetTickCount64() - fStartTick) + " ms");
}

void TPermanentDeletion::Run(std::span<const TDirectDeleteEntry> preparedEntries) {
    fResult.HResult = S_OK;
    fResult.FailureDetail = TFailureDetail::fdNone;
    fResult.AnyOperationsAborted = false;
    fResult.FileInUseApplications.clear();
    fResult.DeletedFiles.clear();
    fResult.BytesFreed = 0;
    fResult.RequestedPaths.assign(fFileNames.size(), {});
    fStartTick = GetTickCount64();
    fDirectoryFlags.assign(fFileNames.size(), false);
    fRemovalFlags.assign(fFileNames.size(), false);
    fRequestedGone.assign(fFileNames.size(), false);
    fFromPreparedPlan = !preparedEntries.empty();
    for (const std::string& name : fFileNames)
        fRoots.push_back(NormalizeDirectoryPath(name));
    for (const TCacheRootIdentity& folder : fSettings.ExpectedFolders) {
        uint64_t inode = (static_cast<uint64_t>(folder.FileIndexHigh) << 32) | folder.FileIndexLow;
        fFolderIdentities.emplace(NormalizeDirectoryPath(folder.Path),
                                  std::make_pair(folder.VolumeSerialNumber, inode));
    }
    Log(CurrentThreadTag() + " started targets=" + std::to_string(fFileNames.size()) +
        " continueOnError=" + TrueFalse(fSettings.ContinueOnError));
    if (const auto& progress = fSettings.Progress) {
        progress->SetLine(1, "Preparing to delete files and folders...", false);
        progress->SetLine(2, "", false);
        progress->SetLine(3, "", false);
    }

    if (!preparedEntries.empty()) {
        // Read in place: a large plan is not copied, nor its paths spelled out but one at a time.
        fPlan = preparedEntries;
        fPlanLeft = preparedEntries.size();
        for (const TDirectDeleteEntry& entry : preparedEntries) {
            if (entry.IsDirectory && entry.RootIndex >= 0 &&
                entry.RootIndex < static_cast<int32_t>(fRoots.size()))
                fDirectoryFlags[entry.RootIndex] = true;
            if (entry.Parent == kNoPlannedParent)
                NoteFolderIdentity(entry);
        }
    } else {
        BuildPlanFromFileSystem();
    }
    if (fCancelled) {
        fResult.HResult = HResultFromWin32(ERROR_CANCELLED);
        fResult.AnyOperationsAborted = true;
        LogFinished();
        return;
    }
    if (fStopRequested) {
        fResult.HResult = HResultFromWin32(fFirstError);
        fResult.FailureDetail = fFirstErrorDetail;
        LogFinished();
        return;
    }

    fPreparedItems = fRunningTotal = static_cast<int32_t>(fPending.size() + fPlanLeft);
    if (const auto& progress = fSettings.Progress) {
        progress->SetLine(1, "Deleting files and folders...", false);
        progress->SetProgress(0, static_cast<uint32_t>(fRunningTotal));
    }
    Log(CurrentThreadTag() + " prepared items=" + std::to_string(fPreparedItems) +
        " source=" + (preparedEntries.empty() ? "filesystem" : "scan") + " in " +
        std::to_string(GetTickCount64() - fStartTick) + " ms");
    RunDeletionLoop();
    for (size_t i = 0; i < fFileNames.size(); ++i)
        if (fRequestedGone[i])
            fResult.DeletedFiles.push_back(fFileNames[i]);
    RestoreLoosenedFolders();
    CollectChangedFolders();
    fResult.FilesLinkedElsewhere = fOwnUnlinks.CountLinkedElsewhere();
    // The reading that kept the held entries names their holders: a second
    // one may not end within its budget on a busy machine.
    fResult.FileInUseApplications = fHeldHolders;
    if (fSettings.IdentifyFileInUseApplications && fResult.FileInUseApplications.empty())
        IdentifyApplications();
    if (fSettings.Progress && fLoopRan)
        fSettings.Progress->SetProgress(static_cast<uint32_t>(fRunningTotal),
                                        static_cast<uint32_t>(fRunningTotal));
    if (fCancelled) {
        fResult.HResult = HResultFromWin32(ERROR_CANCELLED);
        fResult.AnyOperationsAborted = true;
        // What the cancel kept is told apart from what failed or changed.
        for (size_t i = 0; i < fFileNames.size(); ++i)
            if (!fRequestedGone[i] && fResult.RequestedPaths[i].FirstError == ERROR_SUCCESS)
                fResult.RequestedPaths[i].FirstError = ERROR_CANCELLED;
    } else if (fFirstError != ERROR_SUCCESS) {
        fResult.HResult = HResultFromWin32(fFirstError);
        fResult.FailureDetail = fFirstErrorDetail;
    }
    LogFinished();
}

} // namespace

void ExecutePermanentDeleteFiles(TFileOperationResult& result, const TPermanentDeleteRequest& request) {
    TPermanentDeleteSettings settings;
    settings.LateContent = request.LateContent;
    settings.ExpectedFolders = request.ExpectedFolders;
    settings.VerifyItem = request.VerifyItem;
    settings.EntriesOwnedBy = request.EntriesOwnedBy;
    settings.ContinueOnError = request.ContinueOnError;
    settings.Progress = request.Progress;
    settings.IdentifyFileInUseApplications = request.IdentifyFileInUseApplications;
    settings.OwnUnlinks = request.OwnUnlinks;
    settings.Held = request.Held;
    settings.IsCancelled = request.IsCancelled;
    settings.Log = request.Log == TDeletionLog::dlLines;
    TPermanentDeletion(result, request.FileNames, settings).Run(request.PreparedEntries);
}

void ExecuteQuietPermanentDelete(TFileOperationResult& result, const TQuietDeleteRequest& request) {
    TPermanentDeleteSettings settings;
    settings.ContinueOnError = request.ContinueOnError;
    settings.IsCancelled = request.IsCancelled;
    settings.Log = false;
    settings.RequestedIdentities = request.RequestedIdentities;
    settings.Held = request.Held;
    settings.OwnUnlinks = request.OwnUnlinks;
    TPermanentDeletion(result, request.FileNames, settings).Run({});
}

std::string FormatDeleteFailureMessage(const TFileOperationResult& result) {
    // The result's code is in the deletion's own log line.
    const std::string lead = "The deletion could not be completed.\r\n\r\n";
    // Each requested item that stays by its first cause, said as every road says it.
    TStayedItems stayed;
    for (const TRequestedPathOutcome& outcome : result.RequestedPaths) {
        if (outcome.FirstError == ERROR_SHARING_VIOLATION)
            stayed.AddHeld(1, "");
        else if (outcome.FirstError == ERROR_RETRY)
            ++stayed.Changed;
        else if (outcome.FirstError != ERROR_SUCCESS && outcome.FirstError != ERROR_CANCELLED)
            stayed.AddFailed(outcome.FirstError, outcome.FirstErrorDetail);
    }
    if (stayed.Held > 0)
        stayed.Holders = result.FileInUseApplications;
    std::vector<std::string> reasons = FormatStayReasons(stayed);
    if (reasons.empty())
        // No item told its own: the result's cause alone.
        reasons.push_back(result.FailureDetail == TFailureDetail::fdHeld
                              ? FormatHeldItemsReason(1, result.FileInUseApplications)
                              : DescribeFailureCause(result.HResult, result.FailureDetail));
    std::string text = lead;
    for (size_t i = 0; i < reasons.size(); ++i)
        text += (i == 0 ? "" : "\r\n") + reasons[i];
    return text;
}

} // namespace bh
