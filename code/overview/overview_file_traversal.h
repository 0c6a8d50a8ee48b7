#pragma once
// The file traversal of the overview: unusually large files, the files of
// the scan root that the system manages, and the files that changed against
// the saved scan. It keeps its own stack, so any depth can be walked, and
// reads a folder's files only when they can matter.

#include "overview/overview_calculation_state.h"

namespace bh {

struct TFileTraversalOptions {
    // The start folder lies at or below the analysis folder.
    bool InsideAnalysisScope = false;
    // Only the comparison: no large or system-managed files, and subtrees
    // below the threshold now and in the saved scan are not entered.
    bool ComparisonOnly = false;
};

// Rows go to the state's large-file, system-managed and changed-file lists.
void CollectFiles(TOverviewCalculationState& state, TIndexedFolder* startFolder,
                  TFileTraversalOptions options);

} // namespace bh
