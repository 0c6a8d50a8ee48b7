// The targeted folder refresh: after the program itself changed something on
// disk only the affected outermost folders of the scan are read again, on a
// background task in the scan task's place, and published like a scan's end.
// Also the queue of such refreshes and the tree's "Refresh" command.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "ui/widgets/qt_user_interaction.h"

#include <exception>

namespace bh {

struct TFolderTree::TFolderRefreshRun {
    TFolderRefreshRequest Request;
    std::vector<TFolderRefreshTarget> Targets;
    TTreeViewState ViewState;
    TIndexedRootFolder* CurrentScan = nullptr;
    int32_t ScanGeneration = 0;
    int32_t CleanupGeneration = 0;
};

bool TFolderTree::RefreshScanFolders(TFolderRefreshRequest request) {
    const TRefreshStart start = StartScanFolderRefresh(std::move(request));
    return start == TRefreshStart::rsStarted || start == TRefreshStart::rsNothingToRefresh;
}

TFolderTree::TRefreshStart TFolderTree::StartScanFolderRefresh(TFolderRefreshRequest request) {
    if (!fSession.CanStartCleanup())
        return TRefreshStart::rsNotRun;
    // The analyses that read the tree stop first.
    fSession.StopTreeAnalyses();
    if (!fSession.CanRefreshFolders())
        return TRefreshStart::rsNotRun;

    auto run = std::make_shared<TFolderRefreshRun>();
    run->CurrentScan = fSession.GetCurrentScan();
    std::vector<std::string> paths = GetTopLevelPaths(request.Paths, run->CurrentScan->GetComparison());
    std::vector<TTreeNode*> nodes;
    for (const std::string& path : paths) {
        TIndexedFolder* folder = bh::FindScanFolderByPath(run->CurrentScan, path);
        if (!folder)
            continue;
        TFolderRefreshTarget target;
        target.Folder = folder;
        target.Path = path;
        target.PreviousAllocatedSize = folder->GetTotalAllocatedFolderSize();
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
    run->ViewState = CaptureViewState(nodes);
    for (TFolderRefreshTarget& target : run->Targets) {
        TTreeNode* node = target.Node;
        if (!node)
            continue;
        target.WasExpanded = EmptyNode(node);
        fModel->InvalidateNode(node);
    }

    fSession.GetState().ScanStartTick = GetTickCount64();
    fSession.GetState().ScanFinishTick = 0;
    fSession.GetState().SetLastScanWay(false, false, vfsUnknown);
    run->CurrentScan->SetCancelled(false);
    run->ScanGeneration = fSession.GetState().ScanGeneration;
    run->CleanupGeneration = fSession.BeginCleanupRefresh();
    run->Request = std::move(request);
    const bool wasPublished = fSession.AreResultsPublished();
    fSession.SetResultsPublished(false);

    auto lifetime = std::make_shared<TComparisonLoadLifetime>();
    ITaskPtr task;
    try {
        std::weak_ptr<TFolderTree*> self = fSelf;
        TScanState& state = fSession.GetState();
        task = TThreadPool::Default().CreateTask([self, &state, run, lifetime] {
            if (!lifetime->WaitForAcceptance())
                return;
            TFolderRefreshOutcome outcome = RefreshFolderTargets(run->Targets, run->Request);
            // The window waits for this task before the session goes.
            state.ScanFinishTick = GetTickCount64();
            GetUiThread()->Queue([self, run, outcome] {
                if (auto tree = self.lock())
                    (*tree)->PublishScanFolderRefresh(run, outcome);
            });
        });
        fSession.SetScanTask(task);
        task->Start();
        lifetime->Accept();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        lifetime->Abandon();
        if (task && fSession.GetScanTask() == task)
            fSession.SetScanTask(nullptr);
        fSession.EndCleanupRefresh();
        fSession.SetResultsPublished(wasPublished);
        RestoreRefreshedNodes(*run);
        LogDiagnostic("FolderRefresh", "Could not start targeted refresh: " + DescribeException(error));
        if (!run->Request.ErrorTitle.empty())
            ShowWarning(run->Request.ErrorTitle,
                        run->Request.ErrorLead + "\r\n\r\n" + ExceptionMessage(error));
        fShell.UpdateCommandStates();
        return TRefreshStart::rsFailed;
    }
    fShell.UpdateCommandStates();
    return TRefreshStart::rsStarted;
}

void TFolderTree::ShowWarning(const std::string& Caption, const std::string& Text) {
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(), .Caption = Caption, .Text = Text, .Icon = mbiWarning});
}

