/*
 * Runs the overview's walks in a fixed order over one shared state: missing folders first, then
 * concentrations, changed folders and files, and last the comparison retries. A second entry point
 * runs the comparison alone.
 */
#include "overview/overview_folder_file_analysis.h"

#include "overview/overview_changes.h"
#include "overview/overview_file_traversal.h"
#include "overview/overview_folder_walk.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>

namespace bh {

// The two limits meet at 1000 GiB: a 4 TiB scan gives about 4.1 GiB, while a 500 GiB scan stays at
// 1 GiB.
int64_t ConcentrationThreshold(int64_t scanTotal) {
    return std::max<int64_t>(kOverviewLargeFileSize, scanTotal / 1000);
}

bool AnalyzeFoldersAndFiles(TOverviewCalculationState& state) {
    FindMissingFolders(state);
    AddMissingCandidates(state, kOverviewComparisonThreshold);
    WalkFolders(state, state.Scan, state.Concentrations,
                ConcentrationThreshold(state.Scan->GetTotalAllocatedFolderSize()),
                TFolderWalkMode::Concentration);
    if (state.Reference && state.AnalysisFolder) {
        const uint32_t start = state.Now();
        WalkFolders(state, state.AnalysisFolder, state.ChangedFolderCandidates, kOverviewComparisonThreshold,
                    TFolderWalkMode::Change);
        state.ChangedFolderTraversalElapsed = state.Since(start);
    }
    const uint32_t start = state.Now();
    CollectFiles(state, state.Scan, {.InsideAnalysisScope = state.Scan == state.AnalysisFolder});
    state.FileTraversalElapsed = state.Since(start);
    if (state.Cancelled())
        return false;
    // The walks above have already collected the candidates of the first threshold, so the ladder
    // continues after that step instead of repeating it.
    if (state.Reference && !state.AnalysisRootPath.empty()) {
        FinishFirstComparisonPass(state);
        RunComparisonLadder(state, TComparisonLadderStart::AfterFirstPass);
    }
    return !state.Cancelled();
}

bool CompareWithSavedScan(TOverviewCalculationState& state) {
    FindMissingFolders(state);
    RunComparisonLadder(state, TComparisonLadderStart::WithFirstStep);
    return !state.Cancelled();
}

} // namespace bh
