/*
 * Turns an overview review row into a review window, a message or a selection in the tree.
 * RegisterActions binds the actions to the entry points, and an entry point returns silently
 * unless a scan is present and no scan task runs. It then checks the data it was given from the
 * outside in: the folder or the logging configuration, the calculated file data, the age bucket,
 * and last whether the bucket holds files. The first check that fails explains itself in a message
 * box and ends the request. What passes goes to the windows in fServices, so nothing is deleted
 * here.
 */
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
// Shared by ReviewDownloads and ShowDownloadsReview, which both look the folder up in the current
// scan.
constexpr const char* kDownloadsGone = "The Downloads folder is no longer available in the current scan.";

} // namespace

TFileReviewCommands::TFileReviewCommands(TScanSession& session, IShell& shell, TFileReviewServices services)
    : fSession(session), fShell(shell), fServices(std::move(services)) {
    // A verifier given by the caller is kept. The default asks the session for its scan at each
    // call, so a scan loaded later is judged by itself and not by the one present at construction.
    if (!fServices.VerifyIisLogPaths)
        fServices.VerifyIisLogPaths = [this](const std::string& reviewList) {
            TIndexedRootFolder* scan = fSession.GetCurrentScan();
            if (!scan)
                return false;
            try {
                return VerifyIisLogReviewPaths(reviewList, *TAnalysisTarget::Create(*scan));
            } catch (...) {
                // A check that throws counts as a failed check: the reason goes to the log, and
                // ReviewIisLogs refuses the review instead of opening it on unconfirmed locations.
                LogDiagnostic("IisLogStorage", DescribeException(std::current_exception()));
                return false;
            }
        };
}

// Both halves matter: without a scan there is nothing to look paths up in, and a scan task under
// way may still change what the rows refer to.
bool TFileReviewCommands::HasIdleScan() const {
    return fSession.GetCurrentScan() && !fSession.HasScanTask();
}

void TFileReviewCommands::RegisterActions(TOverviewActionDispatcher& actions) {
    // The review list deletes and refreshes by itself.
    const TCleanupPolicy review{TCleanupQuestion::cqReview, TCleanupOutput::otWindow,
                                TCleanupRefresh::crNone};
    // One review for three orders: it reads the action again.
    for (TOverviewAction action : {oaReviewFiles, oaReviewFilesOldest, oaReviewFilesBySize})
        actions.Register(action, review, *this, &TFileReviewCommands::ShowFileReview);
    actions.Register(oaReviewDownloads, review, *this, &TFileReviewCommands::ReviewDownloads);
    actions.Register(oaReviewIisLogs, review, *this, &TFileReviewCommands::ReviewIisLogs);
}

void TFileReviewCommands::ShowInformation(const std::string& caption, const std::string& text) {
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(), .Caption = caption, .Text = text, .Icon = mbiInformation});
}

// Resolves the row to one age bucket and leaves the opening to ShowDownloadsReview. That method is
// public and can be entered with a bucket directly, so it repeats the idle and folder checks made
// here.
void TFileReviewCommands::ReviewDownloads(const TOverviewEntry& entry) {
    if (!HasIdleScan())
        return;
    if (!FindScanFolderByPath(fSession.GetCurrentScan(), entry.Path)) {
        ShowInformation(kDownloadsCaption, kDownloadsGone);
        return;
    }
    // Both lists are needed, because a bucket names its files by index into DownloadReviewFiles.
    // One of them empty is treated as a calculation that has not finished.
    if (entry.DownloadReviewFiles.empty() || entry.DownloadReviewBuckets.empty()) {
        ShowInformation(kDownloadsCaption,
                        "Downloads review data is still being calculated. Please try again.");
        return;
    }
    const TDownloadReviewBucket* bucket =
        FindReviewBucket(entry.DownloadReviewBuckets, ParseMinimumAgeDays(entry.ActionData, 0));
    // The row can ask for an age that the buckets no longer hold. No neighbouring bucket is taken
    // instead, since the review would then list other files than the row announced.
    if (!bucket) {
        ShowInformation(kDownloadsCaption,
                        "The selected Downloads age range is no longer available. Refresh the "
                        "overview and try again.");
        return;
    }
    ShowDownloadsReview(entry.DownloadReviewFiles, *bucket, entry.Path);
}

