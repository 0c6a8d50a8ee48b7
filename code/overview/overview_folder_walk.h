#pragma once
// The folder walk of the overview: where space concentrates (LARGEST
// FOLDERS) and, in change mode, which folders changed against the saved
// scan. Both prune by size before looking at children.

#include "overview/overview_calculation_state.h"

#include <cstdint>
#include <vector>

namespace bh {

enum class TFolderWalkMode : uint8_t { Concentration, Change };

// Concentration mode: rows of folders holding at least `threshold` that no
// single child folder dominates, from the scan root. Change mode: changed-
// folder candidates of at least `threshold` from the analysis folder.
void WalkFolders(TOverviewCalculationState& state, TIndexedFolder* startFolder,
                 std::vector<TOverviewEntry>& target, int64_t threshold, TFolderWalkMode mode);

// A change row for a folder that changed by `delta` (a new folder when the
// saved scan holds no folder there).
void AddChangedFolder(TOverviewCalculationState& state, TIndexedFolder* folder, int64_t delta,
                      std::vector<TOverviewEntry>& target);

} // namespace bh
