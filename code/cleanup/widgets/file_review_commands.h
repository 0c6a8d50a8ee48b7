#pragma once
// The overview's review rows in the main window: the Downloads and the IIS
// logs of an age bucket open the file deletion review (whose deletions move
// files to the Trash), and a consumer review list opens the list of the scan
// items it still names, or selects the only one in the tree.
//
// Entry points for the overview's actions: ReviewDownloads
// (oaReviewDownloads), ReviewIisLogs (oaReviewIisLogs), ShowFileReview
// (oaReviewFiles, oaReviewFilesOldest, oaReviewFilesBySize).

#include "cleanup/overview_action_dispatcher.h"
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
    std::function<void(std::vector<TDownloadReviewFile> files, std::vector<int32_t> fileIndexes,
                       int64_t totalAllocatedSize, const std::string& windowCaption,
                       const std::string& refreshFolderPath, const std::string& reviewSubject,
                       const std::string& deleteWarning, const std::string& validationPaths)>
        ShowFileDeletionReview;
    std::function<void(const std::vector<const TIndexedFile*>& files,
                       const std::vector<int64_t>& modifiedValues, const std::string& windowCaption,
                       TReviewInitialSelection initialSelection)>
        ShowPathReviewList;
    // Every location of the review list is still a configured IIS log
    // location of the scanned system; the real check when none is given.
    std::function<bool(const std::string& reviewList)> VerifyIisLogPaths;
};

class TFileReviewCommands {
public:
    TFileReviewCommands(TScanSession& session, IShell& shell, TFileReviewServices services);

    // The overview's review rows.
    void RegisterActions(TOverviewActionDispatcher& actions);

    void ReviewDownloads(const TOverviewEntry& entry);
    void ReviewIisLogs(const TOverviewEntry& entry);
    void ShowDownloadsReview(const std::vector<TDownloadReviewFile>& files,
                             const TDownloadReviewBucket& bucket, const std::string& downloadsPath);
    void ShowFileReview(const TOverviewEntry& entry);

private:
    bool HasIdleScan() const;
    void ShowInformation(const std::string& caption, const std::string& text);

    TScanSession& fSession;
    IShell& fShell;
    TFileReviewServices fServices;
};

} // namespace bh
