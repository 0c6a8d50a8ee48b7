// Deleting and recycling the selection: the entries behind the selected
// nodes, the question, the progress of a permanent deletion, and the refresh
// of folders a permanent deletion left partly in place.

#include "fileops/permanent_delete.h"
#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "main/delete_confirmation.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "scan/delete_list_builder.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QCoreApplication>
#include <algorithm>
#include <unordered_map>

namespace bh {

namespace {

// The HRESULT form of the Win32 error ERROR_CANCELLED: the low word 0x04C7 is 1223.
// StartDeleteFilesAsync shows no failure message for it, as the user ended the deletion.
constexpr uint32_t kCancelledResult = 0x800704C7;

// A node's place in the tree: the sibling indexes from the top down.
std::vector<int32_t> TreePosition(const TTreeNode* node) {
    // Collected from the node upwards and then reversed. A node with Index 2 under a top node with
    // Index 0 gives {2, 0} and, turned round, {0, 2}. A null node gives an empty position.
    std::vector<int32_t> position;
    for (; node; node = node->Parent)
        position.push_back(node->Index);
    std::reverse(position.begin(), position.end());
    return position;
}

} // namespace

TTreeNode* TMainWindow::CommandNode() const {
    // The current node goes before the focused one, which is used only when there is no current
    // node.
    return fCurrentNode ? fCurrentNode : FileTreeView->GetFocusedNode();
}

// Returns the entries in reverse tree order. Positions compare item by item and a shorter one goes
// before its extensions, so {0}, {0, 2}, {1} is the sorted order and {1}, {0, 2}, {0} the order of
// the walk: what lies inside a selected folder comes before the folder itself.
std::vector<TIndexedFile*> TMainWindow::CollectSelectedEntries() {
    std::vector<TTreeNode*> nodes = FileTreeView->GetSelectedNodes();
    // With nothing selected the current node stands in; without one the result is empty, and
    // DeleteSelected stops there.
    if (nodes.empty() && fCurrentNode)
        nodes.push_back(fCurrentNode);
    std::vector<std::pair<std::vector<int32_t>, TTreeNode*>> ordered;
    ordered.reserve(nodes.size());
    for (TTreeNode* node : nodes)
        ordered.emplace_back(TreePosition(node), node);
    std::sort(ordered.begin(), ordered.end());
    std::vector<TIndexedFile*> entries;
    entries.reserve(ordered.size());
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        TNodeData* data = fTreeModel->DataOf(it->second);
        TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
        if (!entry)
            continue;
        // The tree's own entries, not a loose-files node's copies: the scan keeps them alive.
        if (TFakeFolder* fake = TFakeFolder::From(entry)) {
            // A selected loose-files node stands for the files of the real folder behind it. The
            // snapshot also returns the subfolders, which are left out, so deleting the node does
            // not reach them.
            std::vector<TIndexedFile*> files;
            std::vector<TIndexedFolder*> folders;
            fake->GetFolder()->GetChildrenSnapshot(files, folders);
            entries.insert(entries.end(), files.begin(), files.end());
            continue;
        }
        // The parent is a loose-files node, so the entry is a copy and its original is looked up
        // by name in the real folder. A folder that now bears the name is skipped too, since a
        // file was selected.
        if (TFakeFolder* fake = it->second->Parent ? TFakeFolder::From(it->second->Parent->Entry) : nullptr) {
            // A copy whose file left the scan meanwhile is no entry any more.
            entry = fake->GetFolder()->FindChild(entry->GetName());
            if (!entry || entry->IsFolder())
                continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

// Stops at the first entry that is refused, and that one refusal stops the whole deletion:
// DeleteSelected then returns before anything is asked or changed.
bool TMainWindow::EnsureEntriesSafe(const std::vector<TIndexedFile*>& entries) {
    for (TIndexedFile* entry : entries)
        if (!EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), WindowHandleOf(this)))
            return false;
    return true;
}

TDialogResult TMainWindow::ShowBox(TMessageBoxRequest box, TBoxOwner owner) {
    // Zero means a box without an owner window.
    box.Owner = owner == TBoxOwner::boWindow ? WindowHandleOf(this) : 0;
    return ShowMessageBoxFromAnyThread(box);
}

// Execute comes last, so the dialog appears with its texts already set. The dialog is shared: the
// cancellation callback and the deletion request hold it beyond the caller's scope.
std::shared_ptr<TFileOpProgressDialog> TMainWindow::ShowProgressDialog(const std::string& title,
                                                                       const std::string& line1,
                                                                       const std::string& cancelText) {
    auto progress = TFileOpProgressDialog::Create(this);
    TProgressDialog* dialog = progress->GetProgressDialog();
    dialog->SetTitle(title);
    dialog->SetLine1(line1, false);
    dialog->SetTextCancel(cancelText);
    dialog->SetModal(true);
    dialog->Execute(this);
    return progress;
}

// Turns the selection into a request for StartDeleteFilesAsync. With AllowUndo the items are
// checked against the scan through VerifyItem; without it a plan is built from the scan tree, and
// partly deleted folders are read again afterwards.
void TMainWindow::DeleteSelected(bool AllowUndo) {
    if (!fSession.CanModifyTree())
        return;
    std::vector<TIndexedFile*> entries = CollectSelectedEntries();
    if (entries.empty() || !EnsureEntriesSafe(entries))
        return;
    TWindowDeleteRequest request;
    request.AllowUndo = AllowUndo;
    request.Confirm = true;
    request.IdentifyFileInUseApplications = !AllowUndo;
    request.Paths.reserve(entries.size());
    // Keyed by the normalized path, while VerifyItem looks up item.Path as it comes. Both must
    // have the same form, or an item is not found and is refused.
    std::unordered_map<std::string, bool> isFolder;
    for (TIndexedFile* entry : entries) {
        std::string path = entry->GetFullPath();
        request.Candidates.push_back(CreateSpaceSavingsCandidate(path, entry->GetPotentialReclaimableSize()));
        if (AllowUndo)
            isFolder.emplace(NormalizeDirectoryPath(path), entry->IsFolder());
        // Moved only here, after the candidate and the map have used the path.
        request.Paths.push_back(std::move(path));
    }
    if (AllowUndo) {
        // Only watched folders follow changes: an entry held as a file may be
        // a folder on disk by now, and is left alone.
        request.VerifyItem = [isFolder = std::move(isFolder)](const TFileOperationItem& item) {
            // An item whose path is not in the map is refused as well. For one held as a file the
            // map has false; if the disk now reports a directory, false and true differ and the
            // answer is no.
            auto found = isFolder.find(item.Path);
            return found != isFolder.end() && found->second == item.IsDirectory;
        };
    } else {
        // The closure holds bare pointers into the scan. That is why StartDeleteFilesAsync asks
        // for a reader lease whenever a plan builder is set.
        request.PlanBuilder = [entries](const IProgressCallbackPtr& progress) {
            return BuildDeleteEntriesFromSelection(entries, progress);
        };
    }
    // Scan and generation name the state the entries were taken from; the lease is requested for
    // exactly this pair.
    request.Scan = GetCurrentScan();
    request.Generation = GetScanGeneration();
    std::weak_ptr<TMainWindow*> self = fSelf;
    // Runs after the deletion, when the window may be gone, so it holds a weak reference and locks
    // it first. A closing window is left alone too.
    request.Completion = [self, AllowUndo](const TFileOperationResult& result) {
        auto window = self.lock();
        if (!window || IsMainWindowClosing())
            return;
        TMainWindow* w = *window;
        // Nothing to read again, so the window that StartDeleteFilesAsync disabled can be used at
        // once.
        if (AllowUndo || result.ChangedFolders.empty()) {
            w->setEnabled(true);
            return;
        }
        // Folders the deletion entered but left in place are read again; the
        // window stays disabled until then.
        w->setEnabled(false);
        TReviewRefreshRequest refresh;
        refresh.Paths = result.ChangedFolders;
        // The refresh ends later still, so the window is looked up anew instead of keeping the
        // pointer from above.
        refresh.OnComplete = [self] {
            if (auto window = self.lock(); window && !IsMainWindowClosing())
                (*window)->setEnabled(true);
        };
        refresh.ErrorTitle = "Delete refresh";
        refresh.ErrorLead = "Could not completely refresh a partially deleted folder.";
        refresh.ExpectedPresentationGeneration = -1;
        refresh.RefreshOverview = true;
        w->QueueReviewRefresh(std::move(refresh));
    };
    StartDeleteFilesAsync(std::move(request));
}

// Takes the lease, asks the question, shows the progress and starts the worker, in that order. If
// the lease is refused or the question is not answered with Yes, it returns without calling
// Completion; the window has not been disabled by then, so nothing has to be undone.
void TMainWindow::StartDeleteFilesAsync(TWindowDeleteRequest request) {
    ITreeReaderLeasePtr lease;
    // Only a plan builder reads the scan tree. A request without one, such as DeleteSelected makes
    // for the Recycle Bin, needs no lease.
    if (request.PlanBuilder) {
        lease = fSession.TryAcquireTreeReaderLease(request.Scan, request.Generation);
        if (!lease)
            return;
    }
    // The question counts as a running file operation: the window does not close meanwhile.
    BeginFileOperation();
    // Ends the count on every way out, exceptions included. Held makes a second Release harmless,
    // so that one Begin is matched by exactly one End.
    struct TCountRelease {
        bool Held = true;
        void Release() {
            if (Held)
                EndFileOperation();
            Held = false;
        }
        ~TCountRelease() { Release(); }
    } count;
    if (request.Confirm) {
        const TDeleteQuestion question = FormatDeleteQuestion(request.Paths, request.AllowUndo);
        // Taken before the box opens: events run while it waits, and the window may be destroyed
        // meanwhile. After the answer no member is used until the lock has succeeded.
        std::weak_ptr<TMainWindow*> self = fSelf;
        const TDialogResult answer = ShowBox({.Caption = question.Caption,
                                              .Text = question.Text,
                                              .Icon = mbiWarning,
                                              .Buttons = mbbYesNo,
                                              .DefaultButton = idNo});
        if (answer != idYes || !self.lock() || IsMainWindowClosing() || QCoreApplication::closingDown()) {
            // No worker will start, so OnComplete cannot end the lease and it has to be done here.
            if (lease)
                lease->Complete();
            return;
        }
    }

    const bool permanent = !request.AllowUndo;
    std::vector<TSpaceSavingsVolumeState> freeSpaceBefore;
    std::shared_ptr<TFileOpProgressDialog> progress;
    bool workerStarted = false;
    try {
        if (permanent) {
            // Must be read before the first file goes; RecordSpaceSavingsForPaths gets these
            // values when the deletion is over.
            freeSpaceBefore = CaptureSpaceSavingsVolumes(request.Candidates);
            progress =
                ShowProgressDialog("Deleting files and folders...",
                                   "Preparing to delete files and folders...", "Cancelling deletion...");
            // Cancelling the lease stops the progress. The callback shares the dialog, so it still
            // exists when that happens.
            if (lease)
                lease->SetCancellation([progress] { progress->Stop(); });
        }
        TDirectDeletePlanBuilder planBuilder = std::move(request.PlanBuilder);
        if (lease && planBuilder) {
            // The lease covers exactly the reading of the scan tree.
            planBuilder = [inner = std::move(planBuilder), lease](const IProgressCallbackPtr& progress) {
                // The destructor ends the lease after the plan is built and also when building it
                // throws, so the deletion itself no longer holds the scan tree.
                struct TComplete {
                    const ITreeReaderLeasePtr& Lease;
                    ~TComplete() { Lease->Complete(); }
                } complete{lease};
                return inner(progress);
            };
        }
        // After a successful start this method does not enable the window again; that is left to
        // the request's completion. Only the catch block below does it here.
        setEnabled(false);

        TDeleteFilesRequest deletion;
        deletion.FileNames = request.Paths;
        deletion.OwnerHandle = WindowHandleOf(this);
        deletion.AllowUndo = request.AllowUndo;
        deletion.ShowConfirmation = false;
        const bool continueOnError = request.ContinueOnError;
        std::weak_ptr<TMainWindow*> self = fSelf;
        // Ends the lease, reports a failure, records the savings and calls the completion last.
        // The completion runs even if the window is gone, so it must check for that itself, as the
        // one in DeleteSelected does.
        deletion.OnComplete =
            [self, permanent, continueOnError, candidates = std::move(request.Candidates), freeSpaceBefore,
             lease, completion = std::move(request.Completion)](const TFileOperationResult& result) {
                // Also when the plan was never built.
                if (lease)
                    lease->Complete();
                auto window = self.lock();
                // A box appears only for a permanent deletion that was to stop at errors and
                // failed for another reason than cancelling.
                if (window && permanent && !continueOnError && result.HResult < 0 &&
                    static_cast<uint32_t>(result.HResult) != kCancelledResult)
                    (*window)->ShowBox({.Caption = "Delete files and folders",
                                        .Text = FormatDeleteFailureMessage(result),
                                        .Icon = mbiError});
                // Done whatever the result code, because a failed or cancelled deletion may have
                // removed some files already; DeletedFiles tells which.
                if (window && permanent)
                    (*window)->RecordSpaceSavingsForPaths(candidates, result.DeletedFiles, freeSpaceBefore);
                if (completion)
                    completion(result);
            };
        deletion.ContinueOnError = request.ContinueOnError;
        deletion.OnWorkerComplete = std::move(request.OnWorkerComplete);
        deletion.Progress = progress;
        deletion.ExpectedIdentities = std::move(request.ExpectedIdentities);
        deletion.IdentifyFileInUseApplications = request.IdentifyFileInUseApplications;
        deletion.PreparedEntries = std::move(request.PreparedEntries);
        deletion.PlanBuilder = std::move(planBuilder);
        deletion.VerifyItem = std::move(request.VerifyItem);
        DeleteFilesAsync(std::move(deletion));
        // From here on the worker's callbacks end the lease. The flag keeps the catch block from
        // ending it for a worker that is already running.
        workerStarted = true;
    } catch (...) {
        // Takes back what was done so far. The exception may come before the dialog was made,
        // hence the test.
        if (progress)
            progress->Stop();
        setEnabled(true);
        if (lease && !workerStarted)
            lease->Complete();
        throw;
    }
}

void TMainWindow::BeginEmptyRecycleBin(const std::string& RootPath, uint32_t Flags,
                                       TFileOperationCompletedProc OnComplete,
                                       uint32_t ExpectedVolumeSerialNumber) {
    // The window is enabled again here only if the start throws. After a successful start that is
    // left to what follows, so OnComplete has to count on a disabled window.
    setEnabled(false);
    try {
        EmptyRecycleBinAsync(WindowHandleOf(this), RootPath, Flags, std::move(OnComplete),
                             ExpectedVolumeSerialNumber);
    } catch (...) {
        setEnabled(true);
        throw;
    }
}

} // namespace bh
