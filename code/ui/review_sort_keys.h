#pragma once
// The sort of a deletion review's rows by the review lists' one sort rule,
// fast on a million rows: names are compared through a folded copy kept in
// one block, their first 16 bytes as two numbers, and folders (which are
// few) through their rank, so most comparisons touch no string at all.

#include "fileops/review_file_identity.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace bh {

// The indexes (into files) in the order of CompareReviewRows. Calls
// cancelled now and then and raises EReviewSortCancelled when it says so.
std::vector<int32_t> SortReviewIndexes(const std::vector<TDownloadReviewFile>& files,
                                       const std::vector<int32_t>& indexes, int32_t column, bool ascending,
                                       const std::function<bool()>& cancelled);

} // namespace bh
