#include "cleanup/widgets/file_review_commands.h"

#include "cleanup/file_review_selection.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "foundation/user_interaction.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "storage/analysis_target.h"
#include "storage/iis_configuration.h"

#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kDownloadsCaption = "Downloads";
constexpr const char* kIisLogsCaption = "IIS logs";
constexpr const char* kDownloadsGone = "The Downloads folder is no longer available in the current scan.";

} // namespace

TFileReviewCommands::TFileReviewCommands(TScanSession& Session, IShell& Shell, TFileReviewServices Services)
    : fSession(Session), fShell(Shell), fServices(std::move(Services)) {
    if (!fServices.VerifyIisLogPaths)
        fServices.VerifyIisLogPaths = [this](const std::string& reviewList) {
            TIndexedRootFolder* scan = fSession.GetCurrentScan();
            if (!scan)
                return false;
            try {
                return VerifyIisLogReviewPaths(reviewList, *TAnalysisTarget::Create(*scan));
            } catch (...) {
                LogDiagnostic("IisLogStorage", DescribeException(std::current_exception()));
                return false;
            }
        };
}

bool TFileReviewCommands::HasIdleScan() const {
    return fSession.GetCurrentScan() && !fSession.HasScanTask();
}

void TFileReviewCommands::ShowInformation(const std::string& Caption, const std::string& Text) {
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(), .Caption = Caption, .Text = Text, .Icon = mbiInformation});
}

void TFileReviewCommands::ReviewDownloads(const TOverviewEntry& Entry) {
    if (!HasIdleScan())
        return;
    if (!FindScanFolderByPath(fSession.GetCurrentScan(), Entry.Path)) {
        ShowInformation(kDownloadsCaption, kDownloadsGone);
        return;
    }
    if (Entry.DownloadReviewFiles.empty() || Entry.DownloadReviewBuckets.empty()) {
        ShowInformation(kDownloadsCaption,
                        "Downloads review data is still being calculated. Please try again.");
        return;
    }
    const TDownloadReviewBucket* bucket =
        FindReviewBucket(Entry.DownloadReviewBuckets, ParseMinimumAgeDays(Entry.ActionData, 0));
    if (!bucket) {
        ShowInformation(kDownloadsCaption,
                        "The selected Downloads age range is no longer available. Refresh the "
                        "overview and try again.");
        return;
    }
    ShowDownloadsReview(Entry.DownloadReviewFiles, *bucket, Entry.Path);
}

void TFileReviewCommands::ShowDownloadsReview(const std::vector<TDownloadReviewFile>& Files,
                                              const TDownloadReviewBucket& Bucket,
                                              const std::string& DownloadsPath) {
    if (!HasIdleScan())
        return;
    if (!FindScanFolderByPath(fSession.GetCurrentScan(), DownloadsPath)) {
        ShowInformation(kDownloadsCaption, kDownloadsGone);
        return;
    }
    LogDiagnostic("DownloadsReview",
                  fmt::format("Opening review. Path=\"{}\"; MinimumAgeDays={}; Files={}; Amount={}",
                              DownloadsPath, Bucket.MinimumAgeDays, FormatCount(Bucket.ItemCount),
                              FormatByteSize(Bucket.Amount)));
    if (Bucket.FileIndexes.empty()) {
        ShowInformation(kDownloadsCaption, "No matching Downloads are available to review.");
        return;
    }
    fServices.ShowFileDeletionReview(
        Files, Bucket.FileIndexes, Bucket.Amount,
        fmt::format("Downloads{} ({} files, {})", ReviewAgeSuffix(Bucket.MinimumAgeDays),
                    FormatCount(Bucket.ItemCount), FormatByteSize(Bucket.Amount)),
        DownloadsPath, "Downloads", "", "");
}

void TFileReviewCommands::ReviewIisLogs(const TOverviewEntry& Entry) {
    if (!HasIdleScan())
        return;
    if (Entry.SecondaryActionData.empty() || !fServices.VerifyIisLogPaths(Entry.SecondaryActionData)) {
        ShowInformation(kIisLogsCaption,
                        "The current IIS logging configuration no longer matches this review. "
                        "Refresh the overview and try again.");
        return;
    }
    if (Entry.DownloadReviewFiles.empty() || Entry.DownloadReviewBuckets.empty()) {
        ShowInformation(kIisLogsCaption, "IIS log review data is still being calculated. Please try again.");
        return;
    }
    const int32_t age = ParseMinimumAgeDays(Entry.ActionData, 90);
    const TDownloadReviewBucket* bucket = FindReviewBucket(Entry.DownloadReviewBuckets, age);
    if (!bucket) {
        ShowInformation(kIisLogsCaption, "The selected IIS log age range is no longer available. Refresh the "
                                         "overview and try again.");
        return;
    }
    if (bucket->FileIndexes.empty()) {
        ShowInformation(kIisLogsCaption, "No matching IIS logs are available to review.");
        return;
    }
    const std::string count = FormatCount(bucket->ItemCount);
    const std::string size = FormatByteSize(bucket->Amount);
    LogDiagnostic("IisLogReview",
                  fmt::format("Opening review. MinimumAgeDays={}; Files={}; Amount={}", age, count, size));
    fServices.ShowFileDeletionReview(
        Entry.DownloadReviewFiles, bucket->FileIndexes, bucket->Amount,
        fmt::format("IIS logs{} ({} files, {})", ReviewAgeSuffix(age), count, size), "", "IIS logs",
        "IIS logs can be needed for troubleshooting, security investigations, auditing, or compliance. Move "
        "them "
        "only if your retention requirements allow it.",
        Entry.SecondaryActionData);
}

void TFileReviewCommands::ShowFileReview(const TOverviewEntry& Entry) {
    if (!HasIdleScan())
        return;
    const std::vector<TFileReviewItem> items =
        CollectFileReviewItems(fSession.GetCurrentScan(), Entry.ActionData);
    if (items.empty()) {
        ShowInformation(Entry.Caption, "None of the items from the scan are still available to review.");
        return;
    }
    if (items.size() == 1) {
        fShell.RevealPathInTree(items[0].Item->GetFullPath());
        return;
    }
    std::vector<const TIndexedFile*> files;
    std::vector<int64_t> activities;
    for (const TFileReviewItem& item : items) {
        files.push_back(item.Item);
        activities.push_back(item.Activity);
    }
    const TReviewInitialSelection order = Entry.Action == oaReviewFilesOldest   ? risOldest
                                          : Entry.Action == oaReviewFilesBySize ? risLargest
                                                                                : risNewest;
    fServices.ShowPathReviewList(files, activities, Entry.Caption, order);
}

} // namespace bh
