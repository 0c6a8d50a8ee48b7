#include "cleanup/temp_folder_cleanup.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/tree_walk.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace bh {

namespace {

// Deep enough for any real temporary tree; a deeper one is counted to here.
constexpr int kMaxWalkDepth = 256;

std::string WithoutTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

class TTotalsWalk : public ITreeWalkVisitor {
public:
    TTotalsWalk(const std::function<bool()>& isCancelled, TTempFolderTotals& totals)
        : fIsCancelled(isCancelled), fTotals(totals) {}

    void Add(const TFileStatus& status) {
        if (status.Kind != fkDirectory)
            ++fTotals.Files;
        fTotals.Size += fBytes.Add(status);
    }

    void Contents(int dirFd) { WalkTreeBelow(dirFd, {}, 1, kMaxWalkDepth, *this); }

    bool ShouldContinue() override {
        if (fTotals.Cancelled)
            return false;
        if (fIsCancelled && fIsCancelled()) {
            fTotals.Cancelled = true;
            return false;
        }
        return true;
    }

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        if (entry.StatError != ERROR_SUCCESS)
            return false;
        Add(entry.Status);
        return entry.Status.Kind == fkDirectory;
    }

private:
    const std::function<bool()>& fIsCancelled;
    TTempFolderTotals& fTotals;
    TAllocatedBytes fBytes;
};

// Appends the user's own entries below a selected folder, each folder
// before its content.
class TPlanWalk : public ITreeWalkVisitor {
public:
    TPlanWalk(uint32_t uid, TTempRemovalPlan& plan) : fUid(uid), fPlan(plan) {}

    void Add(const std::string& path, int32_t itemIndex, TFileKind kind, const TEntryIdentity& identity,
             const TFileStatus& status) {
        fPlan.Entries.push_back({.Path = path,
                                 .IsDirectory = kind == fkDirectory,
                                 .RootIndex = itemIndex,
                                 .IsSymbolicLink = kind == fkSymbolicLink,
                                 .Device = identity.Device,
                                 .Inode = identity.Inode,
                                 .BirthTime = identity.BirthTime,
                                 .Generation = identity.Generation});
        fPlan.Listed[path] = {.ItemIndex = itemIndex,
                              .Kind = kind,
                              .Identity = identity,
                              .Size = status.Size,
                              .LastWriteTime = status.LastWriteTime};
    }

    // Everything below the item's folder open on dirFd at `folder`.
    void Contents(int dirFd, const std::string& folder, int32_t itemIndex) {
        fItemIndex = itemIndex;
        WalkTreeBelow(dirFd, folder, 1, kMaxWalkDepth, *this);
    }

    bool Visit(int dirFd, const std::string& folder, const TDirectoryEntry& entry) override {
        // Another user's entry, a socket or device: not offered, and its
        // folder stays with it.
        if (entry.StatError != ERROR_SUCCESS || entry.Status.Kind == fkOther || entry.Status.OwnerId != fUid)
            return false;
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        CompleteEntryIdentityAt(dirFd, entry.Name.data(), identity);
        Add(folder + "/" + std::string(entry.Name), fItemIndex, entry.Status.Kind, identity, entry.Status);
        return entry.Status.Kind == fkDirectory;
    }

private:
    uint32_t fUid;
    TTempRemovalPlan& fPlan;
    int32_t fItemIndex = 0;
};

} // namespace

TTempRemovalPlan PlanTempCleanupRemoval(const TTempCleanupSelection& selection, uint32_t uid) {
    TTempRemovalPlan plan;
    TUniqueFd fd;
    if (OpenDirectory(selection.Folder, fd) != ERROR_SUCCESS)
        return plan;
    TPlanWalk walk(uid, plan);
    for (size_t i = 0; i < selection.Items.size(); ++i) {
        const TTempFolderItem& item = selection.Items[i];
        const std::string path = TempItemPath(selection.Folder, item);
        TFileStatus status;
        status.Size = item.Size;
        status.LastWriteTime = item.LastWriteTime;
        const auto index = static_cast<int32_t>(i);
        walk.Add(path, index, item.IsFolder ? fkDirectory : fkFile, item.Identity, status);
        if (!item.IsFolder)
            continue;
        // The folder opened must be the one listed, or nothing below it is planned.
        TUniqueFd child;
        TEntryIdentity opened;
        if (OpenDirectoryAt(fd.Get(), item.Name.c_str(), child) == ERROR_SUCCESS &&
            ReadEntryIdentityAt(child.Get(), "", opened) == ERROR_SUCCESS && item.Identity.SameEntry(opened))
            walk.Contents(child.Get(), path, index);
    }
    return plan;
}

