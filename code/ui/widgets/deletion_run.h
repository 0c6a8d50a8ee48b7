#pragma once
// One deletion of a window's selected files and folders, as the folder
// tree, the result windows and the review lists run it: the question, which
// counts as a running file operation so that the main window does not close
// meanwhile; a check that the selection is still wanted once it was
// answered; the verification of what is to go on the thread of the mount
// it lands on (a mount that does not answer holds one thread, however many
// runs wait on it, and no pool thread); the progress dialog, whose Cancel
// works from the start and which, after a few seconds without progress,
// names the mount that does not answer; the readings before anything goes
// (the free space) on that mount's thread too, which the operation waits for
// a few seconds at most; the operation on its own thread
// (which checks each item as it reaches it); and on the UI thread the box of
// a failed operation, the space-savings tally (credited only when its
// reading came in time) and the caller's completion. The owner is disabled
// while the operation runs and enabled again before the caller's completion
// (which may disable it once more). Cancel ends the run at once for the
// user: the dialog goes and the owner is enabled; the operation's thread,
// which may wait on a mount, stops at its next check and completes then. A
// verification still queued behind its mount never runs, nor anything after
// it: the run completes as cancelled at once.

#include "fileops/delete_files_async.h"
#include "foundation/user_interaction.h"
#include "session/space_savings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace bh {

class TFileOpProgressDialog;

// The texts of a permanent deletion's progress dialog.
struct TDeletionProgressTexts {
    std::string Title;
    std::string Line1;
    std::string CancelText;
};

struct TDeletionRun {
    // What goes and how; its owner, progress and completion are the run's.
    TDeleteFilesRequest Operation;
    // Asked first; Yes goes on. None: nothing is asked.
    std::optional<TMessageBoxRequest> Question;
    // After the question, on the UI thread: false ends the run (its own box, if any, shown).
    std::function<bool()> StillWanted;
    // On the mount's thread before the operation: checks what is to go and
    // may set the operation's files; false ends the run with Failure in a
    // warning box captioned VerificationCaption.
    std::function<bool(TDeleteFilesRequest& operation, std::string& failure)> Verify;
    std::string VerificationCaption;
    // Shown while the operation runs; none: the texts of a deletion or of a move to the Trash.
    std::optional<TDeletionProgressTexts> Progress;
    // Called with the dialog once it shows (a reader's cancellation stops it).
    std::function<void(const std::shared_ptr<TFileOpProgressDialog>& progress)> OnProgressShown;
    // The box of an operation that failed and was not cancelled; "" for none.
    std::string FailureCaption;
    // Taken once the question was answered: what the deletion gives back,
    // its capture run off the UI thread before anything goes.
    std::function<TDeletionTally()> BeginTally;
    // A reading of the caller before anything goes, beside the tally's capture.
    TReadBeforeFunc ReadBefore;
    // On the UI thread once the run ended or the user cancelled it, before
    // anything else: what the run held (a reader's lease) is let go, whether
    // the operation ran, still runs or never ran.
    std::function<void()> OnEnded;
    // On the UI thread once the operation ended, after the box and the tally;
    // with the cancellation's result when Cancel came before the verification began.
    TFileOperationCompletedProc OnComplete;
    // On the UI thread when the run ended without an operation.
    std::function<void()> OnAbandoned;
};

// The file operation's result of a cancellation (HRESULT_FROM_WIN32(ERROR_CANCELLED)).
constexpr uint32_t kCancelledResult = 0x800704C7;

// Starts the run on the UI thread; false when it ended at once, without an
// operation (OnAbandoned has run). Raises when the operation cannot start
// (the owner is enabled again, OnAbandoned has run).
bool StartDeletionRun(QWidget* owner, TDeletionRun run);

} // namespace bh
