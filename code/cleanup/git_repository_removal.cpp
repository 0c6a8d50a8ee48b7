/*
 * Takes a Git repository through inspection, review, quarantine, a last check and the move to the
 * Trash. Inspections and disk reads run on a pool thread under a wait window; their results return
 * to the UI thread, where fState carries the paths, the reviewed answer and the quarantine from
 * step to step. Once the repository is quarantined, a step that does not go on tries to put it
 * back and reports where it lies if that fails. One removal runs at a time: fBusy marks it, and
 * End() clears the mark.
 */
#include "cleanup/git_repository_removal.h"

#include "cleanup/isolated_git.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/log_text.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/clock_pair.h"
#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/thread_pool.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "session/trash_refresh_folders.h"
#include "storage/git_repository_probe.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace bh {

namespace {

constexpr char kChangedCaption[] = "Repository changed";
constexpr char kRecoveryCaption[] = "Repository recovery required";
constexpr char kMoveCaption[] = "Move repository to Trash";
constexpr char kInspectCaption[] = "Inspect Git repository";

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since std::tolower is undefined for a negative char.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The default for fServices.Inspect. The Git executable is looked up again for each inspection,
// not kept from one to the next.
TGitInspectionOutcome InspectWithTrustedGit(const std::string& repositoryPath,
                                            const std::function<bool()>& isCancelled) {
    return InspectGitRepository(
        repositoryPath, TGitInspectionOptions{.Git = FindTrustedGitExecutable(), .IsCancelled = isCancelled});
}

} // namespace

TGitDiskState ReadIsolatedGitDiskState(const std::string& path, const TCacheRootIdentity& folder,
                                       uint64_t since, const std::function<bool()>& isCancelled) {
    // The folder is opened first and its identity read from the descriptor, so the state is read
    // from the object that was checked even if the path is renamed afterwards. A path that does
    // not open, or that names another object, gives a default state. The inode is put together
    // from two halves: high 1 and low 2 make 0x100000002, and the cast widens the high half before
    // the shift.
    TUniqueFd opened;
    TFileStatus status;
    if (OpenDirectory(path, opened) != ERROR_SUCCESS || StatAt(opened.Get(), "", status) != ERROR_SUCCESS ||
        status.Device != folder.VolumeSerialNumber ||
        status.Inode != ((uint64_t(folder.FileIndexHigh) << 32) | folder.FileIndexLow))
        return {};
    return ReadGitDiskState(opened.Get(), since, isCancelled);
}

// fKit is built from fServices.Kit, which needs fServices declared before fKit: members are
// initialised in the order of their declaration. fSelf holds a pointer to this object, and
// closures that may outlive the removal keep only a weak reference to it, which expires with the
// removal.
TGitRepositoryRemoval::TGitRepositoryRemoval(TScanSession& session, IShell& shell,
                                             TOverviewRefreshRequests& overviewRefreshes,
                                             TGitRemovalServices services)
    : fSession(session), fShell(shell), fServices(std::move(services)),
      fKit(session, shell, overviewRefreshes, fServices.Kit),
      fSelf(std::make_shared<TGitRepositoryRemoval*>(this)) {
    assert(fServices.ShowReview && "the removal shows its review");
    // Services left empty get the real implementations here, because calling an empty
    // std::function throws. ShowReview has no such default and must be given.
    if (!fServices.Inspect)
        fServices.Inspect = InspectWithTrustedGit;
    if (!fServices.ReadDiskState)
        fServices.ReadDiskState = ReadIsolatedGitDiskState;
    // The private Git folders a killed run left behind go at the program's start.
    TThreadPool::Default().Run([] { RemoveLeftoverGitFolders(); });
    // A close waits for a running inspection: its end puts a quarantined repository back.
    std::weak_ptr<TGitRepositoryRemoval*> self = fSelf;
    // fInspection is reset in the same UI-thread closure that then handles the result, so a
    // quarantined repository is put back there without another turn of the message queue. Once the
    // removal is gone the weak reference is empty and nothing counts as running.
    fSession.AddRunningWork({.Name = "GitInspection",
                             .IsRunning =
                                 [self] {
                                     auto removal = self.lock();
                                     return removal && (**removal).fInspection != nullptr;
                                 },
                             .Holds = TWorkHold::whWindowClose});
}

