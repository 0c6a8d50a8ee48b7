#pragma once
// What the overview's review rows open: the Downloads and IIS log age
// buckets, and the scan items a consumer review list still names.

#include "storage/consumer_storage_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedRootFolder;

// " older than one month" (30), "three months" (90), "six months" (180),
// "one year" (365), "two years" (730); "" for any other age.
std::string ReviewAgeSuffix(int32_t minimumAgeDays);
// The decimal number, or `fallback` when the text is not one.
int32_t ParseMinimumAgeDays(const std::string& text, int32_t fallback);
// The first bucket of that age, or none.
const TDownloadReviewBucket* FindReviewBucket(const std::vector<TDownloadReviewBucket>& buckets,
                                              int32_t minimumAgeDays);

struct TFileReviewItem {
    TIndexedFile* Item = nullptr;
    int64_t Activity = 0; // of the listed path it came from
};

// The items of the scan that a consumer review list names, once each: with
// no excluded paths the listed direct children of scanned folders (the root
// itself when listed); with excluded paths each listed folder walked, an
// excluded folder skipped with its subtree, a folder holding an exclusion
// giving its own files and being entered, any other folder taken whole.
std::vector<TFileReviewItem> CollectFileReviewItems(TIndexedRootFolder* scan, const std::string& reviewList);

} // namespace bh
