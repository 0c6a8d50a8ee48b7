/*
 * Carries out one delete request on a detached thread, which owns the request from then on. The
 * worker compares the reviewed folders, then either recycles or deletes permanently, with each
 * step writing into one shared result. An exception in those steps becomes an aborted result, so
 * the completion is queued in that case as well. The operation count is raised before the thread
 * starts and taken back here only if it cannot start.
 */
#include "fileops/delete_files_async.h"

#include "fileops/permanent_delete.h"
#include "fileops/shell_file_operation.h"
#include "fileops/trash_info_removal.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/remaining_files.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/process_held_entries.h"
#include "platform/thread_id.h"

#include <exception>

namespace bh {

namespace {

// Only an explicit Yes goes ahead; any other answer counts as a refusal. No is the default button,
// so a stray Enter deletes nothing.
bool ConfirmPermanentDeletion(TWindowHandle owner) {
    TMessageBoxRequest box;
    box.Owner = owner;
    box.Caption = "Delete permanently?";
    box.Text = "Are you sure you want to permanently delete the selected files and folders?\r\n\r\n"
               "This action cannot be undone.";
    box.Icon = mbiWarning;
    box.Buttons = mbbYesNo;
    box.DefaultButton = idNo;
    return ShowMessageBoxFromAnyThread(box) == idYes;
}

// Steps 2 to 4: re-check, then recycle or delete.
void RunOperation(TDeleteFilesRequest& request, TFileOperationResult& result) {
    // All folders are compared before anything is touched, so one mismatch leaves the whole
    // selection in place.
    for (const TCacheRootIdentity& identity : request.ExpectedIdentities) {
        if (!IsSameDirectoryIdentity(identity)) {
            result.HResult = HResultFromWin32(ERROR_RETRY);
            result.AnyOperationsAborted = true;
            return;
        }
    }
    // Recycling passes the confirmation setting on instead of asking here, and uses neither the
    // plan, the owner filter nor the late-content setting.
    if (request.AllowUndo) {
        TShellFileOperationRequest shell;
        shell.FileNames = request.FileNames;
        shell.OwnerHandle = request.OwnerHandle;
        shell.AllowUndo = true;
        shell.ShowConfirmation = request.ShowConfirmation;
        shell.NoErrorUi = request.ContinueOnError;
        shell.ExpectedDirectoryIdentities = request.ExpectedIdentities;
        shell.VerifyItem = request.VerifyItem;
        // The lambda holds its own copy of the progress pointer and does not refer back to the
        // request.
        shell.IsCancelled = [progress = request.Progress] { return IsCancelled(progress); };
        RunShellFileOperation(result, shell);
        return;
    }
    if (request.ShowConfirmation && !ConfirmPermanentDeletion(request.OwnerHandle)) {
        // A declined question sets only the aborted mark and leaves HResult as it was, whereas a
        // cancellation also sets ERROR_CANCELLED.
        result.AnyOperationsAborted = true;
        return;
    }
    // Cancelled while it waited to begin (on the free space, on a mount): the
    // plan, which reads the scan tree, is not built.
    if (IsCancelled(request.Progress)) {
        result.HResult = HResultFromWin32(ERROR_CANCELLED);
        result.AnyOperationsAborted = true;
        return;
    }
    if (request.PlanBuilder) {
        uint64_t start = GetTickCount64();
        request.PreparedEntries = request.PlanBuilder(request.Progress);
        LogDiagnostic("DirectDelete", CurrentThreadTag() + " built scan plan items=" +
                                          std::to_string(request.PreparedEntries.size()) + " in " +
                                          std::to_string(GetTickCount64() - start) + " ms");
        // The builder gets the same progress object and may have stopped early, so a plan made
        // under cancellation is not carried out.
        if (IsCancelled(request.Progress)) {
            result.HResult = HResultFromWin32(ERROR_CANCELLED);
            result.AnyOperationsAborted = true;
            return;
        }
    }
    // An open file does not protect itself here (unlink succeeds, and its
    // space comes back only when the program lets go): what a program
    // holds stays. The deletion's own pins are no program's use of a file.
    const THeldEntries held = ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip);
    // The held entries are read after the plan is built, so the time spent planning does not age
    // them. They are passed by pointer to a local, which is valid only until this function
    // returns.
    ExecutePermanentDeleteFiles(result,
                                {.FileNames = request.FileNames,
                                 .ContinueOnError = request.ContinueOnError,
                                 .Progress = request.Progress,
                                 .IdentifyFileInUseApplications = request.IdentifyFileInUseApplications,
                                 .PreparedEntries = request.PreparedEntries,
                                 .ExpectedFolders = request.ExpectedIdentities,
                                 .VerifyItem = request.VerifyItem,
                                 .EntriesOwnedBy = request.EntriesOwnedBy,
                                 .LateContent = request.LateContent,
                                 .Held = &held});
    // Uses the list the deletion itself reported; RunWorker replaces that list afterwards.
    RemoveTrashInfoOfDeletedItems(result.DeletedFiles);
}

// Two separate try blocks: the deleted paths are worked out again even when the operation threw
// partway, since some items may already be gone by then.
void RunWorker(TDeleteFilesRequest& request) {
    TFileOperationResult result;
    try {
        if (request.OnWorkerStart)
            request.OnWorkerStart();
        RunOperation(request, result);
    } catch (...) {
        result.HResult = E_UNEXPECTED;
        result.AnyOperationsAborted = true;
        LogDiagnostic("DeleteFilesAsync", DescribeException(std::current_exception()));
    }
    try {
        // Starts from the requested top-level paths and overwrites whatever list the operation
        // left.
        result.DeletedFiles = FilterDeletedPaths(request.FileNames);
        if (request.OnWorkerComplete)
            request.OnWorkerComplete(result);
    } catch (...) {
        // A failure here is only logged; HResult keeps the operation's own outcome.
        LogDiagnostic("DeleteFilesAsync.Reconcile", DescribeException(std::current_exception()));
    }
    // Has to come last, because it moves the result, the callback and the progress out of the
    // request.
    QueueFileOperationCompletion(std::move(result), std::move(request.OnComplete), request.OwnerHandle,
                                 std::move(request.Progress));
}

} // namespace

void DeleteFilesAsync(TDeleteFilesRequest request) {
    // Counted before the thread exists, so the worker never runs uncounted.
    BeginFileOperation();
    try {
        // The lambda is mutable because RunWorker changes the request and moves parts out of it.
        StartDetachedThread([request = std::move(request)]() mutable { RunWorker(request); });
    } catch (...) {
        // No worker ran, so no callback will come; the caller learns of the failure from the
        // exception alone.
        EndFileOperation();
        throw;
    }
}

} // namespace bh
