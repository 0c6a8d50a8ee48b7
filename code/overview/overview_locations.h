#pragma once
// The lines of expanded overview rows: their order, the folder their paths
// share, and the age-bucket lines of the Downloads and IIS log rows.

#include "overview/overview_entry.h"
#include "platform/text.h"

#include <string>
#include <vector>

namespace bh {

// Largest amount first; then caption, then path, under the tree's rule.
void SortLocationsByAmount(std::vector<TOverviewEntryLocation>& locations, TNameComparison rule);

// The deepest folder every path lies within; "" for no paths or when only
// the paths' drives differ.
std::string CommonParentFolder(const std::vector<std::string>& paths, TNameComparison rule);

// The lines that name where the row's items are (not groupings of them).
size_t CountPlaceLocations(const std::vector<TOverviewEntryLocation>& locations);

// One line per bucket in the given order: the bucket of all files (0 days)
// opens the folder, an older bucket with files asks `reviewAction` with its
// days, an empty older bucket is a plain line.
std::vector<TOverviewEntryLocation>
BuildDownloadReviewLocations(const std::string& primaryPath,
                             const std::vector<TDownloadReviewBucket>& buckets, TOverviewAction reviewAction,
                             const std::string& allCaption);

} // namespace bh
