// The targeted folder refresh: after the program itself changed something on
// disk only the affected outermost folders of the scan are read again, on a
// background task in the scan task's place, and published like a scan's end.
// Also the queue of such refreshes and the tree's "Refresh" command.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/scan_errors.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QToolButton>
#include <exception>

namespace bh {

// Carries a targeted refresh from the main thread to a pool task and back. StartScanFolderRefresh
// resolves the paths to folders, empties their tree nodes and hands a shared run to the task;
// RefreshFolderTargets rereads the folders there, and PublishScanFolderRefresh, queued back on the
// main thread, rebuilds the nodes and completes the scan. The generations stamped into the run at
// the start decide whether its result may still be shown. Review requests wait in a session queue,
// and the completion of one starts the next.
struct TMainWindow::TFolderRefreshRun {
    TFolderRefreshRequest Request;
    std::vector<TFolderRefreshTarget> Targets;
    TTreeViewState ViewState;
    TIndexedRootFolder* CurrentScan = nullptr;
    int32_t ScanGeneration = 0;
    int32_t CleanupGeneration = 0;
};

TIndexedFolder* TMainWindow::FindScanFolderByPath(const std::string& Path) const {
    return bh::FindScanFolderByPath(GetCurrentScan(), Path);
}

// "Nothing to refresh" counts as success because the completion has already run by then. On false
// OnComplete was not called, so a caller that depends on it must go on by itself.
bool TMainWindow::RefreshScanFolders(TFolderRefreshRequest request) {
    const TRefreshStart start = StartScanFolderRefresh(std::move(request));
    return start == TRefreshStart::rsStarted || start == TRefreshStart::rsNothingToRefresh;
}

// OnComplete runs before the return for rsNothingToRefresh and from PublishScanFolderRefresh after
// rsStarted; for rsNotRun and rsFailed it is left to the caller.
TMainWindow::TRefreshStart TMainWindow::StartScanFolderRefresh(TFolderRefreshRequest request) {
    auto blocked = [this] {
        return IsMainWindowClosing() || fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) ||
               !GetCurrentScan() || fSession.HasScanTask();
    };
    if (blocked())
        return TRefreshStart::rsNotRun;
    // The analyses that read the tree stop first.
    StopTreeAnalyses();
    // The conditions are tested again because stopping the analyses can change them. Tree readers
    // are tested only now, after the stop, since the task must not free entries that someone still
    // reads.
    if (blocked() || fSession.HasActiveTreeReaders())
        return TRefreshStart::rsNotRun;

    auto run = std::make_shared<TFolderRefreshRun>();
    run->CurrentScan = GetCurrentScan();
    std::vector<std::string> paths = GetTopLevelPaths(request.Paths, run->CurrentScan->GetComparison());
    std::vector<TTreeNode*> nodes;
    for (const std::string& path : paths) {
        TIndexedFolder* folder = bh::FindScanFolderByPath(run->CurrentScan, path);
        // A path that the current scan does not hold is skipped; only when no path is left does
        // the refresh end without a task.
        if (!folder)
            continue;
        TFolderRefreshTarget target;
        target.Folder = folder;
        target.Path = path;
        target.PreviousAllocatedSize = folder->GetTotalAllocatedFolderSize();
        // A folder without a tree node is still reread; Node then stays null and the steps on the
        // tree pass it over.
        if (PNodeData data = FindNodeDataByPath(folder->GetFullPath()))
            target.Node = data->Node;
        run->Targets.push_back(target);
        if (target.Node)
            nodes.push_back(target.Node);
    }
    if (run->Targets.empty()) {
        if (request.OnComplete)
            request.OnComplete();
        return TRefreshStart::rsNothingToRefresh;
    }
    // The nodes let go of the entries the task frees; what was open below them comes back by path.
    run->ViewState = CaptureTreeViewState(nodes);
    for (TFolderRefreshTarget& target : run->Targets) {
        TTreeNode* node = target.Node;
        if (!node)
            continue;
        TNodeData* data = node->Data.get();
        // Must be read before the collapse below, or each target would count as closed and none
        // would be opened again.
        target.WasExpanded = FileTreeView->IsNodeExpanded(node);
        FileTreeView->SetNodeExpanded(node, false);
        fTreeModel->DeleteChildren(node);
        data->StopMonitoring();
        data->ClearSortedChildren();
        node->Set(vsHasChildren, false);
        fTreeModel->InvalidateNode(node);
        // The current node may have been one of the children just deleted.
        fCurrentNode = nullptr;
    }

