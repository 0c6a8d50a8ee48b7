/*
 * Moves a list of paths to the Trash or deletes them permanently, with the questions and error
 * boxes that go with it. RunShellFileOperation drops paths that cannot be looked up, asks for
 * confirmation and hands the rest to TFileOperationEngine. Perform takes them one by one: ActOn
 * pins the parent folder, identifies the entry, lets the caller's check and the sink object, and
 * then recycles or deletes. A refusal by the sink or a cancel ends the pass, while other failures
 * let it go on unless the user stops it. Outcomes are finally mapped back to the requested list.
 */
#include "fileops/shell_file_operation.h"

#include "fileops/file_operation_sink.h"
#include "fileops/permanent_delete.h"
#include "fileops/trash_folder.h"
#include "foundation/file_in_use_lookup.h"
#include "foundation/hex_text.h"
#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"

#include <map>
#include <memory>

namespace bh {

namespace {

// The text follows the count and AllowUndo: three items with undo give "Are you sure you want to
// move these 3 items to the Trash?". Only a Yes goes on; any other answer counts as a no.
bool AskForConfirmation(const TShellFileOperationRequest& request, const std::vector<std::string>& items,
                        bool firstIsFolder) {
    std::string what;
    TMessageBoxRequest box;
    box.Owner = request.OwnerHandle;
    if (items.size() == 1) {
        what = firstIsFolder ? "this folder" : "this file";
        box.Caption = firstIsFolder ? "Delete Folder" : "Delete File";
    } else {
        what = "these " + std::to_string(items.size()) + " items";
        box.Caption = "Delete Multiple Items";
    }
    box.Text = request.AllowUndo ? "Are you sure you want to move " + what + " to the Trash?"
                                 : "Are you sure you want to permanently delete " + what + "?";
    box.Icon = mbiWarning;
    box.Buttons = mbbYesNo;
    box.DefaultButton = idYes;
    return ShowMessageBoxFromAnyThread(box) == idYes;
}

// True when the user chose to go on with the other items.
bool ReportItemFailure(const TShellFileOperationRequest& request, const std::string& path, DWORD code,
                       TFailureDetail detail) {
    TMessageBoxRequest box;
    box.Owner = request.OwnerHandle;
    box.Caption = request.AllowUndo ? "Move to Trash" : "Delete File";
    box.Text = path + "\r\n\r\n" + DescribeFailureCause(HResultFromWin32(code), detail);
    box.Icon = mbiError;
    box.Buttons = mbbOkCancel;
    box.DefaultButton = idOk;
    return ShowMessageBoxFromAnyThread(box) == idOk;
}

// The engine proper: one pass over the accepted items.
class TFileOperationEngine {
public:
    TFileOperationEngine(const TShellFileOperationRequest& request, TFileOperationDiagnosticSink& sink)
        : fRequest(request), fSink(sink) {}

    // The code of the operation; AnyOperationsAborted tells whether an item was left.
    HRESULT Perform(const std::vector<std::string>& items, bool& anyOperationsAborted);

    // Of a permanent deletion: what it did below each item, in order, what
    // came free, and the files whose other links stay.
    const std::vector<TRequestedPathOutcome>& Outcomes() const { return fOutcomes; }
    int64_t BytesFreed() const { return fBytesFreed; }
    int64_t FilesLinkedElsewhere() const { return fOwnUnlinks.CountLinkedElsewhere(); }
    // The holders, by Held, of the entries Held kept.
    const std::vector<std::string>& HeldHolders() const { return fHeldHolders; }
    // What the code of the operation leaves out of its failure.
    TFailureDetail FailureDetail() const { return fFailureDetail; }

private:
    // `detail`: what the failure's code leaves out.
    DWORD ActOn(const std::string& path, TFileOperationItem& item, bool& refused,
                TRequestedPathOutcome& outcome, TFailureDetail& detail);
    DWORD Recycle(const TSafeDirectoryPathPin& parent, const std::string& name,
                  const TFileOperationItem& item, uint64_t folderDevice, TFailureDetail& detail);

