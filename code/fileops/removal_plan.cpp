/*
 * Builds the bounded list of entries a removal may touch, item by item. AddItem appends the item
 * itself and, for a folder, lets TWalk append what lies below; both go through Add, which checks
 * the limits. Going over them only sets fItemOverBound, which halts the walk, and AddItem then
 * decides between refusing the plan and cutting the item off again. Cancelling empties the plan at
 * once. Entries and Details grow and shrink together, and items must come with ascending root
 * indices, because UnplannedIn searches the marks by bisection.
 */
#include "fileops/removal_plan.h"

#include "platform/directory_enumerator.h"
#include "platform/entry_identity.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"
#include "platform/tree_walk.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace bh {

// Appends the planned user's entries below an item, each under the folder
// entry the walk is in.
class TRemovalPlanner::TWalk : public ITreeWalkVisitor {
public:
    TWalk(TRemovalPlanner& planner, int32_t rootIndex, int32_t itemEntry)
        : fPlanner(planner), fRootIndex(rootIndex) {
        // The lowest level stands for the item itself, so its direct children get itemEntry as
        // their parent.
        fLevels.push_back({itemEntry, {}, 0});
    }

    bool ShouldContinue() override {
        if (fPlanner.IsStopped())
            return false;
        if (fPlanner.fOptions.IsCancelled && fPlanner.fOptions.IsCancelled()) {
            // Stop empties the plan in the middle of the walk, so the indices kept in fLevels
            // point at nothing from here on; the other callbacks test IsStopped before they use
            // them.
            fPlanner.Stop(TPlanState::psCancelled);
            return false;
        }
        return true;
    }

    bool Visit(int dirFd, const std::string&, const TDirectoryEntry& entry) override {
        // Another user's entry, a socket or device: not planned, and its folder stays with it.
        if (fPlanner.IsStopped())
            return false;
        std::optional<TUntaken> untaken = UntakenOf(entry, fPlanner.fOptions.EntriesOwnedBy);
        if (!untaken && ChangedSince(entry.Status))
            untaken = TUntaken::utChanged;
        if (untaken) {
            // One reason for the item, whatever the listing's order: the first kind of TUntaken it holds.
            std::vector<int32_t>& marked = fPlanner.fPlan.HoldingUnplanned;
            std::vector<TUntaken>& kinds = fPlanner.fPlan.HoldingUnplannedKinds;
            // Items are walked one after another, so a mark for this item can only be the last
            // one. That keeps each item marked once and both vectors the same length.
            if (marked.empty() || marked.back() != fRootIndex) {
                marked.push_back(fRootIndex);
                kinds.push_back(*untaken);
            } else {
                // The lower enumerator wins, so the order of TUntaken's values decides which
                // reason is told.
                kinds.back() = std::min(kinds.back(), *untaken);
            }
            return false;
        }
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        CompleteEntryIdentityAt(dirFd, entry.Name.data(), identity);
        TLevel& level = fLevels.back();
        // Taken before Add, which puts the entry at just this index; the entries below the folder
        // will name it as their parent.
        const auto index = static_cast<int32_t>(fPlanner.fPlan.Entries.size());
        const bool isFolder = entry.Status.Kind == fkDirectory;
        if (!fPlanner.Add({.Path = std::string(entry.Name),
                           .IsDirectory = isFolder,
                           .RootIndex = fRootIndex,
                           .IsSymbolicLink = entry.Status.Kind == fkSymbolicLink,
                           .Device = identity.Device,
                           .Inode = identity.Inode,
                           .BirthTime = identity.BirthTime,
                           .Generation = identity.Generation,
                           .Parent = level.Folder},
                          {entry.Status.Size, entry.Status.LastWriteTime, entry.Status.ChangeTime}))
            return false;
        if (isFolder)
            level.Subfolders.push_back(index);
        // Only a planned folder is entered; a symbolic link is an entry of its own and is not
        // followed.
        return isFolder;
    }

    // The walk enters the planned subfolders of a listing in its order.
    void OnEnterFolder(const std::string& name) override {
        TLevel& level = fLevels.back();
        const std::vector<TDirectDeleteEntry>& entries = fPlanner.fPlan.Entries;
        // Finds the folder by name from where the last search ended, passing over planned
        // subfolders the walk did not enter. With a, b and c planned and only a and c entered,
        // Next goes from 1 past b to 2, and is 3 afterwards. IsStopped comes first because a
        // stopped plan has no entries left to index.
        while (!fPlanner.IsStopped() && level.Next < level.Subfolders.size() &&
               entries[static_cast<size_t>(level.Subfolders[level.Next])].Path != name)
            ++level.Next;
        if (fPlanner.IsStopped() || level.Next == level.Subfolders.size()) {
            assert(fPlanner.IsStopped());
            // A level is pushed even when stopped, so that the pop in OnLeaveFolder still matches
            // its enter.
            fLevels.push_back({kNoPlannedParent, {}, 0});
            return;
        }
        fLevels.push_back({level.Subfolders[level.Next++], {}, 0});
    }

