#pragma once
// The Downloads row: every file below the users' Downloads folders offered
// for review, measured from the scan tree, oldest first, with age buckets
// that narrow the list to files older than a chosen age. The row removes
// nothing; the review re-checks each file's identity before it moves it.

#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"
#include "storage/review_age_clock.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedFolder;

// The Downloads row's ages in days; 0 is the bucket of all files.
inline constexpr int32_t kDownloadsAgeTable[] = {0, 30, 90, 180, 365, 730};

// ".crdownload", ".part", ".partial" or ".tmp" (any letter case).
bool IsPartialDownloadName(std::string_view name);

// The files below the folders (at every depth, in one list) and one bucket
// per age of the table. Sorted by last-write time (partial and undated files
// by their raw time too), then larger first, then by name ignoring ASCII
// case. A bucket of age 0 or less holds every file; the others only dated,
// complete files written no later than their cut-off. Cancellation (asked
// for every file, every 1024th comparison of the sort and every 1024th file
// of the bucket pass) leaves both outputs empty. The folders must not nest.
void AnalyzeDownloads(std::span<TIndexedFolder* const> folders, std::span<const int32_t> ageTable,
                      std::vector<TDownloadReviewFile>& files, std::vector<TDownloadReviewBucket>& buckets,
                      const TConsumerStorageCancellationCheck& isCancelled,
                      const TReviewAgeClock& clock = TReviewAgeClock());

// Fills the Downloads row from the scanned Downloads folders (which must not
// nest): their review files and buckets, the folders counted, and the
// detail "N files; X in M files older than one year" (or "N files; none
// older than one year"). Nothing without folders.
void BuildDownloadsRow(TConsumerStorageBuilder& builder, std::span<TIndexedFolder* const> folders,
                       const TConsumerStorageCancellationCheck& isCancelled,
                       const TReviewAgeClock& clock = TReviewAgeClock());

} // namespace bh
