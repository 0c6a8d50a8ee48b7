#include "ui/widgets/deletion_run.h"

#include "fileops/permanent_delete.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/mount_threads.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/unanswered_mount_naming.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bh {

namespace {

// The readings before anything goes (the free space), on the thread of the
// mount of what goes: the operation waits for them a few seconds at most, or
// until the user cancels; what came late is dropped, and the deletion goes
// on uncredited. A mount that does not answer holds one thread however many
// runs read it: a reading not begun at Cancel never runs.
struct TReadingsBefore {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Cancelled = false;
    std::vector<std::function<void()>> Keep;
    std::atomic<uint64_t> Ticket{0};

    void Read(const std::vector<TReadBeforeFunc>& readings) {
        std::vector<std::function<void()>> keep;
        for (const TReadBeforeFunc& read : readings) {
            try {
                if (std::function<void()> kept = read())
                    keep.push_back(std::move(kept));
            } catch (...) {
                // The deletion goes on uncredited.
                LogDiagnostic("SpaceSavings", DescribeException(std::current_exception()));
            }
        }
        std::lock_guard lock(Lock);
        Keep = std::move(keep);
        Done = true;
        Changed.notify_all();
    }
    void Cancel() {
        {
            std::lock_guard lock(Lock);
            Cancelled = true;
            Changed.notify_all();
        }
        if (const uint64_t ticket = Ticket.load())
            TMountThreads::Get().Withdraw(ticket);
    }
    // On the operation's thread: whether the readings came in time (what they read is then kept).
    bool Await() {
        std::unique_lock lock(Lock);
        Changed.wait_for(lock, std::chrono::milliseconds(kDiskWaitNoAnswerAfterMs),
                         [this] { return Done || Cancelled; });
        if (!Done)
            return false;
        for (const std::function<void()>& keep : Keep)
            keep();
        return true;
    }
};

// The run as the UI thread, the verification's thread and the operation's completion share it.
struct TRunState {
    TDeletionRun Run;
    QPointer<QWidget> Owner;
    TWindowHandle Handle = 0;
    TDeletionTally Tally;
    std::shared_ptr<TFileOpProgressDialog> Progress;
    std::shared_ptr<TReadingsBefore> Readings = std::make_shared<TReadingsBefore>();
    // Written by the operation's thread before anything goes, read by the completion.
    bool ReadInTime = false;
    // The user pressed Cancel: the run has ended for the user (UI thread).
    bool Dropped = false;
    // The verification's place on its mount's thread.
    uint64_t VerifyTicket = 0;
    bool Ended = false;

