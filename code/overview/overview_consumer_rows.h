#pragma once
// Rows of the consumer and developer storage categories (and the IIS rows):
// REVIEW TO FREE UP SPACE, and for the IIS log row SPACE YOU CAN RECLAIM.

#include "overview/overview_calculation_state.h"
#include "storage/consumer_storage_types.h"

#include <vector>

namespace bh {

// The row action of a category; the Downloads and developer-artifact rows
// have none (their lines carry it).
TOverviewAction ConsumerStorageAction(TConsumerStorageKind kind);

struct TConsumerRowTargets {
    std::vector<TOverviewEntry>& ReviewList;
    // Whether the rows' folders become known clean-up folders.
    bool RegisterKnownPaths = false;
    // Where the IIS log row goes; without one it is a review row.
    std::vector<TOverviewEntry>* CleanupList = nullptr;
};

// The items' review files move into the rows.
void AddConsumerStorageRows(TOverviewCalculationState& state, std::vector<TConsumerStorageInfo> items,
                            const TConsumerRowTargets& targets);

} // namespace bh