void TFolderTree::RestoreRefreshedNodes(const TFolderRefreshRun& run) {
    BeginUpdate();
    for (const TFolderRefreshTarget& target : run.Targets) {
        if (!target.Node)
            continue;
        RefillNode(target.Node, target.WasExpanded);
        if (target.WasExpanded)
            ResortChildNodes(target.Node);
    }
    RestoreViewState(run.ViewState);
    EndUpdate();
}

void TFolderTree::PublishScanFolderRefresh(const std::shared_ptr<TFolderRefreshRun>& run,
                                           const TFolderRefreshOutcome& outcome) {
    const std::function<void()>& onComplete = run->Request.OnComplete;
    if (run->CleanupGeneration != fSession.GetCleanupRefreshGeneration()) {
        // A newer refresh started or this one was cancelled.
        if (!fSession.IsClosing() && onComplete)
            onComplete();
        return;
    }
    if (!fSession.AcceptsResults() || run->ScanGeneration != fSession.GetState().ScanGeneration ||
        run->CurrentScan != fSession.GetCurrentScan()) {
        fSession.EndCleanupRefresh();
        if (!fSession.IsClosing() && onComplete)
            onComplete();
        return;
    }
    fSession.EndCleanupRefresh();
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh)) {
        fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
        fSession.SetScanTask(nullptr);
        if (onComplete)
            onComplete();
        fEvents.Close();
        return;
    }
    RestoreRefreshedNodes(*run);
    if (run->Request.TrackSavings)
        fSession.GetSpaceSavings().Record(outcome.SavingsCandidates, run->Request.FreeSpaceBefore);
    fSession.NotifyFoldersRefreshed();
    fSession.SetResultsPublished(true);
    fEvents.CompleteScan({.TakeAutomaticSnapshot = false, .RunFollowUpWork = run->Request.RefreshOverview});
    if (!outcome.ErrorMessage.empty() && !run->Request.ErrorTitle.empty())
        ShowWarning(run->Request.ErrorTitle, run->Request.ErrorLead + "\r\n\r\n" + outcome.ErrorMessage);
    if (onComplete)
        onComplete();
}

void TFolderTree::QueueReviewRefresh(TReviewRefreshRequest request) {
    if (fSession.IsClosing())
        return;
    fSession.GetReviewRefreshQueue().Append(std::move(request));
    TryStartNextReviewRefresh();
}

void TFolderTree::TryStartNextReviewRefresh() {
    if (fSession.IsClosing()) {
        fSession.GetReviewRefreshQueue().Clear();
        return;
    }
    while (!fSession.GetReviewRefreshQueue().IsEmpty()) {
        if (!fSession.CanStartQueuedRefresh())
            return;
        TReviewRefreshRequest next;
        if (!fSession.GetReviewRefreshQueue().TakeNext(fSession.GetPresentationGeneration(), next))
            return;
        TFolderRefreshRequest refresh;
        refresh.Paths = next.Paths;
        refresh.ErrorTitle = next.ErrorTitle;
        refresh.ErrorLead = next.ErrorLead;
        refresh.RefreshOverview = next.RefreshOverview;
        std::weak_ptr<TFolderTree*> self = fSelf;
        refresh.OnComplete = [self, onComplete = next.OnComplete] {
            if (onComplete)
                onComplete();
            if (auto tree = self.lock())
                (*tree)->TryStartNextReviewRefresh();
        };
        switch (StartScanFolderRefresh(std::move(refresh))) {
        case TRefreshStart::rsStarted:
            return;
        case TRefreshStart::rsNothingToRefresh:
            continue;
        case TRefreshStart::rsNotRun:
            if (fSession.GetCurrentScan() && !fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh)) {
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

void TFolderTree::RefreshSelectedFolders() {
    TTreeNode* node = CommandNode();
    TNodeData* data = node ? fModel->DataOf(node) : nullptr;
    TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
    if (!entry || !EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    if (entry == fSession.GetCurrentScan()) {
        if (fEvents.RescanRoot)
            fEvents.RescanRoot();
        return;
    }
    TIndexedFolder* folder = entry->IsFolder() ? entry->AsFolder() : entry->GetParent();
    if (!folder)
        return;
    // A loose-files node stands for its folder.
    const std::string path = folder->GetFullPath();
    fEvents.CancelRunningScan();
    if (fSession.IsClosing())
        return;
    TFolderRefreshRequest refresh;
    refresh.Paths = {path};
    refresh.ErrorTitle = "Folder refresh";
    refresh.ErrorLead = "Could not completely refresh the selected folder.";
    refresh.RefreshOverview = true;
    RefreshScanFolders(std::move(refresh));
}

} // namespace bh
