#pragma once
// What an overview row shows and raises, apart from drawing: the link texts
// of the actions, the detail line, the entry a location line raises and the
// list of paths in the caption's hint.

#include "overview/overview_entry.h"
#include "platform/text.h"

#include <string>
#include <vector>

namespace bh {

// The link text of an action; empty (no link) for oaNone and the two
// context-menu commands.
std::string GetOverviewActionCaption(TOverviewAction action);

// Equal lengths and, element by element, equal Caption, Path, Amount,
// Action, ActionData and ItemCount.
bool SameLocations(const std::vector<TOverviewEntryLocation>& a,
                   const std::vector<TOverviewEntryLocation>& b);

// The second line: Detail, with " - N locations" on a row of several
// locations that is not a review row.
std::string BuildOverviewDetailLine(const TOverviewEntry& entry);

// The entry location `index` raises: the row with the location's caption
// (an "Uninstall..." member alone, else after the row's), path, amount,
// action, data and count, no locations.
TOverviewEntry BuildLocationEntry(const TOverviewEntry& entry, size_t index);

// The hint of a caption too wide for its box: the row's distinct location
// paths (trailing "/" ignored, compared by the tree's rule), at most 10 and
// a line counting the rest; the row's path when there are none.
std::string BuildLocationPathsHint(const TOverviewEntry& entry, TNameComparison rule);
// The same, line by line (the hint joins them with CR LF).
std::vector<std::string> BuildLocationPathsHintLines(const TOverviewEntry& entry, TNameComparison rule);

// Change rows of folders that no longer exist: never navigated to.
inline bool IsMissingChangeRow(const TOverviewEntry& entry) {
    return entry.ChangeKind == ockMissingFolder || entry.ChangeKind == ockMissingAggregate;
}

} // namespace bh
