#include "ui/widgets/deletion_run.h"

#include "fileops/permanent_delete.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QPointer>
#include <QWidget>

namespace bh {

namespace {

// The run as the UI thread, the verification's thread and the operation's completion share it.
struct TRunState {
    TDeletionRun Run;
    QPointer<QWidget> Owner;
    TWindowHandle Handle = 0;
    TDeletionTally Tally;
    bool Ended = false;

    void End() {
        if (Ended)
            return;
        Ended = true;
        if (Run.OnEnded)
            Run.OnEnded();
    }
    void Abandon() {
        End();
        if (Owner)
            Owner->setEnabled(true);
        if (Run.OnAbandoned)
            Run.OnAbandoned();
    }
};

using TRunStatePtr = std::shared_ptr<TRunState>;

// From the UI thread, or from the verification's thread.
void StartOperation(const TRunStatePtr& state, std::shared_ptr<TFileOpProgressDialog> progress) {
    TDeleteFilesRequest request = std::move(state->Run.Operation);
    request.OwnerHandle = state->Handle;
    request.Progress = progress;
    if (state->Tally.Capture)
        request.OnWorkerStart = [capture = state->Tally.Capture, own = std::move(request.OnWorkerStart)] {
            if (own)
                own();
            try {
                capture();
            } catch (...) {
                // The deletion goes on uncredited.
                LogDiagnostic("SpaceSavings", DescribeException(std::current_exception()));
            }
        };
    const bool permanent = !request.AllowUndo;
    request.OnComplete = [state, permanent](const TFileOperationResult& result) {
        // Also when the plan was never built.
        state->End();
        if (permanent && !state->Run.FailureCaption.empty() && result.HResult < 0 &&
            static_cast<uint32_t>(result.HResult) != kCancelledResult)
            ShowMessageBoxFromAnyThread({.Owner = state->Owner ? state->Handle : 0,
                                         .Caption = state->Run.FailureCaption,
                                         .Text = FormatDeleteFailureMessage(result),
                                         .Icon = mbiError});
        if (state->Tally.Record)
            state->Tally.Record(result.DeletedFiles);
        if (state->Owner)
            state->Owner->setEnabled(true);
        if (state->Run.OnComplete)
            state->Run.OnComplete(result);
    };
    DeleteFilesAsync(std::move(request));
}

// On a thread of its own (a mount that does not answer holds no pool thread):
// the verification, then the operation; a failure goes back to the UI thread.
void VerifyAndStart(const TRunStatePtr& state) {
    std::string failure;
    bool verified = false;
    try {
        verified = state->Run.Verify(state->Run.Operation, failure);
        if (verified)
            StartOperation(state, nullptr);
    } catch (const std::exception& e) {
        failure = std::string("Could not start the file operation: ") + e.what();
        verified = false;
    }
    if (verified)
        return;
    GetUiThread()->Queue([state, failure] {
        if (state->Owner)
            ShowMessageBoxFromAnyThread({.Owner = state->Handle,
                                         .Caption = state->Run.VerificationCaption,
                                         .Text = failure,
                                         .Icon = mbiWarning});
        state->Abandon();
    });
}

std::shared_ptr<TFileOpProgressDialog> ShowProgress(QWidget* owner, const TDeletionProgressTexts& texts) {
    auto progress = TFileOpProgressDialog::Create(owner);
    TProgressDialog* dialog = progress->GetProgressDialog();
    dialog->SetTitle(texts.Title);
    dialog->SetLine1(texts.Line1, false);
    dialog->SetTextCancel(texts.CancelText);
    dialog->SetModal(true);
    dialog->Execute(owner);
    return progress;
}

} // namespace

bool StartDeletionRun(QWidget* owner, TDeletionRun run) {
    auto state = std::make_shared<TRunState>();
    state->Run = std::move(run);
    state->Owner = owner;
    state->Handle = WindowHandleOf(owner);
    {
        // The question counts as a running file operation while it is open.
        TFileOperationHold hold;
        hold.Begin();
        const bool asked = state->Run.Question.has_value();
        const bool declined = asked && ShowMessageBoxFromAnyThread(*state->Run.Question) != idYes;
        // The owner (and its caller) may have gone while the question was open.
        if (declined || !state->Owner || (state->Run.StillWanted && !state->Run.StillWanted())) {
            state->Abandon();
            return false;
        }
    }
    std::shared_ptr<TFileOpProgressDialog> progress;
    try {
        if (state->Run.BeginTally)
            state->Tally = state->Run.BeginTally();
        if (state->Run.Progress) {
            progress = ShowProgress(owner, *state->Run.Progress);
            if (state->Run.OnProgressShown)
                state->Run.OnProgressShown(progress);
        }
        owner->setEnabled(false);
        if (state->Run.Verify)
            StartDetachedThread([state] { VerifyAndStart(state); });
        else
            StartOperation(state, progress);
    } catch (...) {
        if (progress)
            progress->Stop();
        state->Abandon();
        throw;
    }
    return true;
}

} // namespace bh