// A worker still running is only told to stop, not waited for. Its closure on the UI thread then
// finds fSelf expired and leaves the removal's members alone.
TGitRepositoryRemoval::~TGitRepositoryRemoval() {
    if (fInspection)
        fInspection->Cancel();
}

// Null gives false, so the result of a failed path lookup can be passed straight in. The tests on
// the scanned entry come first and the probe of the path last, so that it runs only for plain
// folders. Reparse points are left out because a link is not the repository itself.
bool TGitRepositoryRemoval::IsScannedGitRepository(const TIndexedFile* folder) const {
    return folder && folder->IsFolder() && folder->GetWin32ActionsSafe() &&
           (folder->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           IsGitRepositoryFolder(folder->GetFullPath());
}

bool TGitRepositoryRemoval::OffersRemoval(const std::vector<TIndexedFile*>& selected) const {
    // The size test must come first: front() on an empty selection is undefined.
    return selected.size() == 1 && IsScannedGitRepository(selected.front());
}

void TGitRepositoryRemoval::BeginRemoval(const std::vector<TIndexedFile*>& selected) {
    if (OffersRemoval(selected))
        BeginGitRepositoryRemoval(selected.front());
}

bool TGitRepositoryRemoval::OffersRemovalOf(const std::string& path) const {
    return IsScannedGitRepository(FindScanItemByPath(fSession.GetCurrentScan(), path));
}

// `ended` is called by End(), and only for a removal that got under way. If this call is refused,
// or the inspection cannot be started, `ended` is dropped without being called.
void TGitRepositoryRemoval::BeginRemovalOf(const std::string& path, std::function<void()> ended) {
    TIndexedFile* folder = FindScanItemByPath(fSession.GetCurrentScan(), path);
    if (fBusy || !IsScannedGitRepository(folder))
        return;
    BeginGitRepositoryRemoval(folder);
    // Stored only now because BeginGitRepositoryRemoval may have returned early or already reached
    // End(); fBusy tells whether an end is still to come.
    if (fBusy)
        fEnded = std::move(ended);
}

void TGitRepositoryRemoval::BeginGitRepositoryRemoval(TIndexedFile* folder) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // The refusals down to fKit.CanStart() come before fState and fBusy are touched, so they have
    // nothing to undo and do not need End().
    if (fBusy || !fSession.CanFollowUpScan() || !folder || !folder->IsFolder())
        return;
    if (!EnsureWin32ActionsSafe(folder->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    if (!fKit.CanStart())
        return;
    // Starts from an empty state so that no quarantine or reviewed answer of an earlier removal is
    // carried over. What is needed of the folder is copied into it; the pointer to the scanned
    // entry is not kept, as the scan may change before the later steps run.
    fState = {};
    fState.RepositoryPath = NormalizeGitPath(folder->GetFullPath());
    fState.RepositorySize = folder->AsFolder()->GetTotalAllocatedFolderSize();
    fState.LastActivity = static_cast<int64_t>(FileTimeTicks(folder->GetLastWriteTime()));
    fState.ScanRootPath = NormalizeGitPath(scan->GetFullPath());
    // Read before the inspection, so that a folder swapped during the inspection or the review is
    // noticed by Quarantine(). A failure is not handled here: it leaves the list empty, and
    // ReviewInspection turns that into a block reason.
    CaptureRepositoryIdentities(fState.RepositoryPath, fState.ReviewedDirectoryIdentities);
    LogDiagnostic("FileOperation", "Git repository removal requested; Path=" + Quoted(fState.RepositoryPath));
    fBusy = true;
    // There is no cancel handler, because at this point the repository is still in its original
    // place and nothing has to be put back.
    if (!RunGitRepositoryPreflight(
            fState.RepositoryPath,
            [this](const TGitRepositoryPreflight& result) { ReviewInspection(result); }, {}))
        End();
}

// ---- One inspection ------------------------------------------------------------------

// The work runs on a worker thread under the cancellable wait window;
// `done` on the UI thread, with whether it was cancelled.
bool TGitRepositoryRemoval::RunWaited(TWork work, std::function<void(bool cancelled)> done) {
    // False means that the work was not started and the user has been told; `done` is then not
    // called, and the caller must restore what it moved and call End().
    assert(!fWaitWindow && "one inspection at a time");
    // One flag shared by the wait window's button, the work and fInspection, through which the
    // destructor and a close cancel it too.
    auto cancellation = std::make_shared<TGitPreflightCancellation>();
    try {
        fWaitWindow = fKit.OpenWaitWindow(
            {.Caption = "Inspecting Git repository",
             .Text = "Brenhavel is checking the repository for unpublished work and linked worktrees.",
             .Cancel = TWaitCancel::wcCancellable,
             .OnCancel = [cancellation] { cancellation->Cancel(); }});
        DisableOwner();
        fInspection = cancellation;
        std::weak_ptr<TGitRepositoryRemoval*> self = fSelf;
        TThreadPool::Default().Run([self, cancellation, work = std::move(work), done = std::move(done)] {
            // `work` must not let an exception out: the queueing below would be skipped and the
            // wait window would stay open. Both callers catch inside their work and turn a failure
            // into a result.
            work([cancellation] { return cancellation->IsCancelled(); });
            // The wait window is the removal's: this closure, which ends on
            // either thread, holds none of it.
            GetUiThread()->Queue([self, cancellation, done] {
                // The window, fInspection and the owner are put right before `done` runs, since
                // `done` may show a box or start the next RunWaited, which asserts that no wait
                // window is open.
                if (std::shared_ptr<TGitRepositoryRemoval*> owner = self.lock()) {
                    (*owner)->fWaitWindow.reset();
                    (*owner)->fInspection.reset();
                    (*owner)->EnableOwner();
                    // Read here and not when the work ended, so a cancel that arrives between the
                    // two still counts.
                    done(cancellation->IsCancelled());
                }
            });
        });
    } catch (...) {
        // The text is taken first, then the steps already done are undone in the order the normal
        // end uses. Resetting members that were not yet set does no harm.
        const std::string reason = DescribeException(std::current_exception());
        fInspection.reset();
        fWaitWindow.reset();
        EnableOwner();
        ShowBox(kInspectCaption, "Brenhavel could not start the local Git inspection.\r\n\r\n" + reason,
                mbiError);
        return false;
    }
    return true;
}

bool TGitRepositoryRemoval::RunGitRepositoryPreflight(const std::string& repositoryPath,
                                                      TPreflightProc onComplete,
                                                      std::function<void()> onCancelled) {
    // The worker fills it and the UI thread reads it after the queued call, so the two do not use
    // it at the same time. It is shared because both closures need it, and either may outlive this
    // call.
    auto outcome = std::make_shared<TGitInspectionOutcome>();
    return RunWaited(
        [outcome, inspect = fServices.Inspect,
         path = repositoryPath](const std::function<bool()>& isCancelled) {
            try {
                *outcome = inspect(path, isCancelled);
            } catch (...) {
                // An exception is turned into the JSON of a failed inspection with exit code 1, so
                // it reaches onComplete by the same way as a failure reported by Git.
                const std::string reason = DescribeException(std::current_exception());
                LogDiagnostic("FileOperation", "Git inspection failed; Error=" + Quoted(reason));
                TGitRepositoryPreflight failed;
                failed.ErrorText = reason;
                *outcome = {1, GitPreflightToJson(failed)};
            }
        },
        [this, outcome, onComplete = std::move(onComplete),
         onCancelled = std::move(onCancelled)](bool cancelled) {
            FinishInspection(outcome->ExitCode, outcome->Output, cancelled, onComplete, onCancelled);
        });
}

void TGitRepositoryRemoval::FinishInspection(uint32_t exitCode, const std::string& output, bool cancelled,
                                             const TPreflightProc& onComplete,
                                             const std::function<void()>& onCancelled) {
    // A closing session counts as cancelled even when the inspection finished, so that no review
    // opens and no further step begins during the close.
    if (cancelled || exitCode == kGitInspectionCancelled || fSession.IsClosing()) {
        LogDiagnostic("FileOperation", "Git inspection cancelled; Path=" + Quoted(fState.RepositoryPath));
        // Runs before End(), so that a quarantined repository is back in its place before fBusy is
        // cleared and the caller's `ended` is called.
        if (onCancelled)
            onCancelled();
        End();
        return;
    }
    // End() is not called here: onComplete takes over the sequence and ends it itself.
    onComplete(ReadGitInspectionOutcome({exitCode, output}));
}

// ---- The sequence --------------------------------------------------------------------

void TGitRepositoryRemoval::ReviewInspection(const TGitRepositoryPreflight& result) {
    std::string blockReason;
    std::vector<std::string> indicators;
    EvaluateGitRepositoryPreflight(result, fState.RepositoryPath, fState.ScanRootPath, blockReason,
                                   indicators);
    // An empty list means that the folder or its ".git" could not be identified when the removal
    // began. Without identities nothing later could tell whether it is still the same repository.
    // A reason already found is kept.
    if (blockReason.empty() && fState.ReviewedDirectoryIdentities.empty())
        blockReason = "The repository directory identity could not be bound.";
    const TGitRepositoryReview review =
        BuildGitRepositoryReview(fServices.Caption, result, fState.RepositoryPath, fState.RepositorySize,
                                 fState.LastActivity, blockReason, indicators);
    // A blocked repository is shown as well, so that the user learns the reason, but it ends here
    // whatever the review returns.
    if (!fServices.ShowReview(review) || review.Blocked) {
        End();
        return;
    }
    fState.Reviewed = result;
    Quarantine();
}

// The review's answer as given at the original path, for a result read at
// the quarantined path: the repository's own paths named as reviewed.
TGitRepositoryPreflight TGitRepositoryRemoval::AsReviewed(TGitRepositoryPreflight result) const {
    // The quarantine itself changes these paths: a reviewed "/src/app" is now read as
    // "/src/.Brenhavel-recycle-<GUID>/app". Left so, the fingerprints would differ although
    // nothing in the repository changed. Linked worktrees elsewhere keep their paths, so a change
    // in them still shows.
    const std::string& quarantined = fState.Quarantine.QuarantinedPath;
    if (SameGitPath(result.TopLevel, quarantined))
        result.TopLevel = fState.Reviewed.TopLevel;
    for (std::string& worktree : result.Worktrees)
        if (SameGitPath(worktree, quarantined))
            worktree = fState.RepositoryPath;
    return result;
}

void TGitRepositoryRemoval::Quarantine() {
    // The review may have been open for long, so the identities are read again and compared with
    // those taken at the start, paths included. Nothing has been moved yet, and a difference needs
    // only a warning.
    TDirectoryIdentities current;
    if (!CaptureRepositoryIdentities(fState.RepositoryPath, current) ||
        !SameDirectoryIdentities(current, fState.ReviewedDirectoryIdentities)) {
        LogDiagnostic("FileOperation",
                      "Git repository folder changed after review; Path=" + Quoted(fState.RepositoryPath));
        Warn("The repository changed after it was reviewed. Nothing was removed. Run the command again to "
             "review its current state.");
        End();
        return;
    }
    std::string errorText;
    if (!QuarantineRepository(fState.RepositoryPath, current, fState.Quarantine, errorText)) {
        Warn("The repository could not be quarantined safely. Nothing was removed.\r\n\r\n" + errorText);
        End();
        return;
    }
    LogDiagnostic("FileOperation", "Git repository quarantined; Path=" + Quoted(fState.RepositoryPath) +
                                       "; Quarantine=" + Quoted(fState.Quarantine.QuarantinedPath));
    // With a disk state from the review, the quick comparison on disk comes first and Git may not
    // have to run again. Without one there is nothing to compare, and the full inspection decides.
    if (!fState.Reviewed.DiskState.empty()) {
        CheckDiskState();
        return;
    }
    InspectAgain();
}

// The isolated repository inspected with Git once more.
void TGitRepositoryRemoval::InspectAgain() {
    bool started = false;
    try {
        // There are three ways out without an answer, and each puts the repository back: a cancel
        // through the handler given here, after which FinishInspection calls End(); a false
        // result; and an exception from setting up the call. The latter two call End() below.
        started = RunGitRepositoryPreflight(
            fState.Quarantine.QuarantinedPath,
            [this](const TGitRepositoryPreflight& last) { FinishFinalInspection(last); },
            [this] { RestoreRepositoryOrReport("The final Git inspection did not complete."); });
    } catch (...) {
        RestoreRepositoryOrReport("The final Git inspection could not be started.");
        ShowBox(kInspectCaption, DescribeException(std::current_exception()), mbiError);
        End();
        return;
    }
    if (!started) {
        RestoreRepositoryOrReport("The final Git inspection could not be started.");
        End();
    }
}

// Isolated, the repository must hold on disk what it held before the
// review's Git calls read it: then their answer still holds. Times tell of
// a change only while the clock that stamps them kept pace with the running
// time: the clock set since the review, the repository is inspected again.
void TGitRepositoryRemoval::CheckDiskState() {
    auto state = std::make_shared<TGitDiskState>();
    auto clockSet = std::make_shared<bool>(false);
    // Both values belong to the moment at which the review's disk state was read. The wall time is
    // also the `since` of the new read, so that both states are taken from the same starting
    // point.
    const TClockPair reviewed{.Wall = fState.Reviewed.DiskStateSince,
                              .Running = fState.Reviewed.DiskStateSinceRunning};
    const bool started = RunWaited(
        [state, clockSet, reviewed, read = fServices.ReadDiskState, path = fState.Quarantine.QuarantinedPath,
         folder = fState.Quarantine.Identities.front()](const std::function<bool()>& isCancelled) {
            // The clocks are read after the disk, so a clock set while the disk was being read is
            // noticed too. An exception from the read leaves *state at its default and *clockSet
            // false, and the result goes to FinishDiskStateCheck like any other.
            try {
                *state = read(path, folder, reviewed.Wall, isCancelled);
                *clockSet = WasGitClockSetBetween(reviewed, ReadClockPair());
            } catch (...) {
                LogDiagnostic("FileOperation", "Git repository disk state not read; Error=" +
                                                   Quoted(DescribeException(std::current_exception())));
            }
        },
        [this, state, clockSet](bool cancelled) { FinishDiskStateCheck(*state, *clockSet, cancelled); });
    if (!started) {
        RestoreRepositoryOrReport("The final check could not be started.");
        End();
    }
}

void TGitRepositoryRemoval::FinishDiskStateCheck(const TGitDiskState& state, bool clockSet, bool cancelled) {
    // Tested before the token, because a read that was stopped says nothing about whether the
    // repository changed; it must not be reported as a change.
    if (cancelled || state.Stopped || fSession.IsClosing()) {
        LogDiagnostic("FileOperation",
                      "Git repository check cancelled; Path=" + Quoted(fState.RepositoryPath));
        RestoreRepositoryOrReport("The final check did not complete.");
        End();
        return;
    }
    // A different token is enough to send the repository back, whatever the clock did. An equal
    // one is trusted only if the clock was not set, which the next test settles.
    if (state.Token != fState.Reviewed.DiskState)
        return RestoreChangedRepository({});
    if (clockSet) {
        LogDiagnostic("FileOperation", "The clock was set since the review; inspecting the repository again; "
                                       "Path=" +
                                           Quoted(fState.RepositoryPath));
        // Possible from within the end of a RunWaited because that one has already closed its wait
        // window.
        return InspectAgain();
    }
    RecycleVerifiedGitRepository();
}

// What the check at the removal found differs from the review: the repository goes back.
void TGitRepositoryRemoval::RestoreChangedRepository(const std::string& reason) {
    // The reason is empty when only the disk state or the fingerprint differs; it holds text when
    // the last inspection found something that blocks removal.
    LogDiagnostic("FileOperation",
                  "Git repository changed after review; Path=" + Quoted(fState.Quarantine.QuarantinedPath) +
                      (reason.empty() ? "" : "; Reason=" + Quoted(reason)));
    // The warning is shown only after a successful restore. Otherwise RestoreRepositoryOrReport
    // has already shown the box that names where the repository lies, and this text would be
    // untrue.
    if (RestoreRepositoryOrReport("The repository changed after it was reviewed."))
        Warn("The repository changed after it was reviewed. It was restored to its original path and "
             "nothing was removed. Run the command again to review its current state.");
    End();
}

// Isolated, the repository must give the answer the user reviewed, its
// state token included: anything changed since the review brings it back.
void TGitRepositoryRemoval::FinishFinalInspection(const TGitRepositoryPreflight& result) {
    std::string blockReason;
    std::vector<std::string> ignoredIndicators;
    // Judged against the quarantined path, since that is where this result was read. The
    // indicators are not shown again: the user has accepted them, and new ones show up as a
    // different fingerprint.
    EvaluateGitRepositoryPreflight(result, fState.Quarantine.QuarantinedPath, fState.ScanRootPath,
                                   blockReason, ignoredIndicators);
    // A block reason alone would miss changes that do not block. A stash count that went from 1 to
    // 2, for example, alters the fingerprint and sends the repository back.
    if (!blockReason.empty() || !EqualsIgnoringCase(GitPreflightFingerprint(AsReviewed(result)),
                                                    GitPreflightFingerprint(fState.Reviewed)))
        return RestoreChangedRepository(blockReason);
    RecycleVerifiedGitRepository();
}

void TGitRepositoryRemoval::RecycleVerifiedGitRepository() {
    const TQuarantine& quarantine = fState.Quarantine;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    TDirectoryIdentities present;
    // The user interface kept running during the checks, so the scan may be gone or replaced and
    // the folder touched. The scan pointer is tested first; the code below may use it only because
    // an unsafe result returns. The identities are those read at the quarantined path, so paths
    // can be compared too.
    const bool safe = scan && !SameGitPath(fState.RepositoryPath, fState.ScanRootPath) &&
                      IsGitRepositoryFolder(quarantine.QuarantinedPath) &&
                      CaptureRepositoryIdentities(quarantine.QuarantinedPath, present) &&
                      SameDirectoryIdentities(present, quarantine.Identities);
    if (!safe) {
        const bool restored =
            RestoreRepositoryOrReport("The isolated repository is no longer safe to remove.");
        if (restored)
            Warn("The repository path is no longer safe to remove. It was restored to its original path and "
                 "nothing "
                 "was removed.");
        End();
        return;
    }
    // The original path is tested, not the quarantined one, as it is the original place that the
    // refresh and the summary are about.
    if (!IsSameOrInsidePath(fState.RepositoryPath, NormalizeGitPath(scan->GetFullPath()),
                            scan->GetComparison())) {
        if (RestoreRepositoryOrReport("The repository no longer belongs to the current scan."))
            Warn("The repository no longer belongs to the current scan. It was restored to its original path "
                 "and "
                 "nothing was removed.");
        End();
        return;
    }
    // Kept for the refresh: for "/src/app" it is "/src", the folder that loses the entry.
    fState.ParentPath = ExtractFileDir(fState.RepositoryPath);
    // The owner stays disabled during the move; FinishRecycling enables it again unless the
    // session is closing.
    DisableOwner();
    // Takes the identities read after the quarantine, because the move compares paths as well and
    // the reviewed ones name the original place.
    const DWORD error = MoveQuarantinedRepositoryToTrash(quarantine.QuarantinedPath, fState.RepositoryPath,
                                                         quarantine.Identities);
    LogDiagnostic("FileOperation", "Git repository moved to the Trash; Path=" +
                                       Quoted(fState.RepositoryPath) + "; Error=" + std::to_string(error));
    FinishRecycling();
}

void TGitRepositoryRemoval::FinishRecycling() {
    // The disk says what happened, whatever the move reported.
    if (DirectoryExists(fState.Quarantine.QuarantinedPath)) {
        // The repository is put back even while the session is closing; only the window handling
        // and the message are left out then.
        const bool restored = RestoreRepositoryOrReport("The repository could not be moved to the Trash.");
        if (!fSession.IsClosing()) {
            EnableOwner();
            if (restored)
                ShowBox(
                    kMoveCaption,
                    "The repository could not be moved to the Trash. It was restored to its original path.",
                    mbiError);
        }
        End();
        return;
    }
    // The repository has left, so its quarantine folder should be empty; if something else was put
    // there, the folder stays.
    RemoveEmptyDirectory(fState.Quarantine.QuarantineParent);
    // Comes before the test for closing, so that fBusy is cleared and `ended` called on that way
    // out too.
    End();
    if (fSession.IsClosing())
        return;
    EnableOwner();
    // The size is the allocated size that the scan held when the removal began; it is not measured
    // again.
    fKit.ShowSummary({.Title = kMoveCaption,
                      .Removed = {.Folders = 1, .Bytes = fState.RepositorySize},
                      .Disposal = TCleanupDisposal::cdMovedToTrash});
    // The repository leaves its parent; a Trash of the scan that took it is
    // read too, so that the totals keep its bytes.
    std::vector<std::string> paths{fState.ParentPath};
    for (std::string& trash : ScanFoldersOfTrashTaking(fSession.GetCurrentScan(), {fState.RepositoryPath}))
        paths.push_back(std::move(trash));
    fKit.Refresh({.Policy = TCleanupRefresh::crFolders,
                  .Paths = std::move(paths),
                  .ErrorTitle = "Git repository refresh",
                  .ErrorLead = "The repository was moved, but Brenhavel could not completely refresh its "
                               "folder and the Trash."});
}

// May be called only after QuarantineRepository succeeded, as the paths and identities it needs
// are set there. On success it shows nothing and leaves the wording to the caller; `lead` appears
// only in the box of a failed restore.
bool TGitRepositoryRemoval::RestoreRepositoryOrReport(const std::string& lead) {
    const TQuarantine& quarantine = fState.Quarantine;
    if (RestoreQuarantinedRepository(quarantine.QuarantinedPath, fState.RepositoryPath,
                                     quarantine.QuarantineParent, quarantine.Identities)) {
        LogDiagnostic("FileOperation",
                      "Quarantined Git repository restored; Path=" + Quoted(fState.RepositoryPath));
        return true;
    }
    // The place is asked of the open folder, so the box can name the repository's present path
    // even if something renamed it after the quarantine.
    ShowBox(
        kRecoveryCaption,
        lead +
            "\r\n\r\nBrenhavel could not safely restore the original repository path. Review the isolated "
            "repository at:\r\n" +
            LocateQuarantinedRepository(quarantine),
        mbiError);
    return false;
}

// ---- Boxes, the owner window and the end ---------------------------------------------

void TGitRepositoryRemoval::Warn(const std::string& text) {
    ShowBox(kChangedCaption, text, mbiWarning);
}

void TGitRepositoryRemoval::ShowBox(const std::string& caption, const std::string& text,
                                    TMessageBoxIcon icon) {
    // Without a user interaction the box is left out and the sequence goes on, so no step may
    // depend on its having been seen.
    if (IUserInteractionPtr user = GetUserInteraction())
        user->ShowMessageBox({.Owner = fShell.GetOwner(), .Caption = caption, .Text = text, .Icon = icon});
}

void TGitRepositoryRemoval::DisableOwner() {
    if (IUserInteractionPtr user = GetUserInteraction())
        user->DisableWindow(fShell.GetOwner());
}

void TGitRepositoryRemoval::EnableOwner() {
    if (IUserInteractionPtr user = GetUserInteraction())
        user->EnableWindow(fShell.GetOwner());
}

// fBusy is cleared first, so that the command states and `ended` see the removal as finished.
// fEnded is emptied before the call, which keeps it from being called twice and lets the callback
// store a new one.
void TGitRepositoryRemoval::End() {
    fBusy = false;
    fShell.UpdateCommandStates();
    if (std::function<void()> ended = std::exchange(fEnded, {}))
        ended();
}

// Cancelling only sets the flag. The worker's closure on the UI thread still runs, and its
// cancelled branch puts a quarantined repository back.
void TGitRepositoryRemoval::OnHousekeeping() {
    // The close waits for the inspection: it stops sooner.
    if (fInspection && fSession.IsCloseWaitingFor(TCloseWait::cwRunningWork))
        fInspection->Cancel();
}

void TGitRepositoryRemoval::OnClosing() {
    // The inspection holds what it reads itself and reports through a weak
    // reference: cancelled, it ends on its own.
    if (fInspection)
        fInspection->Cancel();
}

} // namespace bh
