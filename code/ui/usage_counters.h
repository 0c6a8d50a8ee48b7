#pragma once
// The per-user usage counters the feature hints read: REG_DWORD values of
// the FeatureHints settings key, named like the counters ("NumScansRan",
// "NumScansSaved", "NumScansOpened", "NumSearchesRan", "NumDupeSearchesRan",
// "NumLargeFilesClicks", "NumRecentFilesClicks", "NumLargeTypesClicks").
// Each read or increment is one registry transaction.

#include "ui/feature_hint_types.h"

#include <string_view>

namespace bh {

// Every counter (missing ones read 0; one of another type reads 0 with a
// log line and is replaced by the next increment). False when the settings
// cannot be read.
bool ReadUsageCounters(TFeatureHintUsage& usage);

// Adds 1 to the named counter (it stays at its maximum). False for an
// unknown name or when it could not be written. Any thread.
bool IncrementUsageCounter(std::string_view name);
// The same, with a log line when it could not be counted.
void CountUsage(std::string_view name);

} // namespace bh
