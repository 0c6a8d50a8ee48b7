#include "ui/widgets/result_deletion.h"

#include "fileops/permanent_delete.h"
#include "foundation/file_operation.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <memory>

namespace bh {

namespace {

constexpr uint32_t kCancelledResult = 0x800704C7;

} // namespace

// The plan and what the operation's thread found, shared with its completion.
struct TResultDeletion::TRun {
    TResultDeletionPlan Plan;
    std::function<void(const std::vector<std::string>&)> Tally;
    bool ReconciliationPrepared = false;
};

TResultDeletion::TResultDeletion(QWidget* window, const TResultWindowServices& services)
    : fWindow(window), fServices(services) {}

TResultDeletion::~TResultDeletion() = default;

void TResultDeletion::Start(TResultDeletionPlan plan) {
    if (fPending || plan.Items.empty())
        return;
    auto run = std::make_shared<TRun>();
    run->Plan = std::move(plan);
    const TResultDeletionPlan& steps = run->Plan;
    QPointer<QWidget> window = fWindow;
    const TWindowHandle handle = WindowHandleOf(window);
    auto sourceReplaced = [this] { return fServices.IsSourceCurrent && !fServices.IsSourceCurrent(); };
    // The question counts as a running file operation: the main window does not close meanwhile.
    fPending = true;
    BeginFileOperation();
    struct TCountRelease {
        bool Held = true;
        ~TCountRelease() {
            if (Held)
                EndFileOperation();
        }
    } count;
    if (sourceReplaced()) {
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        if (window)
            End();
        return;
    }
    const TDialogResult answer =
        ShowMessageBoxFromAnyThread(ListDeletionQuestion(steps.Items.size(), steps.AllowUndo, handle));
    // The window (and this with it) may have gone while the question was open.
    if (!window)
        return;
    bool proceed = answer == idYes && !fClosePending && steps.IsStillCurrent();
    if (proceed && sourceReplaced()) {
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        proceed = false;
    }
    if (!proceed) {
        End();
        return;
    }
    std::shared_ptr<TFileOpProgressDialog> progress;
    try {
        if (!steps.AllowUndo) {
            if (fServices.BeginSpaceSavingsTally)
                run->Tally = fServices.BeginSpaceSavingsTally(steps.Items);
            progress = TFileOpProgressDialog::Create(window);
            TProgressDialog* dialog = progress->GetProgressDialog();
            dialog->SetTitle("Deleting files...");
            dialog->SetLine1("Preparing to delete files...", false);
            dialog->SetTextCancel("Cancelling deletion...");
            dialog->SetModal(true);
            dialog->Execute(window);
        }
        window->setEnabled(false);
        TDeleteFilesRequest request = MakeListDeletionRequest(steps.Items, steps.AllowUndo, handle);
        request.Progress = progress;
        request.OnWorkerComplete = [run](const TFileOperationResult& result) {
            const std::unordered_set<std::string> deleted(result.DeletedFiles.begin(),
                                                          result.DeletedFiles.end());
            if (!deleted.empty() && run->Plan.Reconcile)
                run->Plan.Reconcile(deleted);
            run->ReconciliationPrepared = true;
        };
        request.OnComplete = [this, window, run, handle](const TFileOperationResult& result) {
            const bool permanent = !run->Plan.AllowUndo;
            if (permanent && result.HResult < 0 && static_cast<uint32_t>(result.HResult) != kCancelledResult)
                ShowMessageBoxFromAnyThread({.Owner = window ? handle : 0,
                                             .Caption = "Delete files",
                                             .Text = FormatDeleteFailureMessage(result),
                                             .Icon = mbiError});
            if (permanent && run->Tally)
                run->Tally(result.DeletedFiles);
            if (!window)
                return;
            if (run->ReconciliationPrepared && !result.DeletedFiles.empty() && run->Plan.IsStillCurrent() &&
                run->Plan.Apply)
                run->Plan.Apply();
            End();
        };
        DeleteFilesAsync(std::move(request));
    } catch (...) {
        if (progress)
            progress->Stop();
        End();
        throw;
    }
}

void TResultDeletion::End() {
    fPending = false;
    if (!fWindow)
        return;
    fWindow->setEnabled(true);
    if (fClosePending) {
        fClosePending = false;
        fWindow->close();
    }
}

bool TResultDeletion::DeferClose() {
    if (fPending)
        fClosePending = true;
    return fPending;
}

} // namespace bh