    fSession.GetState().ScanStartTick = GetTickCount64();
    fSession.GetState().ScanFinishTick = 0;
    fSession.GetState().SetLastScanWay(false, false, vfsUnknown);
    run->CurrentScan->SetCancelled(false);
    // Both numbers are compared again at publication: one tells whether the scan was replaced, the
    // other whether this refresh was superseded or cancelled.
    run->ScanGeneration = fSession.GetState().ScanGeneration;
    run->CleanupGeneration = fSession.BeginCleanupRefresh();
    // The request is moved only here, after its last use above; from now on, also in the error
    // path, it is read through the run.
    run->Request = std::move(request);
    const bool wasPublished = fSession.AreResultsPublished();
    fSession.SetResultsPublished(false);

    // Holds the task back until it is registered and started. If a step in between throws, Abandon
    // releases a waiting task without letting it touch the folders.
    auto lifetime = std::make_shared<TComparisonLoadLifetime>();
    ITaskPtr task;
    try {
        task = TThreadPool::Default().CreateTask([this, run, lifetime] {
            if (!lifetime->WaitForAcceptance())
                return;
            TFolderRefreshOutcome outcome = RefreshFolderTargets(run->Targets, run->Request);
            fSession.GetState().ScanFinishTick = GetTickCount64();
            QueueOnMainThread([this, run, outcome] { PublishScanFolderRefresh(run, outcome); });
        });
        fSession.SetScanTask(task);
        task->Start();
        lifetime->Accept();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        lifetime->Abandon();
        if (task && fSession.GetScanTask() == task)
            fSession.SetScanTask(nullptr);
        // Undoes the preparation: the refresh ends, the earlier published state returns and the
        // nodes are built again from the entries, which the task never reread.
        fSession.EndCleanupRefresh();
        fSession.SetResultsPublished(wasPublished);
        RestoreRefreshedNodes(*run);
        LogDiagnostic("FolderRefresh", "Could not start targeted refresh: " + DescribeException(error));
        // An empty title means a quiet request: the failure goes to the log and no box appears.
        if (!run->Request.ErrorTitle.empty())
            ShowBox({.Caption = run->Request.ErrorTitle,
                     .Text = run->Request.ErrorLead + "\r\n\r\n" + ExceptionMessage(error),
                     .Icon = mbiWarning});
        UpdateActionStates();
        return TRefreshStart::rsFailed;
    }
    UpdateActionStates();
    return TRefreshStart::rsStarted;
}

// Serves both the failed start and the publication. The nodes were marked childless, so each is
// initialised again before it is expanded, and the saved view state is applied after all targets
// are open.
void TMainWindow::RestoreRefreshedNodes(const TFolderRefreshRun& run) {
    BeginTreeUpdate();
    for (const TFolderRefreshTarget& target : run.Targets) {
        if (!target.Node)
            continue;
        fTreeModel->InitNode(target.Node, true);
        fTreeModel->InvalidateNode(target.Node);
        if (target.WasExpanded) {
            FileTreeView->SetNodeExpanded(target.Node, true);
            ResortChildNodes(target.Node);
        }
    }
    RestoreTreeViewState(run.ViewState);
    EndTreeUpdate();
}

void TMainWindow::PublishScanFolderRefresh(const std::shared_ptr<TFolderRefreshRun>& run,
                                           const TFolderRefreshOutcome& outcome) {
    const std::function<void()>& onComplete = run->Request.OnComplete;
    // A run stamped 4 that finds the session at 5 leaves here without EndCleanupRefresh, because
    // the active state no longer belongs to it.
    if (run->CleanupGeneration != fSession.GetCleanupRefreshGeneration()) {
        // A newer refresh started or this one was cancelled.
        if (!IsMainWindowClosing() && onComplete)
            onComplete();
        return;
    }
    // The refresh is still the current one and must be ended, but its nodes and folders may belong
    // to a replaced scan, so they are not touched.
    if (IsMainWindowClosing() || run->ScanGeneration != fSession.GetState().ScanGeneration ||
        run->CurrentScan != GetCurrentScan()) {
        fSession.EndCleanupRefresh();
        if (!IsMainWindowClosing() && onComplete)
            onComplete();
        return;
    }
    fSession.EndCleanupRefresh();
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh)) {
        // The wait is cleared before close() so that the close is not held up again by this
        // refresh.
        fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
        fSession.SetScanTask(nullptr);
        if (onComplete)
            onComplete();
        close();
        return;
    }
    RestoreRefreshedNodes(*run);
    if (run->Request.TrackSavings)
        RecordSpaceSavings(outcome.SavingsCandidates, run->Request.FreeSpaceBefore);
    InvalidateInstalledAppOverviewMeasurements();
    fSession.SetResultsPublished(true);
    CompleteScan(false, run->Request.RefreshOverview);
    // An incomplete reread is published all the same; the message follows the updated tree, and
    // the completion follows the message.
    if (!outcome.ErrorMessage.empty() && !run->Request.ErrorTitle.empty())
        ShowBox({.Caption = run->Request.ErrorTitle,
                 .Text = run->Request.ErrorLead + "\r\n\r\n" + outcome.ErrorMessage,
                 .Icon = mbiWarning});
    if (onComplete)
        onComplete();
}

