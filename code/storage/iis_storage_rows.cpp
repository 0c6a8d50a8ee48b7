/*
 * Turns the folders named by the IIS configuration into storage rows, using the sizes and dates of
 * an already indexed scan. AnalyzeIisStorage reads the configuration and builds two independent
 * rows: one for old log files, grouped by age through AnalyzeIisLogLocations, and one for deployed
 * site folders, where nested folders are taken out of the share of the folder around them.
 * Locations off the scanned drive or not found in the scan add no files or sizes. Cancellation is
 * polled between steps, and a cancelled builder returns no row.
 */
#include "storage/iis_storage_rows.h"

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"
#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/scan_lookup.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

namespace bh {

namespace {

// Compared with the amount of the 90-day files, not with everything in the review list; a row
// below it is dropped.
constexpr int64_t kIisLogThreshold = 26'214'400; // 25 MiB

// An empty callback counts as "not cancelled", so callers may pass none.
bool Cancelled(const TConsumerStorageCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

bool OnScannedDrive(TIndexedRootFolder* scan, const TAnalysisTarget& target, const std::string& path) {
    // Locations off the volume keep their Windows form.
    return !path.empty() && path[0] == '/' && target.IsSameDrive(path, scan->GetFullPath());
}

bool IsReparsePoint(const TIndexedFile* entry) {
    return (entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MatchesKind(std::string_view name, TIisLogLocationKind kind) {
    const size_t dot = name.rfind('.');
    // The extension keeps its dot. A name without a dot gets an empty one and so matches no kind;
    // "a.log.txt" yields ".txt" and is no text log.
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    switch (kind) {
    case ilkText:
        return SameTextAscii(extension, ".log");
    case ilkFailedRequest:
        return SameTextAscii(extension, ".xml") && IsFailedRequestLogName(name);
    case ilkBinary:
        return SameTextAscii(extension, ".ibl");
    }
    return false;
}

// One distinct folder of the scan with the captions of its deployments. ParentIndex is the
// position in the same list of the nearest enclosing deployment, -1 for none, so the list must not
// be reordered once it is set. Amount and ItemCount start as the folder's totals and shrink to its
// own share.
struct TResolvedDeployment {
    std::string Path;
    std::string Caption;
    TIndexedFolder* Folder = nullptr;
    int32_t ParentIndex = -1;
    int64_t Amount = 0;
    int64_t ItemCount = 0;
};

// The line of a row that could not be built, for the exception in flight.
void LogRowFailure(const char* category, const char* lead) {
    // Works only inside a catch handler: elsewhere current_exception returns null and there is
    // nothing to describe.
    LogDiagnostic(category, lead + DescribeException(std::current_exception()));
}

} // namespace

bool IsFailedRequestLogName(std::string_view name) {
    const size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    // "fr000001.xml" passes with the stem "fr000001"; "fr1234567.xml" has nine characters and
    // fails. The extension is not judged here, which is why MatchesKind tests ".xml" itself.
    if (stem.size() != 8 || !SameTextAscii(stem.substr(0, 2), "fr"))
        return false;
    return std::all_of(stem.begin() + 2, stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AnalyzeIisLogLocations(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                            std::span<const TIisLogLocation> locations,
                            std::vector<TDownloadReviewFile>& files,
                            std::vector<TDownloadReviewBucket>& buckets,
                            const TConsumerStorageCancellationCheck& isCancelled,
                            const TReviewAgeClock& clock) {
    files.clear();
    // One bucket per age is set up before any early return, so even without a scan the caller
    // finds every age, with no files in it.
    buckets.assign(std::size(kIisLogAgeTable), {});
    std::vector<int64_t> cutOffs;
    for (size_t i = 0; i < buckets.size(); ++i) {
        buckets[i].MinimumAgeDays = kIisLogAgeTable[i];
        cutOffs.push_back(clock.CutOffMilliseconds(kIisLogAgeTable[i]));
    }
    if (!scan)
        return;
    for (const TIisLogLocation& location : locations) {
        if (Cancelled(isCancelled)) {
            files.clear();
            return;
        }
        if (!OnScannedDrive(scan, target, location.Path))
            continue;
        TIndexedFolder* folder = FindFolder(scan, location.Path, isCancelled);
        // A reparse point can lead to another place, so neither such a folder nor such a file is
        // taken into the list.
        if (!folder || !folder->GetWin32ActionsSafe() || IsReparsePoint(folder))
            continue;
        TIndexedTreeTraversal traversal(folder, {itekFile}, itcaDirect);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            if (Cancelled(isCancelled)) {
                files.clear();
                return;
            }
            const TIndexedFile* entry = event.Entry;
            const TIndexedFolder* parent = entry->GetParent();
            if (!entry->GetWin32ActionsSafe() || !parent || !parent->GetWin32ActionsSafe() ||
                IsReparsePoint(entry) || !MatchesKind(entry->GetName(), location.Kind))
                continue;
            const int64_t modified = static_cast<int64_t>(FileTimeTicks(entry->GetLastWriteTime()));
            const std::optional<int64_t> local = clock.LocalMilliseconds(modified);
            // The first cut-off decides whether a file is listed at all, so the age table must
            // begin with its smallest age; otherwise later buckets would miss files. A time the
            // clock cannot convert also drops the file.
            if (!local || *local > cutOffs.front())
                continue;
            TDownloadReviewFile file;
            file.Path = entry->GetFullPath();
            file.Name = std::string(entry->GetName());
            file.Folder = parent->GetFullPath();
            file.AllocatedSize = entry->GetAllocatedSize();
            file.Modified = modified;
            files.push_back(std::move(file));
        }
    }
    // Last point at which the list may be cleared: the buckets receive indexes only below, so none
    // can point into an emptied list.
    if (Cancelled(isCancelled)) {
        files.clear();
        return;
    }
    // Oldest first, then the larger file, then the path, which gives files of equal age and size a
    // stable order.
    std::sort(files.begin(), files.end(), [](const TDownloadReviewFile& a, const TDownloadReviewFile& b) {
        if (a.Modified != b.Modified)
            return a.Modified < b.Modified;
        if (a.AllocatedSize != b.AllocatedSize)
            return a.AllocatedSize > b.AllocatedSize;
        return CompareTextAscii(a.Path, b.Path) < 0;
    });
    // Must follow the sort, because the buckets store positions in the sorted list.
    for (size_t k = 0; k < files.size(); ++k) {
        const std::optional<int64_t> local = clock.LocalMilliseconds(files[k].Modified);
        // Buckets are cumulative, not exclusive: with ages of 30 and 90 days, a file 100 days old
        // is counted in both and one 40 days old only in the first.
        for (size_t i = 0; i < buckets.size(); ++i)
            if (local && *local <= cutOffs[i]) {
                buckets[i].FileIndexes.push_back(static_cast<int32_t>(k));
                buckets[i].Amount += files[k].AllocatedSize;
                ++buckets[i].ItemCount;
            }
    }
}

std::vector<TConsumerStorageInfo> BuildIisLogRow(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                                                 std::span<const TIisLogLocation> locations,
                                                 const TConsumerStorageCancellationCheck& isCancelled,
                                                 const TReviewAgeClock& clock) {
    if (!scan || Cancelled(isCancelled) || locations.empty())
        return {};
    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    AnalyzeIisLogLocations(scan, target, locations, files, buckets, isCancelled, clock);
    // A cancelled analysis leaves an empty list, which looks the same as finding no old logs, so
    // the callback is asked again.
    if (Cancelled(isCancelled))
        return {};
    TConsumerStorageBuilderPtr builder = CreateConsumerStorageBuilder(cskIisLogs, target.GetRule());
    const TDownloadReviewBucket* threeMonths = nullptr;
    for (const TDownloadReviewBucket& bucket : buckets)
        if (bucket.MinimumAgeDays == 90) {
            threeMonths = &bucket;
            break;
        }
    for (const TIisLogLocation& location : locations) {
        if (!OnScannedDrive(scan, target, location.Path))
            continue;
        int64_t amount = 0, items = 0;
        // Without a 90-day bucket the location is still added, with zero amounts.
        if (threeMonths)
            for (int32_t index : threeMonths->FileIndexes)
                if (IsPathWithin(files[index].Path, location.Path, target.GetRule())) {
                    amount += files[index].AllocatedSize;
                    ++items;
                }
        builder->AddPathAmount(location.Path, amount, items, 0, TPathOverlaps::CountEach);
        builder->SetPathCaption(location.Path, location.Caption);
    }
    TConsumerStorageInfo& info = builder->Info();
    // The lists may be moved only now, since the loop above reads `files` through the indexes held
    // in a bucket. The row shows every listed file, while its amounts come from the 90-day bucket.
    info.DownloadReviewFiles = std::move(files);
    info.DownloadReviewBuckets = std::move(buckets);
    info.Detail = fmt::format(
        "{} in {} older than three months across {}", FormatByteSize(info.Amount, false),
        FormatCountOf(info.ItemCount, "file", "files"),
        FormatCountOf(builder->GetPathCount(), "current IIS log location", "current IIS log locations"));
    if (info.Amount < kIisLogThreshold)
        return {};
    return {builder->TakeInfo()};
}

// Works in three passes: merge locations that resolve to the same folder, find each folder's
// nearest enclosing deployment, then add up the row. Sizes are the folder totals already held by
// the scan, so no files are visited here.
std::vector<TConsumerStorageInfo>
BuildIisDeployedSitesRow(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                         std::span<const TIisDeployedLocation> locations,
                         const TConsumerStorageCancellationCheck& isCancelled) {
    if (!scan || Cancelled(isCancelled))
        return {};
    const TNameComparison rule = target.GetRule();
    std::vector<TResolvedDeployment> resolved;
    std::unordered_map<std::string, size_t> byPath;
    for (const TIisDeployedLocation& location : locations) {
        if (Cancelled(isCancelled))
            return {};
        if (!OnScannedDrive(scan, target, location.Path))
            continue;
        TIndexedFolder* folder = FindFolder(scan, location.Path, isCancelled);
        if (!folder)
            continue;
        const std::string path = folder->GetFullPath();
        // The stored index is the position the push_back below will fill, so the two must stay
        // together. Paths differing only in case share an entry: "Main" and "Shop" on one folder
        // become "Main, Shop".
        auto [known, added] = byPath.emplace(LowerCase(path), resolved.size());
        if (!added) {
            TResolvedDeployment& entry = resolved[known->second];
            if (!SameText(entry.Caption, location.Caption))
                entry.Caption += ", " + location.Caption;
            continue;
        }
        resolved.push_back({path, location.Caption, folder, -1, folder->GetTotalAllocatedFolderSize(),
                            folder->GetTotalFileNumber()});
    }
    if (resolved.empty())
        return {};
    for (size_t j = 0; j < resolved.size(); ++j) {
        size_t longest = 0;
        for (size_t k = 0; k < resolved.size(); ++k) {
            if (k == j || SameNames(resolved[k].Path, resolved[j].Path, rule) ||
                !IsPathWithin(resolved[j].Path, resolved[k].Path, rule))
                continue;
            // The longest enclosing path is the nearest one. With /web, /web/main and
            // /web/main/shop, the parent of shop is /web/main, not /web.
            if (resolved[k].Path.size() > longest) {
                longest = resolved[k].Path.size();
                resolved[j].ParentIndex = static_cast<int32_t>(k);
            }
        }
    }

    const TConsumerStorageCategory& category = GetConsumerStorageCategory(cskIisDeployedSites);
    TConsumerStorageInfo row;
    row.Kind = cskIisDeployedSites;
    row.Caption = category.Caption;
    row.HelpTitle = category.HelpTitle;
    row.HelpText = category.HelpText;
    // Starts below zero so that a folder with a total of 0 can still become the primary path.
    int64_t primaryAmount = -1;
    for (size_t j = 0; j < resolved.size(); ++j) {
        TResolvedDeployment& deployment = resolved[j];
        // Only outermost folders add to the row, because their totals already contain everything
        // nested in them.
        if (deployment.ParentIndex == -1) {
            row.Paths.push_back(deployment.Path);
            const int64_t total = deployment.Folder->GetTotalAllocatedFolderSize();
            row.Amount += total;
            row.ItemCount += deployment.Folder->GetTotalFileNumber();
            if (total > primaryAmount) {
                primaryAmount = total;
                row.PrimaryPath = deployment.Path;
            }
        }
        TConsumerStorageBreakdown breakdown;
        for (const TResolvedDeployment& nested : resolved)
            if (nested.ParentIndex == static_cast<int32_t>(j)) {
                // Takes off the whole total of each direct child; deeper ones are already inside
                // it. With totals of 100, 40 and 10, each nested in the one before, the shares are
                // 60, 30 and 10, which add up to 100. The child's total is read from its folder
                // because its own Amount may already have been reduced by an earlier round.
                deployment.Amount -= nested.Folder->GetTotalAllocatedFolderSize();
                deployment.ItemCount -= nested.Folder->GetTotalFileNumber();
                breakdown.ExcludedPaths.push_back(nested.Path);
            }
        breakdown.Caption = deployment.Caption;
        breakdown.PrimaryPath = deployment.Path;
        breakdown.Paths = {deployment.Path};
        breakdown.Amount = std::max<int64_t>(deployment.Amount, 0);
        breakdown.ItemCount = std::max<int64_t>(deployment.ItemCount, 0);
        breakdown.SortBySize = true;
        row.Breakdowns.push_back(std::move(breakdown));
    }
    row.Detail = fmt::format("{} in {} across {}", FormatByteSize(row.Amount, false),
                             FormatCountOf(row.ItemCount, "file", "files"),
                             FormatCountOf(static_cast<int64_t>(resolved.size()),
                                           "current IIS content location", "current IIS content locations"));
    // Folders holding nothing but empty files give no row, whatever their file count.
    if (row.Amount <= 0)
        return {};
    return {std::move(row)};
}

void AnalyzeIisStorage(TIndexedRootFolder* scan, const TConsumerStorageCancellationCheck& isCancelled,
                       std::vector<TConsumerStorageInfo>& logRows,
                       std::vector<TConsumerStorageInfo>& deployedRows, TAnalysisTargetPtr target) {
    logRows.clear();
    deployedRows.clear();
    if (!scan || Cancelled(isCancelled))
        return;
    // A target passed in is used as it is; otherwise one is derived from the scan, so `*target`
    // below can be dereferenced.
    if (!target)
        target = TAnalysisTarget::Create(*scan);
    std::vector<TIisLogLocation> logLocations;
    std::vector<TIisDeployedLocation> deployedLocations;
    if (!ReadIisConfiguration(*target, logLocations, deployedLocations))
        return;
    // Each row has its own handler, so a failure while building the logs is written to the
    // diagnostic log and the deployed sites are still analysed.
    try {
        logRows = BuildIisLogRow(scan, *target, logLocations, isCancelled);
    } catch (const std::exception&) {
        logRows.clear();
        LogRowFailure("IisLogStorage", "Log analysis unavailable: ");
    }
    // Cancelling during the log step also discards a log row that was already finished.
    if (Cancelled(isCancelled)) {
        logRows.clear();
        return;
    }
    try {
        deployedRows = BuildIisDeployedSitesRow(scan, *target, deployedLocations, isCancelled);
    } catch (const std::exception&) {
        deployedRows.clear();
        LogRowFailure("IisDeployedSites", "Analysis unavailable: ");
    }
}

} // namespace bh
