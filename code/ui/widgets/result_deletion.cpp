/*
 * Carries one deletion from the request to the clean-up of the list. Start turns away a stale scan
 * or has the items looked at on disk; AskAndDelete then packs question, checks and completion into
 * callbacks for StartDeletionRun. They share one TRun, since one of them runs on the operation's
 * thread. fPending is set before anything is asked and cleared by End, which also carries out a
 * close that DeferClose held back. The window can vanish while a box is open, so local QPointer
 * copies are tested before members are touched.
 */
#include "ui/widgets/result_deletion.h"

#include "foundation/file_operation.h"
#include "ui/widgets/deletion_run.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/qt_user_interaction.h"

#include <memory>

namespace bh {

// What the operation's thread found, shared with its completion.
struct TResultDeletion::TRun {
    // Lives as long as the last callback holding the run, even past the window.
    TResultDeletionPlan Plan;
    bool ReconciliationPrepared = false;
};

TResultDeletion::TResultDeletion(QWidget* window, const TResultWindowServices& services, TDiskWait& diskWait)
    : fWindow(window), fServices(services), fDiskWait(diskWait) {}

TResultDeletion::~TResultDeletion() = default;

void TResultDeletion::Start(TResultDeletionPlan plan) {
    if (fPending || plan.Items.empty())
        return;
    auto run = std::make_shared<TRun>();
    run->Plan = std::move(plan);
    // A copy, because this object may be gone once the box below returns, and fWindow with it.
    QPointer<QWidget> window = fWindow;
    const TWindowHandle handle = WindowHandleOf(window);
    if (fServices.IsSourceCurrent && !fServices.IsSourceCurrent()) {
        fPending = true;
        // Counted as a running file operation like the question it stands for.
        TFileOperationHold hold;
        hold.Begin();
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        if (window)
            End();
        return;
    }
    std::vector<std::string> paths;
    for (const TListDeletionItem& item : run->Plan.Items)
        paths.push_back(item.Path);
    // The items are looked at on disk first, off the UI thread; the question follows the answer.
    fDiskWait.WhenOnDisk(fServices.CheckOnDisk, paths, [this, run, paths] {
        // fPending is still false during the disk check, so two calls of Start can both get here;
        // the first to be answered goes on, the other finds it set. IsStillCurrent is called
        // without a test for an empty function and so must be supplied, unlike MayGoOn, Reconcile
        // and Apply.
        if (!fPending && run->Plan.IsStillCurrent())
            AskAndDelete(run, paths);
    });
}

void TResultDeletion::AskAndDelete(const std::shared_ptr<TRun>& run, const std::vector<std::string>& paths) {
    const TResultDeletionPlan& steps = run->Plan;
    QPointer<QWidget> window = fWindow;
    const TWindowHandle handle = WindowHandleOf(window);
    auto sourceReplaced = [this] { return fServices.IsSourceCurrent && !fServices.IsSourceCurrent(); };
    // From here each way out must reach End while the window exists, or DeferClose would hold back
    // its close for good.
    fPending = true;
    if (steps.MayGoOn && !steps.MayGoOn()) {
        if (window)
            End();
        return;
    }
    TDeletionRun deletion;
    deletion.Operation = MakeListDeletionRequest(steps.Items, steps.AllowUndo, handle);
    // Captures the run alone: on the operation's thread neither this object nor the window may be
    // touched.
    deletion.Operation.OnWorkerComplete = [run](const TFileOperationResult& result) {
        const std::unordered_set<std::string> deleted(result.DeletedFiles.begin(), result.DeletedFiles.end());
        if (!deleted.empty() && run->Plan.Reconcile)
            run->Plan.Reconcile(deleted);
        // Set last, so it stays false if Reconcile throws, and Apply is then skipped.
        run->ReconciliationPrepared = true;
    };
    deletion.Question = ListDeletionQuestion(paths, steps.AllowUndo, handle);
    // Only while the window is there (the run checks that first).
    deletion.StillWanted = [this, run, handle, sourceReplaced] {
        // A waiting close or a changed list ends the run silently; only a replaced scan is
        // explained to the user.
        if (fClosePending || !run->Plan.IsStillCurrent())
            return false;
        if (!sourceReplaced())
            return true;
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        return false;
    };
    if (!steps.AllowUndo) {
        deletion.Progress = TDeletionProgressTexts{.Title = "Deleting files...",
                                                   .Line1 = "Preparing to delete files...",
                                                   .CancelText = "Cancelling deletion..."};
        deletion.FailureCaption = "Delete files";
        if (fServices.BeginSpaceSavingsTally)
            deletion.BeginTally = [this, run] { return fServices.BeginSpaceSavingsTally(run->Plan.Items); };
    }
    // EntriesDeleted is copied into the callback and called before the window test, so the
    // deletion is reported even when the window has gone.
    deletion.OnComplete = [this, window, run, allowUndo = steps.AllowUndo,
                           entriesDeleted = fServices.EntriesDeleted](const TFileOperationResult& result) {
        if (entriesDeleted && !result.DeletedFiles.empty())
            entriesDeleted({.DeletedPaths = result.DeletedFiles, .AllowUndo = allowUndo});
        if (!window)
            return;
        // A partial success counts: with 3 of 5 items deleted, Apply still runs for those 3.
        if (run->ReconciliationPrepared && !result.DeletedFiles.empty() && run->Plan.IsStillCurrent() &&
            run->Plan.Apply)
            run->Plan.Apply();
        End();
    };
    // The window (and this with it) may have gone while the question was open.
    deletion.OnAbandoned = [this, window] {
        if (window)
            End();
    };
    StartDeletionRun(window, std::move(deletion));
}

void TResultDeletion::End() {
    // Cleared before close(), since a close handler asking DeferClose would otherwise be told to
    // wait again. close() comes last because it may end the window.
    fPending = false;
    if (!fWindow)
        return;
    fWindow->setEnabled(true);
    if (fClosePending) {
        fClosePending = false;
        fWindow->close();
    }
}

// During the disk check nothing is pending yet, so a close then goes ahead at once.
bool TResultDeletion::DeferClose() {
    if (fPending)
        fClosePending = true;
    return fPending;
}

} // namespace bh
