/*
 * Shortens the change rows to the wanted number and gathers the missing folders left out into one
 * closing row, so cutting the list does not hide what vanished.
 */
#include "overview/overview_changed_display.h"

#include <algorithm>
#include <limits>
#include <string>

namespace bh {

// The row has no path, and its amount is negative while the bar is positive: a total of 500 gives
// -500 and 500.
TOverviewEntry BuildMissingFoldersAggregateEntry(int64_t count, int64_t total) {
    return {
        .Kind = oekChange,
        .ChangeKind = ockMissingAggregate,
        .Caption = "Other previously large folders no longer present",
        .Detail = count == 1 ? std::string("1 additional tracked folder from the selected scan")
                             : std::to_string(count) + " additional tracked folders from the selected scan",
        .Amount = -total,
        .BarValue = total,
        .HelpTitle = "Other tracked folders no longer present",
        .HelpText = "This total covers other missing folders from the 1,000 largest folders saved in the "
                    "selected scan. Smaller historical paths were not stored.",
    };
}

std::vector<TOverviewEntry> BuildChangedDisplayEntries(const std::vector<TOverviewEntry>& changed,
                                                       const std::vector<TOverviewEntry>& missing,
                                                       int32_t count, TNameComparison rule) {
    // With 3 rows a count of 10 gives 3, and a count of -1 gives 0.
    const size_t shown =
        static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(changed.size())));
    std::vector<TOverviewEntry> result(changed.begin(), changed.begin() + static_cast<ptrdiff_t>(shown));
    int64_t uncovered = 0;
    int64_t total = 0;
    for (const TOverviewEntry& folder : missing) {
        // Searches the shortened list: a missing folder in the fifth row is summed when only three
        // rows are shown.
        const bool listed = std::any_of(result.begin(), result.end(), [&](const TOverviewEntry& row) {
            return row.ChangeKind == ockMissingFolder && SameNames(row.Path, folder.Path, rule);
        });
        if (listed)
            continue;
        ++uncovered;
        // BarValue is never negative; a sum past the largest value stays there.
        const int64_t add = std::max<int64_t>(folder.BarValue, 0);
        // Compares with the room left before adding, so the sum itself cannot overflow.
        total = add > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                  : total + add;
    }
    // Decided by the number of folders, not their bytes, so folders of size zero still give a row.
    if (uncovered > 0)
        result.push_back(BuildMissingFoldersAggregateEntry(uncovered, total));
    return result;
}

} // namespace bh
