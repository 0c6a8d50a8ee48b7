#pragma once
// Rows of SPACE YOU CAN RECLAIM from the system clean-up handlers' categories
// and from the reclaimable-data catalogue.

#include "apps/reclaimable_data_types.h"
#include "overview/overview_calculation_state.h"
#include "overview/windows_cleanup_info.h"

#include <string>
#include <vector>

namespace bh {

struct TWindowsCleanupState {
    const std::vector<TWindowsCleanupInfo>& Items;
    bool Loading = false;     // the discovery has not finished
    const std::string& Error; // the discovery's error text
};

// Replaces the state's system clean-up rows: one per recognised category,
// one for all unrecognised ones, and a status row while the discovery runs
// or after it failed without categories.
void AddWindowsCleanupRows(TOverviewCalculationState& state, const TWindowsCleanupState& cleanup);

// The overview action of a reclaimable-data category.
TOverviewAction ReclaimableDataAction(TReclaimableDataKind kind);

// One row per item, with a line per scanned folder; the folders become known
// clean-up folders.
void AddReclaimableRows(TOverviewCalculationState& state, const std::vector<TReclaimableDataInfo>& items);

} // namespace bh
