/*
 * Picks the top-level items of a temporary folder that may be cleaned, plans their removal,
 * measures them and afterwards counts what went and what stayed. The selection is the value shared
 * by these steps: listing the folder fills it, and planning, measuring and tallying read it. An
 * item's position in Items is also its number in the plan, the check and the deletion's requested
 * paths, so the list must keep its order from planning until the tally is made.
 */
#include "cleanup/temp_folder_cleanup.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/tree_walk.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace bh {

namespace {

// Deep enough for any real temporary tree; a deeper one is counted to here.
constexpr int kMaxWalkDepth = 256;

// The length test keeps "/" as it is and stops back() from being called on an empty string;
// "/tmp//" becomes "/tmp".
std::string WithoutTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The process that holds the item, or anything below it; a folder that
// cannot be looked into counts as held, and so does a check cancelled.
// (What is removed is checked again by entry just before it goes.)
std::optional<std::string> HolderOfItem(int folderFd, const TListedItem& item, const THeldEntries& held,
                                        const std::function<bool()>& isCancelled) {
    // The item's own identity is tested first, so a held folder is answered without being opened.
    if (held.Holds(item.Identity.Device, item.Identity.Inode))
        return held.HolderOf(item.Identity.Device, item.Identity.Inode);
    if (!item.IsFolder)
        return std::nullopt;
    // An empty string is still a value, unlike nullopt: the caller counts the item as held but has
    // no process name to list.
    TUniqueFd child;
    if (OpenDirectoryAt(folderFd, item.Name.c_str(), child) != ERROR_SUCCESS)
        return std::string();
    return held.FindHolderOfFolderOrBelow(child.Get(), kMaxWalkDepth, isCancelled);
}

// Adds files and allocated bytes to the caller's totals. It keeps references to the totals and to
// the cancel function, so both must outlive the walk.
class TTotalsWalk : public ITreeWalkVisitor {
public:
    TTotalsWalk(const std::function<bool()>& isCancelled, TTempFolderTotals& totals)
        : fIsCancelled(isCancelled), fTotals(totals) {}

    // A folder adds its own blocks to the size but nothing to the file count: a folder with two
    // files adds 2 to Files and three entries' worth to Size.
    void Add(const TFileStatus& status) {
        if (status.Kind != fkDirectory)
            ++fTotals.Files;
        fTotals.Size += fBytes.Add(status);
    }

    void Contents(int dirFd) { WalkTreeBelow(dirFd, {}, 1, kMaxWalkDepth, *this); }

    // Cancelled is sticky: once set, the walk is refused without asking the function again. An
    // empty function means the walk cannot be cancelled.
    bool ShouldContinue() override {
        if (fTotals.Cancelled)
            return false;
        if (fIsCancelled && fIsCancelled()) {
            fTotals.Cancelled = true;
            return false;
        }
        return true;
    }

    // The result says whether to go into the entry, so it is true for a counted folder only. An
    // entry whose status could not be read is neither counted nor entered.
    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        if (entry.StatError != ERROR_SUCCESS)
            return false;
        Add(entry.Status);
        return entry.Status.Kind == fkDirectory;
    }

private:
    const std::function<bool()>& fIsCancelled;
    TTempFolderTotals& fTotals;
    // One counter serves the whole selection, so a file hard-linked under two different items is
    // still counted once.
    TAllocatedBytes fBytes;
};

} // namespace

TRemovalPlan PlanTempCleanupRemovalIn(int folderFd, const TTempCleanupSelection& selection, uint32_t uid,
                                      const std::function<bool()>& isCancelled,
                                      const TRemovalPlanLimits& limits) {
    // The uid limits the plan to the user's own entries, and the depth limit is the same one the
    // held check and the measurement use.
    return PlanItemsRemoval(
        folderFd, selection.Folder, selection.Items,
        {.EntriesOwnedBy = uid, .MaxDepth = kMaxWalkDepth, .Limits = limits, .IsCancelled = isCancelled});
}

TRemovalPlan PlanTempCleanupRemoval(const TTempCleanupSelection& selection, uint32_t uid,
                                    const std::function<bool()>& isCancelled,
                                    const TRemovalPlanLimits& limits) {
    TUniqueFd fd;
    // A folder that cannot be opened gives an empty plan, with no error of its own to tell it from
    // a selection without items.
    if (OpenDirectory(selection.Folder, fd) != ERROR_SUCCESS)
        return {};
    return PlanTempCleanupRemovalIn(fd.Get(), selection, uid, isCancelled, limits);
}

