#include "fileops/listed_removal_tally.h"

#include <algorithm>

namespace bh {

void TStayedItems::AddHeld(int64_t items, const std::string& holder) {
    Held += items;
    if (!holder.empty() && std::find(Holders.begin(), Holders.end(), holder) == Holders.end())
        Holders.push_back(holder);
}

void TStayedItems::Add(const TStayedItems& other) {
    Held += other.Held;
    for (const std::string& holder : other.Holders)
        AddHeld(0, holder);
    Changed += other.Changed;
    Holding.Add(other.Holding);
    TooLarge += other.TooLarge;
    BeyondListing += other.BeyondListing;
    Cancelled += other.Cancelled;
    for (const TFailedItems& failed : other.Failed)
        AddFailed(failed.Error, failed.Detail, failed.Items);
}

void TStayedItems::AddFailed(DWORD error, TFailureDetail detail, int64_t items) {
    auto found = std::find_if(Failed.begin(), Failed.end(), [error, detail](const TFailedItems& failed) {
        return failed.Error == error && failed.Detail == detail;
    });
    if (found == Failed.end())
        Failed.push_back({error, items, detail});
    else
        found->Items += items;
}

int64_t TStayedItems::FailedCount() const {
    int64_t count = 0;
    for (const TFailedItems& failed : Failed)
        count += failed.Items;
    return count;
}

void TListedRemovalTally::AddItem(bool isFolder, bool gone, const TRequestedPathOutcome& outcome,
                                  const TItemKept& kept, std::optional<TUntaken> unplanned) {
    // What went from inside the item counts whatever became of the item.
    FilesRemoved += outcome.FilesRemovedBelow;
    FoldersRemoved += outcome.FoldersRemovedBelow;
    // Gone before its turn (taken out of the folder meanwhile): not this removal's to count.
    if (outcome.AlreadyGone)
        return;
    if (gone) {
        ++(isFolder ? FoldersRemoved : FilesRemoved);
        return;
    }
    ++(isFolder ? FoldersLeft : FilesLeft);
    if (kept.Reason == TKeptReason::krHeld) {
        Stayed.AddHeld(1, kept.Holder);
    } else if (outcome.FirstError == ERROR_SHARING_VIOLATION) {
        // The deletion left what a process holds; who holds it is the caller's to add.
        Stayed.AddHeld(1, "");
    } else if (unplanned && outcome.FirstError == ERROR_DIR_NOT_EMPTY) {
        Stayed.Holding.Add(*unplanned);
    } else if (outcome.FirstError == ERROR_CANCELLED) {
        ++Stayed.Cancelled;
    } else if (kept.Reason == TKeptReason::krChanged || outcome.FirstError == ERROR_SUCCESS ||
               outcome.FirstError == ERROR_RETRY || outcome.FirstError == ERROR_DIR_NOT_EMPTY) {
        // Refused as changed, or still there without a failure, or a folder
        // written into since: the removal keeps what it did not list.
        ++Stayed.Changed;
    } else {
        Stayed.AddFailed(outcome.FirstError, outcome.FirstErrorDetail);
    }
}

void TListedRemovalTally::Add(const TListedRemovalTally& other) {
    FilesRemoved += other.FilesRemoved;
    FoldersRemoved += other.FoldersRemoved;
    FilesLeft += other.FilesLeft;
    FoldersLeft += other.FoldersLeft;
    NotOffered += other.NotOffered;
    NotOfferedBy.Add(other.NotOfferedBy);
    BytesFreed += other.BytesFreed;
    LinkedElsewhere += other.LinkedElsewhere;
    Stayed.Add(other.Stayed);
}

} // namespace bh
