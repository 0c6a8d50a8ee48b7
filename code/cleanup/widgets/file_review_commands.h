#pragma once
// The overview's review rows in the main window: the Downloads and the IIS
// logs of an age bucket open the file deletion review (whose deletions move
// files to the Trash), and a consumer review list opens the list of the scan
// items it still names, or selects the only one in the tree.
//
// Entry points for the overview's actions: ReviewDownloads
// (oaReviewDownloads), ReviewIisLogs (oaReviewIisLogs), ShowFileReview
// (oaReviewFiles, oaReviewFilesOldest, oaReviewFilesBySize).

#include "overview/overview_entry.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/review_rows.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;

struct TFileReviewServices {
    // The review windows the installed applications' controller owns
    // (TInstalledAppsController::ShowFileDeletionReview and ShowPathReviewList).
    std::function<void(std::vector<TDownloadReviewFile> Files, std::vector<int32_t> FileIndexes,
                       int64_t TotalAllocatedSize, const std::string& WindowCaption,
                       const std::string& RefreshFolderPath, const std::string& ReviewSubject,
                       const std::string& DeleteWarning, const std::string& ValidationPaths)>
        ShowFileDeletionReview;
    std::function<void(const std::vector<const TIndexedFile*>& Files,
                       const std::vector<int64_t>& ModifiedValues, const std::string& WindowCaption,
                       TReviewInitialSelection InitialSelection)>
        ShowPathReviewList;
    // Every location of the review list is still a configured IIS log
    // location of the scanned system; the real check when none is given.
    std::function<bool(const std::string& ReviewList)> VerifyIisLogPaths;
};

class TFileReviewCommands {
public:
    TFileReviewCommands(TScanSession& Session, IShell& Shell, TFileReviewServices Services);

    void ReviewDownloads(const TOverviewEntry& Entry);
    void ReviewIisLogs(const TOverviewEntry& Entry);
    void ShowDownloadsReview(const std::vector<TDownloadReviewFile>& Files,
                             const TDownloadReviewBucket& Bucket, const std::string& DownloadsPath);
    void ShowFileReview(const TOverviewEntry& Entry);

private:
    bool HasIdleScan() const;
    void ShowInformation(const std::string& Caption, const std::string& Text);

    TScanSession& fSession;
    IShell& fShell;
    TFileReviewServices fServices;
};

} // namespace bh
