#pragma once
// The overview's search: which rows and which of their lines a search text
// keeps. Matching ignores case.

#include "overview/overview_entry.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Trimmed; shorter than 3 characters is no search (empty).
std::string NormalizeOverviewSearchText(std::string_view text);

// Caption, Detail or Path contains text, ignoring case; true for an empty text.
bool EntryMatchesSearch(const TOverviewEntry& entry, std::string_view text);
// Caption or Path of the line contains text, ignoring case.
bool LocationMatchesSearch(const TOverviewEntryLocation& location, std::string_view text);

// The entries unchanged for no search. Otherwise, in order, each entry that
// matches or has a matching line, keeping only its matching lines and no
// preview of lines.
std::vector<TOverviewEntry> FilterEntriesForSearch(const std::vector<TOverviewEntry>& entries,
                                                   std::string_view text);

} // namespace bh