TListedRemovalTally TallyTempCleanup(const TTempCleanupSelection& selection,
                                     const TFileOperationResult& result, const TPlannedRemovalCheck& check,
                                     const TRemovalPlan& plan) {
    TListedRemovalTally tally;
    tally.BytesFreed = result.BytesFreed;
    tally.LinkedElsewhere = result.FilesLinkedElsewhere;
    // What is neither offered nor held was never offered: 10 entries with 6 items and 1 held leave
    // 3. The lower bound keeps the count from going negative.
    tally.NotOffered = std::max<int64_t>(
        0, selection.EntryCount - static_cast<int64_t>(selection.Items.size()) - selection.HeldCount);
    tally.NotOfferedBy = selection.Untaken;
    // Held items are entered as left before the loop, because they are not in Items: 3 held of
    // which 1 is a folder give 1 folder and 2 files left.
    tally.FoldersLeft = selection.HeldFolders;
    tally.FilesLeft = selection.HeldCount - selection.HeldFolders;
    tally.Stayed.Held = selection.HeldCount;
    tally.Stayed.Holders = selection.HeldBy;
    // The deletion names what went by full path, so TempItemPath must build exactly the same text
    // here as was used for the request.
    const std::unordered_set<std::string> gone(result.DeletedFiles.begin(), result.DeletedFiles.end());
    for (size_t i = 0; i < selection.Items.size(); ++i) {
        const auto item = static_cast<int32_t>(i);
        // The position ties the item to its requested path, its check and its plan. When the
        // deletion reported fewer paths than there are items, the rest get a default outcome
        // instead of a read past the end.
        tally.AddItem(selection.Items[i].IsFolder,
                      gone.contains(TempItemPath(selection.Folder, selection.Items[i])),
                      i < result.RequestedPaths.size() ? result.RequestedPaths[i] : TRequestedPathOutcome{},
                      check.KeptOf(item), plan.UnplannedIn(item));
    }
    return tally;
}

// The root is a case of its own because "/" + "/" + name would give "//name". Any other folder is
// expected without a trailing separator, as the selection stores it.
std::string TempItemPath(const std::string& folder, const TListedItem& item) {
    return folder == "/" ? "/" + item.Name : folder + "/" + item.Name;
}

TTempCleanupSelection SelectTempCleanupItemsIn(int folderFd, const std::string& folder, uint32_t uid,
                                               const THeldEntries& held,
                                               const std::function<bool()>& isCancelled) {
    TTempCleanupSelection selection;
    selection.Folder = WithoutTrailingSeparator(folder);
    std::vector<TListedItem> own;
    // One listing gives the items with their status and the count of all entries.
    selection.Error =
        SelectOwnTempFolderItemsIn(folderFd, uid, own, selection.EntryCount, &selection.Untaken);
    // Each own item goes to one side only: moved to Items when no holder is found, otherwise
    // counted as held. Items therefore keeps the order of the listing.
    for (TListedItem& item : own) {
        const std::optional<std::string> holder = HolderOfItem(folderFd, item, held, isCancelled);
        if (!holder) {
            selection.Items.push_back(std::move(item));
            continue;
        }
        ++selection.HeldCount;
        selection.HeldFolders += item.IsFolder ? 1 : 0;
        // Names are listed once, in the order first met; a holder without a name adds to the count
        // only.
        if (!holder->empty() &&
            std::find(selection.HeldBy.begin(), selection.HeldBy.end(), *holder) == selection.HeldBy.end())
            selection.HeldBy.push_back(*holder);
    }
    return selection;
}

TTempCleanupSelection SelectTempCleanupItems(const std::string& folder, uint32_t uid,
                                             const THeldEntries& held,
                                             const std::function<bool()>& isCancelled) {
    TUniqueFd fd;
    // A nonzero result is an error. The selection returned then carries the folder and the error
    // with no items, so the caller can still name the folder.
    if (DWORD error = OpenDirectory(WithoutTrailingSeparator(folder), fd)) {
        TTempCleanupSelection selection;
        selection.Folder = WithoutTrailingSeparator(folder);
        selection.Error = error;
        return selection;
    }
    return SelectTempCleanupItemsIn(fd.Get(), folder, uid, held, isCancelled);
}

bool IsFolderWithoutEntries(const std::string& folder) {
    TUniqueFd fd;
    // False also stands for "could not be told", so a true result means that the listing succeeded
    // and found nothing.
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
    for (const TListedItem& item : selection.Items) {
        // The flag is set inside a folder's walk, and the totals are then partial; callers must
        // look at Cancelled before using them.
        if (totals.Cancelled)
            break;
        TFileStatus status;
        // The item as it is now; one that changed its identity is not counted.
        if (StatAt(fd.Get(), item.Name.c_str(), status) != ERROR_SUCCESS ||
            status.Inode != item.Identity.Inode || status.Device != item.Identity.Device)
            continue;
        // The item itself is added first and its content after it. If a folder cannot be opened,
        // its own blocks stay in the total and its content is missing from it.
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
