#pragma once
// The two IIS rows of a Windows volume: the old log files in the configured
// log folders (reviewable by age) and the content folders of the deployed
// sites (review only), measured from the scan tree. A volume without an IIS
// configuration, and every Linux volume, has neither row.

#include "storage/analysis_target.h"
#include "storage/consumer_storage_types.h"
#include "storage/iis_configuration.h"
#include "storage/review_age_clock.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// The IIS log row's ages in days: files younger than the first are never collected.
inline constexpr int32_t kIisLogAgeTable[] = {30, 90, 180, 365, 730};

// "fr" (any case) and six digits before the extension.
bool IsFailedRequestLogName(std::string_view name);

// The dated log files (of each location's kind) at least 30 days old below
// the scanned log folders, sorted oldest first, and the five age buckets.
// Folders and files that are symbolic links, or not addressable by path, are
// left out. Cancellation leaves no files (the buckets keep their ages).
void AnalyzeIisLogLocations(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                            std::span<const TIisLogLocation> locations,
                            std::vector<TDownloadReviewFile>& files,
                            std::vector<TDownloadReviewBucket>& buckets,
                            const TConsumerStorageCancellationCheck& isCancelled,
                            const TReviewAgeClock& clock = TReviewAgeClock());

// The log row (at most one): every configured folder on the scanned drive
// with the files older than three months in it; published from 25 MiB.
std::vector<TConsumerStorageInfo> BuildIisLogRow(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                                                 std::span<const TIisLogLocation> locations,
                                                 const TConsumerStorageCancellationCheck& isCancelled,
                                                 const TReviewAgeClock& clock = TReviewAgeClock());

// The deployed-sites row (at most one): the scanned deployment folders, a
// shared folder once, a nested deployment taken out of the folder around it;
// published when its amount is above 0.
std::vector<TConsumerStorageInfo>
BuildIisDeployedSitesRow(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                         std::span<const TIisDeployedLocation> locations,
                         const TConsumerStorageCancellationCheck& isCancelled);

// Both rows. An error while one row is built empties that row only, with
// one line under "IisLogStorage" or "IisDeployedSites"; a cancelled log
// analysis suppresses both. `target` is made from the scan when null.
void AnalyzeIisStorage(TIndexedRootFolder* scan, const TConsumerStorageCancellationCheck& isCancelled,
                       std::vector<TConsumerStorageInfo>& logRows,
                       std::vector<TConsumerStorageInfo>& deployedRows, TAnalysisTargetPtr target = nullptr);

} // namespace bh