    const TShellFileOperationRequest& fRequest;
    TFileOperationDiagnosticSink& fSink;
    // The sink's own code for a refused item. ActOn can only return a DWORD, so Perform takes the
    // result from here.
    HRESULT fRefusal = S_OK;
    TFailureDetail fFailureDetail = TFailureDetail::fdNone;
    std::vector<TRequestedPathOutcome> fOutcomes;
    int64_t fBytesFreed = 0;
    std::vector<std::string> fHeldHolders;
    TOwnUnlinks fOwnUnlinks;
    // One Trash per file system, opened at its first item.
    std::map<uint64_t, std::unique_ptr<TTrashFolder>> fTrashes;
};

DWORD TFileOperationEngine::Recycle(const TSafeDirectoryPathPin& parent, const std::string& name,
                                    const TFileOperationItem& item, uint64_t folderDevice,
                                    TFailureDetail& detail) {
    // A folder that holds a mount would take the mount into the Trash, where
    // it could never be deleted: it is refused as another file system is.
    if (item.IsDirectory && HasMountAtOrBelow(ReadMountTable(), item.Path))
        return ERROR_NOT_SAME_DEVICE;
    // Keyed by the device of the folder holding the item, not of the item itself. A new key starts
    // with a null pointer, which is what triggers the opening below.
    auto& trash = fTrashes[folderDevice];
    if (!trash) {
        if (DWORD e = TTrashFolder::Open(parent.GetPath(), trash))
            return e;
    }
    return trash->MoveIn(parent, name, item.Path, item.Identity, &detail);
}

DWORD TFileOperationEngine::ActOn(const std::string& path, TFileOperationItem& item, bool& refused,
                                  TRequestedPathOutcome& outcome, TFailureDetail& detail) {
    refused = false;
    detail = TFailureDetail::fdNone;
    // Set before the first way to fail, because Perform shows item.Path in the error box and
    // passes the item to the sink even when nothing was found.
    item.Path = path;
    std::string full = NormalizeDirectoryPath(path);
    // The root has no parent folder to pin and no name within one.
    if (full.empty() || full == "/")
        return ERROR_INVALID_NAME;
    std::unique_ptr<TSafeDirectoryPathPin> parent;
    // From here on the entry is looked up by name below the pinned handle, so a parent path
    // redirected meanwhile does not lead the lookups elsewhere.
    if (DWORD e = PinDirectoryPath(ExtractFileDir(full), parent))
        return e;
    std::string name = ExtractFileName(full);
    TFileStatus status, folder;
    if (DWORD e = StatAt(parent->GetHandle(), name.c_str(), status))
        return e;
    // The empty name asks for the pinned folder itself; its device picks the Trash.
    if (DWORD e = StatAt(parent->GetHandle(), "", folder))
        return e;
    item = MakeFileOperationItem(full, status);
    CompleteEntryIdentityAt(parent->GetHandle(), name.c_str(), item.Identity);
    // Returns the same code as a refusal by the sink, but with refused still false: only this item
    // is left, and Perform goes on to the next.
    if (fRequest.VerifyItem && !fRequest.VerifyItem(item))
        return ERROR_RETRY;
    // Reaching the item may have waited long (on a mount): nothing goes once cancelled.
    if (fRequest.IsCancelled && fRequest.IsCancelled())
        return ERROR_CANCELLED;
    HRESULT hr = fSink.PreDeleteItem(0, item);
    if (Failed(hr)) {
        refused = true;
        fRefusal = hr;
        return ERROR_RETRY;
    }
    if (fRequest.AllowUndo)
        return Recycle(*parent, name, item, folder.Device, detail);
    TFileOperationResult deletion;
    TQuietDeleteRequest request;
    request.FileNames = {full};
    // The identity just checked goes with the path, so the deletion knows which entry was meant.
    request.RequestedIdentities = {item.Identity};
    request.Held = fRequest.Held;
    // Shared by all items of the operation, so the count of files linked elsewhere spans them
    // rather than starting again at each.
    request.OwnUnlinks = &fOwnUnlinks;
    ExecuteQuietPermanentDelete(deletion, request);
    fBytesFreed += deletion.BytesFreed;
    for (const std::string& holder : deletion.FileInUseApplications)
        AddFileInUseApplication(fHeldHolders, holder);
    if (!deletion.RequestedPaths.empty())
        outcome = deletion.RequestedPaths.front();
    if (Failed(deletion.HResult)) {
        detail = deletion.FailureDetail;
        // Takes the Win32 code out of the low 16 bits, as Perform wraps it again: 0x80070005
        // becomes 5, access denied.
        return static_cast<DWORD>(deletion.HResult) & 0xFFFFu;
    }
    // A deletion that succeeded but left something behind is told as ERROR_CANCELLED, though
    // nobody need have cancelled; Perform asks IsCancelled to tell the two apart.
    return deletion.AnyOperationsAborted ? ERROR_CANCELLED : ERROR_SUCCESS;
}

HRESULT TFileOperationEngine::Perform(const std::vector<std::string>& items, bool& anyOperationsAborted) {
    fSink.StartOperations();
    HRESULT result = S_OK;
    uint32_t total = static_cast<uint32_t>(items.size());
    fSink.UpdateProgress(total, 0);
    for (uint32_t i = 0; i < total; ++i) {
        TFileOperationItem item;
        bool refused = false;
        // One outcome per item reached, in order. The reference holds for this round only, since
        // the next emplace_back may move the vector's content.
        TRequestedPathOutcome& outcome = fOutcomes.emplace_back();
        TFailureDetail detail = TFailureDetail::fdNone;
        DWORD e = ActOn(items[i], item, refused, outcome, detail);
        // An error the deletion noted itself is kept. This fills in failures from before it, such
        // as a parent that could not be pinned, and those of the Trash.
        if (e != ERROR_SUCCESS && outcome.FirstError == ERROR_SUCCESS) {
            outcome.FirstError = e;
            outcome.FirstErrorDetail = detail;
        }
        if (refused) {
            // A refused item stops the whole operation: nothing after it is touched.
            anyOperationsAborted = true;
            // The refusal replaces the code of an earlier failure, so that code's detail is
            // dropped with it. PostDeleteItem is not called for the refused item.
            result = fRefusal;
            fFailureDetail = TFailureDetail::fdNone;
            break;
        }
        HRESULT itemResult = HResultFromWin32(e);
        fSink.PostDeleteItem(0, item, itemResult);
        fSink.UpdateProgress(total, i + 1);
        if (e == ERROR_SUCCESS)
            continue;
        // Both conditions are needed, because the code alone also stands for a deletion that left
        // something.
        if (e == ERROR_CANCELLED && fRequest.IsCancelled && fRequest.IsCancelled()) {
            // Cancelled: nothing after it is touched, and no box tells of it.
            anyOperationsAborted = true;
            result = itemResult;
            break;
        }
        anyOperationsAborted = true;
        // The first failure gives the code of the whole operation; later ones only count as
        // aborted.
        if (result == S_OK) {
            result = itemResult;
            fFailureDetail = detail;
        }
        if (!fRequest.NoErrorUi && !ReportItemFailure(fRequest, item.Path, e, detail))
            break;
    }
    fSink.FinishOperations(result);
    return result;
}

} // namespace

void RunShellFileOperation(TFileOperationResult& result, const TShellFileOperationRequest& request) {
    // Stays E_FAIL only when there is neither a name nor a builder. A builder that yields an empty
    // list is a success with nothing to do.
    result.HResult = E_FAIL;
    result.AnyOperationsAborted = false;
    if (request.FileNames.empty() && !request.PathBuilder)
        return;
    // The builder wins over FileNames when both are given.
    std::vector<std::string> list = request.PathBuilder ? request.PathBuilder() : request.FileNames;
    if (list.empty()) {
        result.HResult = S_OK;
        return;
    }
    TFileOperationDiagnosticSink sink(list, request.ExpectedDirectoryIdentities);
    sink.LogMessage("Advise", "cookie=" + std::to_string(sink.GetOperationId()));

    // Tests and also records the cancel, so a caller only has to return. It is asked before each
    // lookup and around the question, as either may take long.
    auto cancelled = [&] {
        if (!request.IsCancelled || !request.IsCancelled())
            return false;
        result.HResult = HResultFromWin32(ERROR_CANCELLED);
        result.AnyOperationsAborted = true;
        return true;
    };
    // Only paths that name an entry are handed to the engine.
    std::vector<std::string> accepted;
    // Position in the requested list of each accepted path. If the second of three paths is
    // missing, this holds 0 and 2, and the engine's outcome 1 goes to RequestedPaths[2].
    std::vector<size_t> acceptedIndex;
    result.RequestedPaths.assign(list.size(), {});
    bool firstIsFolder = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& path = list[i];
        if (cancelled())
            return;
        TFileStatus status;
        // A path that cannot be looked up does not fail the operation: its error stays with it and
        // the others go on. If none is left, the result is S_OK with AnyOperationsAborted set.
        if (DWORD e = StatPath(path, status)) {
            result.RequestedPaths[i].FirstError = e;
            result.AnyOperationsAborted = true;
            continue;
        }
        if (accepted.empty())
            firstIsFolder = status.Kind == fkDirectory;
        accepted.push_back(path);
        acceptedIndex.push_back(i);
    }
    result.HResult = S_OK;
    if (accepted.empty()) {
        result.AnyOperationsAborted = true;
        return;
    }
    if (cancelled())
        return;
    if (request.ShowConfirmation && !AskForConfirmation(request, accepted, firstIsFolder)) {
        result.HResult = HResultFromWin32(ERROR_CANCELLED);
        result.AnyOperationsAborted = true;
        return;
    }
    if (cancelled())
        return;
    // Closed only after the last question and cancel test, so the ways out above leave the window
    // open.
    if (request.PreparationWindow != 0)
        CloseWindowFromAnyThread(request.PreparationWindow);

    sink.LogMessage("PerformOperations enter", "");
    bool aborted = false;
    TFileOperationEngine engine(request, sink);
    HRESULT hr = engine.Perform(accepted, aborted);
    sink.LogMessage("PerformOperations return", "hr=$" + FormatHex8(hr));
    result.HResult = hr;
    result.FailureDetail = engine.FailureDetail();
    // After an early stop there are fewer outcomes than accepted paths; those not reached keep
    // their empty entry.
    for (size_t i = 0; i < engine.Outcomes().size(); ++i)
        result.RequestedPaths[acceptedIndex[i]] = engine.Outcomes()[i];
    result.BytesFreed = engine.BytesFreed();
    result.FilesLinkedElsewhere = engine.FilesLinkedElsewhere();
    result.FileInUseApplications = engine.HeldHolders();
    // Keeps the flag set above for dropped paths, even when the engine finished all it was given.
    result.AnyOperationsAborted = result.AnyOperationsAborted || aborted;
    sink.LogMessage("Unadvise", "hr=$" + FormatHex8(S_OK));
}

} // namespace bh
