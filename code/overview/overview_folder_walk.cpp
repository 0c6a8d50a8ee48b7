/*
 * Finds the folders worth a row by walking down from a start folder and cutting off branches too
 * small to matter. One loop serves both modes: it takes a folder's total or its change as the
 * amount and passes over folders whose amount sits mostly in one child, so that the row lands on
 * the more specific folder. Concentration mode stops below each row, while change mode goes on and
 * hands folders at the depth limit to a plainer walk without the one-child rule.
 */
#include "overview/overview_folder_walk.h"

#include "foundation/size_format.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <cstdlib>

namespace bh {

namespace {

// A folder's current total against its saved one, for the change walk.
int64_t ChangeOf(TOverviewCalculationState& state, TIndexedFolder* folder) {
    return folder->GetTotalAllocatedFolderSize() - state.ReferenceAllocatedSize(folder);
}

// One folder entered by a change walk: false, with its children skipped,
// when it and its saved counterpart are both below the threshold (nothing
// below can then change by it); else its change.
bool EnterChangeFolder(TOverviewCalculationState& state, TIndexedTreeTraversal& walk, TIndexedFolder* folder,
                       int64_t threshold, int64_t& delta) {
    ++state.Counters.ChangedFoldersVisited;
    const int64_t current = folder->GetTotalAllocatedFolderSize();
    // -1 means not looked up yet. A folder that is large now skips the lookup in the condition and
    // gets it when delta is computed, so the saved size is fetched once either way.
    int64_t reference = -1;
    if (current < threshold && (reference = state.ReferenceAllocatedSize(folder)) < threshold) {
        ++state.Counters.SizePruned;
        walk.SkipChildren();
        return false;
    }
    // Done before the children are visited, since both the largest-child test and the walk itself
    // then ask for their saved sizes.
    state.PrefetchSavedSubfolders(folder);
    delta = current - (reference < 0 ? state.ReferenceAllocatedSize(folder) : reference);
    return true;
}

// The walk from a folder at the depth limit in change mode: every folder
// that changed by the threshold, with no concentration rule.
void WalkDeepChanges(TOverviewCalculationState& state, TIndexedFolder* startFolder, int64_t threshold,
                     std::vector<TOverviewEntry>& target) {
    // The new walk starts at the given folder itself, so that folder can get a row here too, and
    // it has no depth limit of its own.
    TIndexedTreeTraversal walk(startFolder, {itekEnterFolder}, itcaDirect);
    TIndexedTreeEvent event;
    while (walk.MoveNext(event)) {
        if (state.Cancelled())
            return;
        int64_t delta = 0;
        if (EnterChangeFolder(state, walk, event.Folder, threshold, delta) && std::llabs(delta) >= threshold)
            AddChangedFolder(state, event.Folder, delta, target);
    }
}

// The largest amount of a child folder: its total, or the size of its change.
int64_t LargestChild(TOverviewCalculationState& state, TIndexedFolder* folder, TFolderWalkMode mode) {
    // Starting at 0 makes a folder without children return 0. In change mode a child that shrank
    // by 3 GiB outweighs one that grew by 2 GiB.
    int64_t largest = 0;
    for (TIndexedFolder* child : folder->GetFolders()) {
        const int64_t amount = mode == TFolderWalkMode::Concentration ? child->GetTotalAllocatedFolderSize()
                                                                      : std::llabs(ChangeOf(state, child));
        if (amount > largest)
            largest = amount;
    }
    return largest;
}

} // namespace

void AddChangedFolder(TOverviewCalculationState& state, TIndexedFolder* folder, int64_t delta,
                      std::vector<TOverviewEntry>& target) {
    // Only a saved folder counts as a counterpart: if the saved scan holds no folder at this path,
    // the row says new whatever the sign of delta.
    const TSavedFacts saved = state.LookUpSaved(folder);
    target.push_back(!saved.IsFolder
                         ? state.MakeChangeRow(folder->GetFullPath(), delta, ockNewFolder, "New folder")
                     : delta < 0 ? state.MakeChangeRow(folder->GetFullPath(), delta, ockFolderShrank,
                                                       "Folder shrank since the selected scan")
                                 : state.MakeChangeRow(folder->GetFullPath(), delta, ockFolderGrew,
                                                       "Folder growth since the selected scan"));
}

void WalkFolders(TOverviewCalculationState& state, TIndexedFolder* startFolder,
                 std::vector<TOverviewEntry>& target, int64_t threshold, TFolderWalkMode mode) {
    if (!startFolder)
        return;
    const bool concentration = mode == TFolderWalkMode::Concentration;
    TIndexedTreeTraversal walk(startFolder, {itekEnterFolder}, itcaDirect);
    TIndexedTreeEvent event;
    while (walk.MoveNext(event)) {
        if (state.Cancelled())
            return;
        TIndexedFolder* folder = event.Folder;
        const int32_t depth = event.Depth;
        int64_t amount = 0;
        if (concentration) {
            // A folder exactly at the depth limit can still get a row. A clean-up folder gets
            // none, yet its size still counts in its parent's total and in the parent's largest
            // child.
            if (state.IsKnownCleanupFolder(folder) || depth > kOverviewMaximumWalkDepth) {
                walk.SkipChildren();
                continue;
            }
            amount = folder->GetTotalAllocatedFolderSize();
            if (amount < threshold) {
                walk.SkipChildren();
                continue;
            }
        } else {
            if (!EnterChangeFolder(state, walk, folder, threshold, amount))
                continue;
            // The deep walk covers this folder and everything below it, so the children are
            // skipped here to keep them from being reported twice.
            if (depth >= kOverviewMaximumWalkDepth) {
                WalkDeepChanges(state, folder, threshold, target);
                walk.SkipChildren();
                continue;
            }
            // The children are still entered: one that grew by 5 GiB and one that shrank by 5 GiB
            // leave their parent with no change at all.
            if (std::llabs(amount) < threshold)
                continue;
        }

        const int64_t magnitude = std::llabs(amount);
        const int64_t largestChild = LargestChild(state, folder, mode);
        // Half is rounded up: for 10 GiB a child of 5 GiB makes the walk pass on to the children,
        // while a largest child of 4 GiB gives this folder the row. A folder without child folders
        // is never passed over, not even the start folder or a protected one, as its amount has no
        // deeper place to show.
        const bool passThrough =
            !folder->GetFolders().empty() && (depth == 0 || state.IsProtectedFolder(folder) ||
                                              (largestChild >= 1 && largestChild >= (magnitude + 1) / 2));
        if (passThrough)
            continue;
        if (concentration) {
            TOverviewEntry row{.Kind = oekFolder};
            row.Path = folder->GetFullPath();
            row.Caption = state.CaptionOf(row.Path);
            row.Detail = FormatCountOf(folder->GetTotalFileNumber(), "file", "files") + " in this branch";
            row.Amount = row.BarValue = amount;
            target.push_back(std::move(row));
            // Keeps concentration rows apart: no row lies inside another, so the same space is not
            // listed twice.
            walk.SkipChildren();
        } else {
            AddChangedFolder(state, folder, amount, target);
        }
    }
}

} // namespace bh