    void End() {
        if (Ended)
            return;
        Ended = true;
        if (Run.OnEnded)
            Run.OnEnded();
    }
    void Abandon() {
        if (Progress)
            Progress->Stop();
        End();
        if (Owner && !Dropped)
            Owner->setEnabled(true);
        if (Run.OnAbandoned)
            Run.OnAbandoned();
    }
};

using TRunStatePtr = std::shared_ptr<TRunState>;

// Where the run's looks wait: the mount its first item lands on.
std::string MountPathOf(const TDeleteFilesRequest& operation) {
    return operation.FileNames.empty() ? std::string("/") : operation.FileNames.front();
}

// On the UI thread: the operation ended, or the run was cancelled before it began.
void Complete(const TRunStatePtr& state, bool permanent, const TFileOperationResult& result) {
    // Also when the plan was never built.
    state->End();
    if (permanent && !state->Run.FailureCaption.empty() && result.HResult < 0 &&
        static_cast<uint32_t>(result.HResult) != kCancelledResult)
        ShowMessageBoxFromAnyThread({.Owner = state->Owner ? state->Handle : 0,
                                     .Caption = state->Run.FailureCaption,
                                     .Text = FormatDeleteFailureMessage(result),
                                     .Icon = mbiError});
    if (state->Tally.Record && state->ReadInTime)
        state->Tally.Record(result.DeletedFiles);
    if (state->Owner && !state->Dropped)
        state->Owner->setEnabled(true);
    if (state->Run.OnComplete)
        state->Run.OnComplete(result);
}

// From the UI thread, or from the verification's thread.
void StartOperation(const TRunStatePtr& state) {
    TDeleteFilesRequest request = std::move(state->Run.Operation);
    request.OwnerHandle = state->Handle;
    request.Progress = state->Progress;
    std::vector<TReadBeforeFunc> readings;
    if (state->Tally.Capture)
        readings.push_back([capture = state->Tally.Capture]() -> std::function<void()> {
            capture();
            return nullptr;
        });
    if (state->Run.ReadBefore)
        readings.push_back(state->Run.ReadBefore);
    if (!readings.empty()) {
        state->Readings->Ticket = TMountThreads::Get().RunOnPath(
            MountPathOf(request), [readings = state->Readings,
                                   read = std::move(readings)](const std::string&) { readings->Read(read); });
        request.OnWorkerStart = [state, own = std::move(request.OnWorkerStart)] {
            if (own)
                own();
            state->ReadInTime = state->Readings->Await();
        };
    }
    request.OnComplete = [state, permanent = !request.AllowUndo](const TFileOperationResult& result) {
        Complete(state, permanent, result);
    };
    DeleteFilesAsync(std::move(request));
}

// On the thread of the mount of what goes (a mount that does not answer
// holds one thread, and no pool thread): the verification, then the
// operation; a failure goes back to the UI thread.
void VerifyAndStart(const TRunStatePtr& state) {
    std::string failure;
    bool verified = false;
    try {
        verified = state->Run.Verify(state->Run.Operation, failure);
        if (verified)
            StartOperation(state);
    } catch (const std::exception& e) {
        failure = std::string("Could not start the file operation: ") + e.what();
        verified = false;
    }
    if (verified)
        return;
    GetUiThread()->Queue([state, failure] {
        if (state->Progress)
            state->Progress->Stop();
        if (state->Owner && !state->Dropped)
            ShowMessageBoxFromAnyThread({.Owner = state->Handle,
                                         .Caption = state->Run.VerificationCaption,
                                         .Text = failure,
                                         .Icon = mbiWarning});
        state->Abandon();
    });
}

TDeletionProgressTexts ProgressTextsOf(const TDeletionRun& run) {
    if (run.Progress)
        return *run.Progress;
    if (run.Operation.AllowUndo)
        return {.Title = "Moving to Trash...",
                .Line1 = "Preparing to move files and folders to Trash...",
                .CancelText = "Cancelling..."};
    return {.Title = "Deleting files and folders...",
            .Line1 = "Preparing to delete files and folders...",
            .CancelText = "Cancelling deletion..."};
}

// The progress dialog over the disabled owner, its Cancel usable from the
// start; Cancel drops the run at once, and a few seconds without progress
// name the mount of what goes.
void ShowProgress(const TRunStatePtr& state) {
    QWidget* owner = state->Owner;
    const TDeletionProgressTexts texts = ProgressTextsOf(state->Run);
    auto progress = TFileOpProgressDialog::Create(owner);
    state->Progress = progress;
    TProgressDialog* dialog = progress->GetProgressDialog();
    dialog->SetTitle(texts.Title);
    dialog->SetLine1(texts.Line1, false);
    dialog->SetTextCancel(texts.CancelText);
    dialog->SetModal(true);
    dialog->Execute(owner);
    TProgressWindow* window = dialog->GetWindow();
    // A window over a disabled owner is enabled on its own.
    window->setEnabled(true);
    std::weak_ptr<TRunState> weak = state;
    QObject::connect(window, &TProgressWindow::Cancelled, window, [weak, window] {
        auto run = weak.lock();
        if (!run || run->Ended)
            return;
        run->Dropped = true;
        run->Readings->Cancel();
        run->Progress->Cancel();
        // A verification that has not begun never does, nor anything after it.
        const bool verifyWithdrawn =
            run->VerifyTicket != 0 && TMountThreads::Get().Withdraw(run->VerifyTicket);
        // What the run held goes now: the operation may wait on a mount
        // that does not answer for as long as it likes.
        run->End();
        window->hide();
        if (run->Owner)
            run->Owner->setEnabled(true);
        // Not inside the window's own signal: the dialog goes from the event loop.
        QTimer::singleShot(0, window, [progress = std::weak_ptr<TFileOpProgressDialog>(run->Progress)] {
            if (auto shown = progress.lock())
                shown->Stop();
        });
        // Completed as cancelled, as an operation stopped at its first check
        // is, from the event loop once the dialog went.
        if (verifyWithdrawn)
            QTimer::singleShot(0, [run] {
                TFileOperationResult cancelled;
                cancelled.HResult = static_cast<HRESULT>(kCancelledResult);
                cancelled.AnyOperationsAborted = true;
                Complete(run, !run->Run.Operation.AllowUndo, cancelled);
            });
    });
    NameUnansweredMountWhenStill(*dialog, state->Run.Operation.FileNames.empty()
                                              ? std::string()
                                              : state->Run.Operation.FileNames.front());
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
    try {
        if (state->Run.BeginTally)
            state->Tally = state->Run.BeginTally();
        owner->setEnabled(false);
        ShowProgress(state);
        if (state->Run.OnProgressShown)
            state->Run.OnProgressShown(state->Progress);
        if (state->Run.Verify)
            // Once it began, a cancelled run's operation stops at its first check and completes.
            state->VerifyTicket = TMountThreads::Get().RunOnPath(
                MountPathOf(state->Run.Operation), [state](const std::string&) { VerifyAndStart(state); });
        else
            StartOperation(state);
    } catch (...) {
        state->Abandon();
        throw;
    }
    return true;
}

} // namespace bh
