#pragma once
// The overview rows of the discoveries that report to the pane apart from
// the calculation: possible duplicates, database storage and stale print
// jobs. Plain values, no windows.

#include "apps/automatic_duplicate_types.h"
#include "apps/sql_server_storage.h"
#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_types.h"
#include "overview/overview_entry.h"
#include "platform/file_time.h"

#include <cstdint>
#include <vector>

namespace bh {

// One row per group, in the groups' order; ActionData "generation:index".
std::vector<TOverviewEntry> BuildPossibleDuplicateRows(const TAutomaticDuplicateResult& result,
                                                       int32_t resultGeneration);

// One row per storage location that holds files: seven file lines shown,
// the rest behind a review link.
std::vector<TOverviewEntry> BuildDatabaseStorageRows(const std::vector<TDatabaseStorageInfo>& items);

// The one "Stale print jobs" row, or none when nothing stale takes space in
// a known spool folder. NowUtc dates the oldest job.
std::vector<TOverviewEntry> BuildPrintQueueRows(const TPrintQueueDiscoveryResult& discovery,
                                                TDateTime nowUtc);

} // namespace bh
