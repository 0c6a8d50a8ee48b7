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

// Below both thresholds now and in the saved scan: nothing below can change
// by the threshold.
bool PrunedBySize(TOverviewCalculationState& state, TIndexedFolder* folder, int64_t threshold,
                  int64_t& reference) {
    reference = -1;
    if (folder->GetTotalAllocatedFolderSize() >= threshold)
        return false;
    reference = state.ReferenceAllocatedSize(folder);
    return reference < threshold;
}

// The walk from a folder at the depth limit in change mode: every folder
// that changed by the threshold, with no concentration rule.
void WalkDeepChanges(TOverviewCalculationState& state, TIndexedFolder* startFolder, int64_t threshold,
                     std::vector<TOverviewEntry>& target) {
    TIndexedTreeTraversal walk(startFolder, {itekEnterFolder}, itcaDirect);
    TIndexedTreeEvent event;
    while (walk.MoveNext(event)) {
        if (state.Cancelled())
            return;
        ++state.Counters.ChangedFoldersVisited;
        TIndexedFolder* folder = event.Folder;
        int64_t reference = 0;
        if (PrunedBySize(state, folder, threshold, reference)) {
            ++state.Counters.SizePruned;
            walk.SkipChildren();
            continue;
        }
        state.PrefetchSavedFolders(folder->GetFolders());
        if (reference < 0)
            reference = state.ReferenceAllocatedSize(folder);
        const int64_t delta = folder->GetTotalAllocatedFolderSize() - reference;
        if (std::llabs(delta) >= threshold)
            AddChangedFolder(state, folder, delta, target);
    }
}

// The largest amount of a child folder: its total, or the size of its change.
int64_t LargestChild(TOverviewCalculationState& state, TIndexedFolder* folder, TFolderWalkMode mode) {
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
    const TSavedFacts saved = state.LookUpSaved(folder);
    TOverviewEntry row{.Kind = oekChange};
    if (!saved.IsFolder) {
        row.Detail = "New folder";
        row.ChangeKind = ockNewFolder;
    } else if (delta < 0) {
        row.Detail = "Folder shrank since the selected scan";
        row.ChangeKind = ockFolderShrank;
    } else {
        row.Detail = "Folder growth since the selected scan";
        row.ChangeKind = ockFolderGrew;
    }
    row.Path = folder->GetFullPath();
    row.Caption = state.CaptionOf(row.Path);
    row.Amount = delta;
    row.BarValue = std::llabs(delta);
    ++(delta < 0 ? state.Counters.NegativeCandidates : state.Counters.PositiveCandidates);
    target.push_back(std::move(row));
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
            ++state.Counters.ChangedFoldersVisited;
            int64_t reference = 0;
            if (PrunedBySize(state, folder, threshold, reference)) {
                ++state.Counters.SizePruned;
                walk.SkipChildren();
                continue;
            }
            state.PrefetchSavedFolders(folder->GetFolders());
            if (reference < 0)
                reference = state.ReferenceAllocatedSize(folder);
            amount = folder->GetTotalAllocatedFolderSize() - reference;
            if (depth >= kOverviewMaximumWalkDepth) {
                WalkDeepChanges(state, folder, threshold, target);
                walk.SkipChildren();
                continue;
            }
            if (std::llabs(amount) < threshold)
                continue;
        }

        const int64_t magnitude = std::llabs(amount);
        const int64_t largestChild = LargestChild(state, folder, mode);
        const bool passThrough =
            !folder->GetFolders().empty() && (depth == 0 || state.IsProtectedFolder(folder) ||
                                              (largestChild >= 1 && largestChild >= (magnitude + 1) / 2));
        if (passThrough)
            continue;
        if (concentration) {
            TOverviewEntry row{.Kind = oekFolder};
            row.Path = folder->GetFullPath();
            row.Caption = state.CaptionOf(row.Path);
            row.Detail = FormatCount(folder->GetTotalFileNumber()) + " files in this branch";
            row.Amount = row.BarValue = amount;
            target.push_back(std::move(row));
            walk.SkipChildren();
        } else {
            AddChangedFolder(state, folder, amount, target);
        }
    }
}

} // namespace bh