void TMainWindow::QueueReviewRefresh(TReviewRefreshRequest request) {
    if (IsMainWindowClosing())
        return;
    fSession.GetReviewRefreshQueue().Append(std::move(request));
    TryStartNextReviewRefresh();
}

void TMainWindow::TryStartNextReviewRefresh() {
    if (IsMainWindowClosing()) {
        fSession.GetReviewRefreshQueue().Clear();
        return;
    }
    while (!fSession.GetReviewRefreshQueue().IsEmpty()) {
        // Tested on each round, since a completion may itself have started a refresh.
        if (fSession.IsCleanupRefreshActive() || fSession.HasScanTask() || fSession.HasActiveTreeReaders())
            return;
        TReviewRefreshRequest next;
        if (!fSession.GetReviewRefreshQueue().TakeNext(fSession.GetPresentationGeneration(), next))
            return;
        TFolderRefreshRequest refresh;
        // Copied, not moved: next must stay whole so that it can be restored to the queue or
        // completed below.
        refresh.Paths = next.Paths;
        refresh.ErrorTitle = next.ErrorTitle;
        refresh.ErrorLead = next.ErrorLead;
        refresh.RefreshOverview = next.RefreshOverview;
        // The completion may outlive the window; the weak reference then fails to lock and no
        // further refresh is tried.
        std::weak_ptr<TMainWindow*> self = fSelf;
        refresh.OnComplete = [self, onComplete = next.OnComplete] {
            if (onComplete)
                onComplete();
            if (auto window = self.lock())
                (*window)->TryStartNextReviewRefresh();
        };
        switch (StartScanFolderRefresh(std::move(refresh))) {
        case TRefreshStart::rsStarted:
            return;
        case TRefreshStart::rsNothingToRefresh:
            // The completion has already run inside the call, including its nested attempt to
            // start the next request; if that one started, the next round returns at the busy
            // test.
            continue;
        case TRefreshStart::rsNotRun:
            // Waiting makes sense only while a scan exists and no close waits for the refresh;
            // otherwise the request is completed without a reread.
            if (GetCurrentScan() && !fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh)) {
                // Busy for now: the request waits for its turn again.
                fSession.GetReviewRefreshQueue().Restore(std::move(next));
                return;
            }
            [[fallthrough]];
        case TRefreshStart::rsFailed:
            // It cannot run at all: its caller still goes on.
            if (next.OnComplete)
                next.OnComplete();
            continue;
        }
    }
}

void TMainWindow::RefreshSelectedFolders() {
    TTreeNode* node = CommandNode();
    TNodeData* data = node ? fTreeModel->DataOf(node) : nullptr;
    TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
    if (!entry || !EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), WindowHandleOf(this)))
        return;
    // The root stands for the whole scan, so the ordinary refresh button does the work, provided
    // it is enabled.
    if (entry == GetCurrentScan()) {
        if (fBtnRefresh->isEnabled())
            fBtnRefresh->click();
        return;
    }
    TIndexedFolder* folder = entry->IsFolder() ? entry->AsFolder() : entry->GetParent();
    if (!folder)
        return;
    // A loose-files node stands for its folder.
    const std::string path = folder->GetFullPath();
    // Only the path is used after this call, not the folder pointer: the folder is looked up again
    // in the scan that is current by then.
    CancelRunningScan();
    if (IsMainWindowClosing())
        return;
    TFolderRefreshRequest refresh;
    refresh.Paths = {path};
    refresh.ErrorTitle = "Folder refresh";
    refresh.ErrorLead = "Could not completely refresh the selected folder.";
    refresh.RefreshOverview = true;
    RefreshScanFolders(std::move(refresh));
}

} // namespace bh