    void OnLeaveFolder() override { fLevels.pop_back(); }

private:
    struct TLevel {
        int32_t Folder;                  // the plan's entry of the folder listed
        std::vector<int32_t> Subfolders; // its planned subfolders, as listed
        size_t Next;
    };

    // The entry changed at or after the moment the plan takes only older ones from.
    bool ChangedSince(const TFileStatus& status) const {
        const TRemovalPlanOptions& options = fPlanner.fOptions;
        if (!options.UnchangedBefore)
            return false;
        const FILETIME changed =
            options.OwnUnlinks ? options.OwnUnlinks->ChangeTimeBefore(status) : status.ChangeTime;
        // A change at the very moment counts as since: with the limit at 100 ticks, 99 is planned
        // and 100 is left out.
        return FileTimeTicks(changed) >= FileTimeTicks(*options.UnchangedBefore);
    }

    TRemovalPlanner& fPlanner;
    int32_t fRootIndex;
    std::vector<TLevel> fLevels;
};

TRemovalPlanner::TRemovalPlanner(TRemovalPlan& plan, TRemovalPlanOptions options)
    : fPlan(plan), fOptions(std::move(options)) {}

bool TRemovalPlanner::Add(TDirectDeleteEntry entry, const TPlannedDetail& detail) {
    const size_t reservedEntries = fReserved.Entries + fItemReserve.Entries;
    const size_t reservedNameBytes = fReserved.NameBytes + fItemReserve.NameBytes;
    // The entry count does not yet include the new entry, hence >=, while the name bytes do, hence
    // >. With a limit of 10 and 2 entries reserved, an eighth entry still fits (7 + 2 is below 10)
    // and a ninth does not.
    if (fPlan.Entries.size() + reservedEntries >= fOptions.Limits.MaxEntries ||
        fPlan.NameBytes + reservedNameBytes + entry.Path.size() > fOptions.Limits.MaxNameBytes) {
        fItemOverBound = true;
        return false;
    }
    fPlan.NameBytes += entry.Path.size();
    fPlan.Entries.push_back(std::move(entry));
    fPlan.Details.push_back(detail);
    return true;
}

// Ends planning for good: with State no longer psComplete, IsStopped holds and later AddItem calls
// return at once. The two large vectors are swapped with empty ones because clear() would keep
// their capacity.
void TRemovalPlanner::Stop(TPlanState state) {
    fPlan.State = state;
    // Nothing of a refused plan may go: its memory goes back at once.
    std::vector<TDirectDeleteEntry>().swap(fPlan.Entries);
    std::vector<TPlannedDetail>().swap(fPlan.Details);
    fPlan.HoldingUnplanned.clear();
    fPlan.HoldingUnplannedKinds.clear();
    fPlan.NameBytes = 0;
}

bool TRemovalPlan::HoldsUnplanned(int32_t item) const {
    return UnplannedIn(item).has_value();
}

// Needs HoldingUnplanned in ascending order. With the marks 1, 4 and 6, item 4 is found at
// position 1 and gets the kind there, while item 5 lands on 6 and yields none.
std::optional<TUntaken> TRemovalPlan::UnplannedIn(int32_t item) const {
    assert(HoldingUnplanned.size() == HoldingUnplannedKinds.size());
    const auto found = std::lower_bound(HoldingUnplanned.begin(), HoldingUnplanned.end(), item);
    if (found == HoldingUnplanned.end() || *found != item)
        return std::nullopt;
    return HoldingUnplannedKinds[static_cast<size_t>(found - HoldingUnplanned.begin())];
}