TTempRemovalCheck::TTempRemovalCheck(const TTempCleanupSelection& selection, const TTempRemovalPlan& plan,
                                     uint32_t uid, std::function<THeldPaths()> readHeldPaths,
                                     std::string logCategory)
    : fFolder(selection.Folder), fListed(plan.Listed), fUid(uid), fReadHeldPaths(std::move(readHeldPaths)),
      fLogCategory(std::move(logCategory)) {
    for (const TTempFolderItem& item : selection.Items)
        fItemPaths.push_back(TempItemPath(selection.Folder, item));
}

bool TTempRemovalCheck::Verify(const TFileOperationItem& found) {
    const char* reason = nullptr;
    auto listed = fListed.find(found.Path);
    if (listed == fListed.end()) {
        reason = "not listed";
    } else if (found.Identity.Kind != listed->second.Kind) {
        reason = "kind changed";
    } else if (!listed->second.Identity.SameEntry(found.Identity)) {
        reason = "replaced";
    } else if (!found.OwnerId || *found.OwnerId != fUid) {
        reason = "owner changed";
    } else if (listed->second.Kind == fkFile &&
               (found.Size != listed->second.Size || found.LastWriteTime != listed->second.LastWriteTime)) {
        reason = "changed since listed";
    } else {
        std::lock_guard<std::mutex> lock(fMutex);
        // One reading of the processes for the whole run.
        if (!fHeld)
            fHeld = fReadHeldPaths ? fReadHeldPaths() : THeldPaths();
        const std::string& item = fItemPaths[static_cast<size_t>(listed->second.ItemIndex)];
        if (fHeld->IsAtOrBelowHeld(item))
            reason = "in use by a process";
    }
    if (!reason)
        return true;
    LogDiagnostic(fLogCategory, "Kept=" + Quoted(found.Path) + "; Reason=" + Quoted(reason));
    return false;
}

int64_t CountNotOffered(const TTempCleanupSelection& selection) {
    return std::max<int64_t>(selection.EntryCount - static_cast<int64_t>(selection.Items.size()),
                             selection.HeldCount);
}

TTempCleanupOutcome TallyTempCleanup(const TTempCleanupSelection& selection,
                                     const TFileOperationResult& result) {
    TTempCleanupOutcome outcome;
    outcome.BytesFreed = result.BytesFreed;
    const std::unordered_set<std::string> gone(result.DeletedFiles.begin(), result.DeletedFiles.end());
    for (const TTempFolderItem& item : selection.Items) {
        const bool removed = gone.contains(TempItemPath(selection.Folder, item));
        ++(item.IsFolder ? (removed ? outcome.FoldersRemoved : outcome.FoldersLeft)
                         : (removed ? outcome.FilesRemoved : outcome.FilesLeft));
    }
    return outcome;
}

std::string TempItemPath(const std::string& folder, const TTempFolderItem& item) {
    return folder == "/" ? "/" + item.Name : folder + "/" + item.Name;
}

TTempCleanupSelection SelectTempCleanupItems(const std::string& folder, uint32_t uid,
                                             const THeldPaths& held) {
    TTempCleanupSelection selection;
    selection.Folder = WithoutTrailingSeparator(folder);
    std::vector<TTempFolderItem> own;
    // One listing gives the items with their status and the count of all entries.
    selection.Error = SelectOwnTempFolderItems(selection.Folder, uid, own, selection.EntryCount);
    for (TTempFolderItem& item : own) {
        if (held.IsAtOrBelowHeld(TempItemPath(selection.Folder, item)))
            ++selection.HeldCount;
        else
            selection.Items.push_back(std::move(item));
    }
    return selection;
}

bool IsFolderWithoutEntries(const std::string& folder) {
    TUniqueFd fd;
    if (OpenDirectory(WithoutTrailingSeparator(folder), fd) != ERROR_SUCCESS)
        return false;
    TDirectoryEnumerator enumerator;
    if (enumerator.List(fd.Get(), TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
        return false;
    return enumerator.Entries().empty();
}

TTempFolderTotals MeasureTempCleanupItems(const TTempCleanupSelection& selection,
                                          const std::function<bool()>& isCancelled) {
    TTempFolderTotals totals;
    TUniqueFd fd;
    if ((totals.Error = OpenDirectory(selection.Folder, fd)) != ERROR_SUCCESS)
        return totals;
    TTotalsWalk walk(isCancelled, totals);
    for (const TTempFolderItem& item : selection.Items) {
        if (totals.Cancelled)
            break;
        TFileStatus status;
        // The item as it is now; one that changed its identity is not counted.
        if (StatAt(fd.Get(), item.Name.c_str(), status) != ERROR_SUCCESS ||
            status.Inode != item.Identity.Inode || status.Device != item.Identity.Device)
            continue;
        walk.Add(status);
        if (status.Kind != fkDirectory)
            continue;
        TUniqueFd child;
        if (OpenDirectoryAt(fd.Get(), item.Name.c_str(), child) == ERROR_SUCCESS)
            walk.Contents(child.Get());
    }
    return totals;
}

} // namespace bh