void TFileReviewCommands::ShowDownloadsReview(const std::vector<TDownloadReviewFile>& files,
                                              const TDownloadReviewBucket& bucket,
                                              const std::string& downloadsPath) {
    if (!HasIdleScan())
        return;
    if (!FindScanFolderByPath(fSession.GetCurrentScan(), downloadsPath)) {
        ShowInformation(kDownloadsCaption, kDownloadsGone);
        return;
    }
    LogDiagnostic("DownloadsReview",
                  fmt::format("Opening review. Path=\"{}\"; MinimumAgeDays={}; Files={}; Amount={}",
                              downloadsPath, bucket.MinimumAgeDays, FormatCount(bucket.ItemCount),
                              FormatByteSize(bucket.Amount)));
    // Tested after the log entry, so an attempt on an empty bucket is recorded too; ReviewIisLogs
    // logs after its test.
    if (bucket.FileIndexes.empty()) {
        ShowInformation(kDownloadsCaption, "No matching Downloads are available to review.");
        return;
    }
    // The window takes both vectors by value and so works on its own copies, independent of the
    // entry. The Downloads path is passed as the folder to refresh, and the size is the bucket's
    // and not a new sum over the files.
    fServices.ShowFileDeletionReview(
        files, bucket.FileIndexes, bucket.Amount,
        fmt::format("Downloads{} ({}, {})", ReviewAgeSuffix(bucket.MinimumAgeDays),
                    FormatCountOf(bucket.ItemCount, "file", "files"), FormatByteSize(bucket.Amount)),
        downloadsPath, "Downloads", "", "");
}

void TFileReviewCommands::ReviewIisLogs(const TOverviewEntry& entry) {
    if (!HasIdleScan())
        return;
    // An empty location list fails at once, without a call of the verifier. This comes before the
    // data and age checks because a changed logging configuration makes the whole row outdated,
    // whatever its buckets say.
    if (entry.SecondaryActionData.empty() || !fServices.VerifyIisLogPaths(entry.SecondaryActionData)) {
        ShowInformation(kIisLogsCaption,
                        "The current IIS logging configuration no longer matches this review. "
                        "Refresh the overview and try again.");
        return;
    }
    if (entry.DownloadReviewFiles.empty() || entry.DownloadReviewBuckets.empty()) {
        ShowInformation(kIisLogsCaption, "IIS log review data is still being calculated. Please try again.");
        return;
    }
    // Kept in a variable because the lookup, the log and the caption must name the same age; the
    // Downloads review takes it from the bucket instead.
    const int32_t age = ParseMinimumAgeDays(entry.ActionData, 90);
    const TDownloadReviewBucket* bucket = FindReviewBucket(entry.DownloadReviewBuckets, age);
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
    // Unlike Downloads, this review carries a warning about retention and passes the location list
    // just verified on as the validation paths, so that the window has the same list at hand.
    fServices.ShowFileDeletionReview(
        entry.DownloadReviewFiles, bucket->FileIndexes, bucket->Amount,
        fmt::format("IIS logs{} ({}, {})", ReviewAgeSuffix(age),
                    FormatCountOf(bucket->ItemCount, "file", "files"), size),
        "", "IIS logs",
        "IIS logs can be needed for troubleshooting, security investigations, auditing, or compliance. Move "
        "them "
        "only if your retention requirements allow it.",
        entry.SecondaryActionData);
}

// The number of items still found in the scan decides: none gives a message, one is selected in
// the tree without a window, two or more open the list.
void TFileReviewCommands::ShowFileReview(const TOverviewEntry& entry) {
    if (!HasIdleScan())
        return;
    const std::vector<TFileReviewItem> items =
        CollectFileReviewItems(fSession.GetCurrentScan(), entry.ActionData);
    if (items.empty()) {
        ShowInformation(entry.Caption, "None of the items from the scan are still available to review.");
        return;
    }
    if (items.size() == 1) {
        fShell.RevealPathInTree(items[0].Item->GetFullPath());
        return;
    }
    // Two parallel vectors: an index means the same item in both. Items A with activity 5 and B
    // with activity 9 give files {A, B} and activities {5, 9}, so neither may be sorted or
    // filtered alone.
    std::vector<const TIndexedFile*> files;
    std::vector<int64_t> activities;
    for (const TFileReviewItem& item : items) {
        files.push_back(item.Item);
        activities.push_back(item.Activity);
    }
    // The three actions share the items and differ in the initial selection alone; whatever is not
    // oldest or by size, oaReviewFiles included, starts with the newest.
    const TReviewInitialSelection order = entry.Action == oaReviewFilesOldest   ? risOldest
                                          : entry.Action == oaReviewFilesBySize ? risLargest
                                                                                : risNewest;
    fServices.ShowPathReviewList(files, activities, entry.Caption, order);
}

} // namespace bh
