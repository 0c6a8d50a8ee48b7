#pragma once
// The WHAT CHANGED list as the pane shows it and the reports write it: the
// first change rows, then one row that sums the vanished folders of the
// saved scan that are not listed singly.

#include "overview/overview_entry.h"
#include "platform/text.h"

#include <cstdint>
#include <vector>

namespace bh {

// The summary row of `count` missing folders holding `total` bytes.
TOverviewEntry BuildMissingFoldersAggregateEntry(int64_t count, int64_t total);

// The first `count` rows of `changed` (count clamped to the list), followed
// by the summary row of every entry of `missing` whose path is not that of a
// missing-folder row among them, when there is one. Paths compare under
// `rule`; the total stops at the largest Int64 instead of overflowing.
std::vector<TOverviewEntry> BuildChangedDisplayEntries(const std::vector<TOverviewEntry>& changed,
                                                       const std::vector<TOverviewEntry>& missing,
                                                       int32_t count, TNameComparison rule);

} // namespace bh
