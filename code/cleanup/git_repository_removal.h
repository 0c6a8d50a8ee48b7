#pragma once
// Moving a scanned Git repository to the Trash as one guarded sequence: bind
// the identities of the folder and its ".git", inspect it and show the
// review, after the confirmation require the same identities and rename it
// into a hidden quarantine folder beside it, read its disk state there
// (cleanup/git_disk_state.h) and require the one the review read before
// Git ran, so that the review's answer still holds, and only then move it
// into the Trash, whose .trashinfo names the original path. Where the
// review's read could not tell, or the clock was set since the review, the
// isolated repository is inspected again
// and must give the answer reviewed (its state token included). Every failure
// after the quarantine moves it back, or tells the user where it is. A move
// ends with the kit's summary and its refresh of the repository's parent and
// of the scanned Trash that took it. The folder tree's "Move repository to
// Trash..." is shown for the selections OffersRemoval accepts and calls
// BeginRemoval; a review list's row the same by its path (OffersRemovalOf,
// BeginRemovalOf). UI thread only.

#include "cleanup/cleanup_kit.h"
#include "cleanup/git_disk_state.h"
#include "cleanup/git_inspection.h"
#include "cleanup/git_quarantine.h"
#include "cleanup/git_review_text.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;

// The flag the wait window's Cancel sets and the inspection's worker reads.
class TGitPreflightCancellation {
public:
    void Cancel() { fCancelled.store(1); }
    bool IsCancelled() const { return fCancelled.load() != 0; }

private:
    std::atomic<int32_t> fCancelled{0};
};

struct TGitRemovalServices {
    // Shows the review; true only when the user chose the move with the
    // acknowledgment box ticked. Required.
    std::function<bool(const TGitRepositoryReview& review)> ShowReview;
    // The clean-ups' kit: its wait window and its start test.
    TCleanupKitParts Kit{};
    // Runs one inspection on a worker thread; none: InspectGitRepository
    // with FindTrustedGitExecutable.
    std::function<TGitInspectionOutcome(const std::string& repositoryPath,
                                        const std::function<bool()>& isCancelled)>
        Inspect{};
    // Reads the disk state of the isolated repository at the path, the
    // folder `folder` (nothing where it is another), from `since`; none:
    // ReadGitDiskState on that folder.
    std::function<TGitDiskState(const std::string& path, const TCacheRootIdentity& folder, uint64_t since,
                                const std::function<bool()>& isCancelled)>
        ReadDiskState{};
    // The caption of the review (the main window's).
    std::string Caption = "Brenhavel";
};

// The disk state of the folder at the path, only while it is `folder`
// (the removal's ReadDiskState when none is given).
TGitDiskState ReadIsolatedGitDiskState(const std::string& path, const TCacheRootIdentity& folder,
                                       uint64_t since, const std::function<bool()>& isCancelled);

class TGitRepositoryRemoval : public IScanSessionObserver {
public:
    TGitRepositoryRemoval(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                          TGitRemovalServices services);
    ~TGitRepositoryRemoval() override;
    TGitRepositoryRemoval(const TGitRepositoryRemoval&) = delete;
    TGitRepositoryRemoval& operator=(const TGitRepositoryRemoval&) = delete;

    // A folder of the scan that may be offered: addressable, no symbolic
    // link, and a Git repository on disk (IsGitRepositoryFolder).
    bool IsScannedGitRepository(const TIndexedFile* folder) const;
    // Starts the sequence for the folder; nothing while one runs.
    void BeginGitRepositoryRemoval(TIndexedFile* folder);
    // A selection of one such folder.
    bool OffersRemoval(const std::vector<TIndexedFile*>& selected) const;
    // The sequence for a selection it offers; nothing for any other.
    void BeginRemoval(const std::vector<TIndexedFile*>& selected);
    // The same for the folder of the current scan at the path (a review
    // list's row); `ended` runs when the sequence ends, whatever its outcome.
    bool OffersRemovalOf(const std::string& path) const;
    void BeginRemovalOf(const std::string& path, std::function<void()> ended);
    bool IsBusy() const { return fBusy; }

    // A close waits for a running inspection (its end puts a quarantined
    // repository back): the inspection is cancelled and the close goes on
    // from the window's housekeeping once it ended.
    void OnHousekeeping() override;
    void OnClosing() override;

private:
    using TPreflightProc = std::function<void(const TGitRepositoryPreflight&)>;
    struct TRemovalState {
        std::string RepositoryPath;
        int64_t RepositorySize = 0;
        int64_t LastActivity = 0;
        TDirectoryIdentities ReviewedDirectoryIdentities;
        std::string ScanRootPath;
        TGitRepositoryPreflight Reviewed; // the answer the user saw
        TQuarantine Quarantine;
        std::string ParentPath;
    };

    using TWork = std::function<void(const std::function<bool()>& isCancelled)>;
    bool RunWaited(TWork work, std::function<void(bool cancelled)> done);
    bool RunGitRepositoryPreflight(const std::string& repositoryPath, TPreflightProc onComplete,
                                   std::function<void()> onCancelled);
    void FinishInspection(uint32_t exitCode, const std::string& output, bool cancelled,
                          const TPreflightProc& onComplete, const std::function<void()>& onCancelled);
    void InspectAgain();
    void CheckDiskState();
    void FinishDiskStateCheck(const TGitDiskState& state, bool clockSet, bool cancelled);
    void ReviewInspection(const TGitRepositoryPreflight& result);
    void Quarantine();
    TGitRepositoryPreflight AsReviewed(TGitRepositoryPreflight result) const;
    void FinishFinalInspection(const TGitRepositoryPreflight& result);
    void RestoreChangedRepository(const std::string& reason);
    void RecycleVerifiedGitRepository();
    void FinishRecycling();
    bool RestoreRepositoryOrReport(const std::string& lead);
    void Warn(const std::string& text);
    void ShowBox(const std::string& caption, const std::string& text, TMessageBoxIcon icon);
    void EnableOwner();
    void DisableOwner();
    void End();

    TScanSession& fSession;
    IShell& fShell;
    TGitRemovalServices fServices;
    TCleanupKit fKit;
    std::shared_ptr<TGitRepositoryRemoval*> fSelf;
    TRemovalState fState;
    bool fBusy = false;
    std::function<void()> fEnded;                           // of the running sequence
    std::shared_ptr<TGitPreflightCancellation> fInspection; // while one runs
    // The running inspection's; let go only on the UI thread, by its
    // completion or by the destructor.
    ICleanupWaitWindowPtr fWaitWindow;
};

} // namespace bh