TItemPlanning TRemovalPlanner::AddItem(int dirFd, const std::string& folderPath, const TListedItem& item,
                                       int32_t rootIndex, const TPlanReserve& alongside) {
    if (fPlan.State != TPlanState::psComplete)
        return fPlan.State == TPlanState::psCancelled ? TItemPlanning::ipCancelled
                                                      : TItemPlanning::ipOverBound;
    if (fOptions.IsCancelled && fOptions.IsCancelled()) {
        Stop(TPlanState::psCancelled);
        return TItemPlanning::ipCancelled;
    }
    // The sizes before the item are what TruncateTo goes back to if it does not fit.
    const size_t first = fPlan.Entries.size();
    const size_t nameBytes = fPlan.NameBytes;
    fItemOverBound = false;
    // Set before the first Add, so the room the item needs elsewhere counts against the limits
    // from its own entry on.
    fItemReserve = alongside;
    const auto index = static_cast<int32_t>(first);
    if (Add({.Path = JoinPath(folderPath, item.Name),
             .IsDirectory = item.IsFolder,
             .RootIndex = rootIndex,
             .IsSymbolicLink = item.IsSymbolicLink,
             .Device = item.Identity.Device,
             .Inode = item.Identity.Inode,
             .BirthTime = item.Identity.BirthTime,
             .Generation = item.Identity.Generation},
            {item.Size, item.LastWriteTime, item.ChangeTime}) &&
        item.IsFolder && !item.IsSymbolicLink) {
        // The folder opened must be the one listed, or nothing below it is planned.
        TUniqueFd child;
        // Read from the descriptor that is then walked, not by name again, so a folder swapped in
        // under the name later does not change what is walked.
        TEntryIdentity opened;
        if (OpenDirectoryAt(dirFd, item.Name.c_str(), child) == ERROR_SUCCESS &&
            ReadEntryIdentityAt(child.Get(), "", opened) == ERROR_SUCCESS &&
            item.Identity.SameEntry(opened)) {
            TWalk walk(*this, rootIndex, index);
            WalkTreeBelow(child.Get(), {}, 1, fOptions.MaxDepth, walk);
        }
    }
    if (fPlan.State == TPlanState::psCancelled)
        return TItemPlanning::ipCancelled;
    const TItemStart start{rootIndex, first, nameBytes, fItemReserve};
    fItemReserve = {};
    if (!fItemOverBound) {
        // The reserve becomes lasting only now that the item is in; a later item has to fit beside
        // it.
        fReserved.Entries += start.Reserve.Entries;
        fReserved.NameBytes += start.Reserve.NameBytes;
        fLastItem = start;
        return TItemPlanning::ipPlanned;
    }
    // Cleared so that the next item can be tried. With room for 100 entries and 90 planned, an
    // item of 20 is cut back to 90, and one of 5 after it still fits under obLeaveItem.
    fItemOverBound = false;
    if (fOptions.OverBound == TOverBound::obRefuseWhole)
        Stop(TPlanState::psOverBound);
    else
        TruncateTo(start); // the item goes whole or not at all
    return TItemPlanning::ipOverBound;
}

// Leaves fReserved alone: an item that did not fit never added to it, and TakeBackLastItem
// subtracts its share itself. The mark to drop can only be the last one.
void TRemovalPlanner::TruncateTo(const TItemStart& start) {
    if (!fPlan.HoldingUnplanned.empty() && fPlan.HoldingUnplanned.back() == start.RootIndex) {
        fPlan.HoldingUnplanned.pop_back();
        fPlan.HoldingUnplannedKinds.pop_back();
    }
    fPlan.Entries.resize(start.Entries);
    fPlan.Details.resize(start.Entries);
    fPlan.NameBytes = start.NameBytes;
}

// Works once per planned item: fLastItem is reset at the end, and a second call in a row would
// fail the assertion. The item must still be the last in the plan, since everything after its
// start is cut off.
void TRemovalPlanner::TakeBackLastItem() {
    assert(fLastItem.RootIndex >= 0 && fPlan.State == TPlanState::psComplete);
    TruncateTo(fLastItem);
    fReserved.Entries -= fLastItem.Reserve.Entries;
    fReserved.NameBytes -= fLastItem.Reserve.NameBytes;
    fLastItem = {};
}

// Stops at the first item that is not planned. Under obRefuseWhole or after a cancel the plan
// returned is empty, and State tells which it was.
TRemovalPlan PlanItemsRemoval(int folderFd, const std::string& folderPath,
                              const std::vector<TListedItem>& items, const TRemovalPlanOptions& options) {
    TRemovalPlan plan;
    TRemovalPlanner planner(plan, options);
    for (size_t i = 0; i < items.size(); ++i)
        if (planner.AddItem(folderFd, folderPath, items[i], static_cast<int32_t>(i)) !=
            TItemPlanning::ipPlanned)
            break;
    return plan;
}

} // namespace bh
