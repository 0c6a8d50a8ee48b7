#include "session/folder_refresher.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/folder_stamp.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "session/top_level_paths.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace bh {

struct TFolderRefresher::TRun {
    TFolderRefreshRequest Request;
    std::vector<TFolderRefreshTarget> Targets;
    IReleasedFolderRowsPtr Rows;
    TIndexedRootFolder* CurrentScan = nullptr;
    // Keeps the scan until the refresh was published or dropped.
    TScanTreeHandle Tree;
    int32_t ScanGeneration = 0;
    int32_t CleanupGeneration = 0;
};

namespace {

// The folders a request reads, in the order they are read. A subtree holds
// every folder below it; a folder read for its own entries frees only its
// children, so a deeper one goes first, before its entry could go.
std::vector<std::string> TargetPaths(const TFolderRefreshRequest& request, TNameComparison comparison) {
    if (request.Scope == TFolderRefreshScope::frsSubtree)
        return GetTopLevelPaths(request.Paths, comparison);
    std::vector<std::string> paths;
    for (const std::string& path : request.Paths) {
        std::string folder = NormalizePath(path);
        if (!folder.empty() && std::none_of(paths.begin(), paths.end(), [&](const std::string& kept) {
                return SameNames(kept, folder, comparison);
            }))
            paths.push_back(std::move(folder));
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return paths;
}

} // namespace

TFolderRefresher::TFolderRefresher(TScanSession& session)
    : fSession(session), fSelf(std::make_shared<TFolderRefresher*>(this)) {}

TFolderRefresher::~TFolderRefresher() = default;

void TFolderRefresher::Attach(TFolderRefreshHost host) {
    assert(host.View && host.Shell);
    fHost = std::move(host);
}

void TFolderRefresher::Detach() {
    fHost = {};
}

bool TFolderRefresher::RefreshScanFolders(TFolderRefreshRequest request) {
    const TRefreshStart start = StartRefresh(std::move(request));
    return start == TRefreshStart::rsStarted || start == TRefreshStart::rsNothingToRefresh ||
           start == TRefreshStart::rsWaiting;
}

TFolderRefresher::TRefreshStart TFolderRefresher::StartRefresh(TFolderRefreshRequest request) {
    if (!fHost.View || !fSession.CanStartCleanup())
        return TRefreshStart::rsNotRun;
    // Earlier ones go first.
    if (!fWaiting.empty()) {
        fWaiting.push_back({.Request = std::move(request), .Generation = fSession.GetGeneration()});
        StartWaitingAfterCommandBoxes();
        return TRefreshStart::rsWaiting;
    }
    // A command's box is open: the command may hold the folders' rows and
    // entries across it, so the refresh starts once the box ended.
    if (fSession.IsCommandBoxOpen()) {
        fWaiting.push_back({.Request = std::move(request), .Generation = fSession.GetGeneration()});
        StartWaitingAfterCommandBoxes();
        return TRefreshStart::rsWaiting;
    }
    // The analyses that read the tree are asked to stop; those still ending
    // read it until their end lets it go, and the refresh starts then. A
    // reader that was not asked keeps the tree: no refresh runs.
    fSession.StopTreeAnalyses();
    if (fSession.HasUncancelledTreeReaders())
        return TRefreshStart::rsNotRun;
    if (fSession.IsWorkRunning(TWorkHold::whTree) || fSession.HasActiveTreeReaders()) {
        fWaiting.push_back({.Request = std::move(request), .Generation = fSession.GetGeneration()});
        return TRefreshStart::rsWaiting;
    }
    if (!fSession.CanRefreshFolders())
        return TRefreshStart::rsNotRun;

    auto run = std::make_shared<TRun>();
    run->CurrentScan = fSession.GetCurrentScan();
    run->Tree = fSession.TryHoldTree(run->CurrentScan, fSession.GetGeneration());
    if (!run->Tree)
        return TRefreshStart::rsNotRun;
    for (const std::string& path : TargetPaths(request, run->CurrentScan->GetComparison())) {
        TIndexedFolder* folder = FindScanFolderByPath(run->CurrentScan, path);
        if (!folder)
            continue;
        run->Targets.push_back({.Folder = folder,
                                .Scope = request.Scope,
                                .Path = path,
                                .PreviousAllocatedSize = folder->GetTotalAllocatedFolderSize()});
    }
    if (run->Targets.empty()) {
        if (request.OnComplete)
            request.OnComplete();
        return TRefreshStart::rsNothingToRefresh;
    }
    // The rows let go of the entries the task frees; what was open below them comes back by path.
    // The task reads from the stamp clock's next value on, so that a change made before it
    // (the clean-up that asked for it) carries an earlier time than the read: a later check of a
    // folder finds it unchanged.
    const FILETIME readFrom = NextFileStampTime();
    run->Rows = fHost.View->ReleaseRefreshTargets(run->Targets, FileTimeTicks(readFrom));

    TScanState& state = fSession.GetState();
    state.ScanStartTick = GetTickCount64();
    state.ScanFinishTick = 0;
    state.SetLastScanWay(false, false, vfsUnknown);
    run->CurrentScan->SetCancelled(false);
    run->ScanGeneration = state.ScanGeneration;
    run->CleanupGeneration = fSession.BeginCleanupRefresh();
    run->Request = std::move(request);
    const bool wasPublished = fSession.AreResultsPublished();
    fSession.SetResultsPublished(false);

    auto lifetime = std::make_shared<TComparisonLoadLifetime>();
    try {
        std::weak_ptr<TFolderRefresher*> self = fSelf;
        fSession.StartScanTask(
            [self, &state, run, lifetime, readFrom, refresh = fSession.GetRefreshFolders()] {
                if (!lifetime->WaitForAcceptance())
                    return;
                WaitForFileStampTime(readFrom);
                // Whatever the read raises, the refresh is published: it ends the refresh's state.
                TFolderRefreshOutcome outcome;
                try {
                    outcome = refresh(run->Targets, run->Request);
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    LogDiagnostic("FolderRefresh", "Targeted refresh failed: " + DescribeException(error));
                    outcome.ErrorMessage = ExceptionMessage(error);
                }
                // The window waits for this task before the session goes.
                state.ScanFinishTick = GetTickCount64();
                GetUiThread()->Queue([self, run, outcome] {
                    if (auto refresher = self.lock())
                        (*refresher)->Publish(run, outcome);
                });
            },
            run->Targets.front().Path);
        lifetime->Accept();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        lifetime->Abandon();
        fSession.EndCleanupRefresh();
        fSession.SetResultsPublished(wasPublished);
        run->Rows->ShowAgain();
        LogDiagnostic("FolderRefresh", "Could not start targeted refresh: " + DescribeException(error));
        if (!run->Request.ErrorTitle.empty())
            ShowWarning(run->Request.ErrorTitle,
                        run->Request.ErrorLead + "\r\n\r\n" + ExceptionMessage(error));
        UpdateCommandStates();
        return TRefreshStart::rsFailed;
    }
    UpdateCommandStates();
    return TRefreshStart::rsStarted;
}

void TFolderRefresher::Publish(const std::shared_ptr<TRun>& run, const TFolderRefreshOutcome& outcome) {
    // The window that let go of the rows is gone: nothing shows the refresh.
    if (!fHost.View)
        return;
    // Shown again, the rows get new nodes: a command whose box is open may hold the ones it read.
    if (fSession.IsCommandBoxOpen()) {
        GetUiThread()->RunAfterNestedLoops([self = std::weak_ptr<TFolderRefresher*>(fSelf), run, outcome] {
            if (auto refresher = self.lock())
                (*refresher)->Publish(run, outcome);
        });
        return;
    }
    const std::function<void()>& onComplete = run->Request.OnComplete;
    if (run->CleanupGeneration != fSession.GetCleanupRefreshGeneration()) {
        // A newer refresh started or this one was cancelled.
        if (!fSession.IsClosing() && onComplete)
            onComplete();
        return;
    }
    fSession.EndCleanupRefresh();
    // A close waited for this refresh: it goes on, whatever the refresh read.
    if (fSession.MayCloseAfterCleanupRefresh()) {
        // The task queued this as its last step: its slot is freed once it has ended.
        fSession.ReleaseEndedScanTask();
        // Its caller goes on while the close still waits: nothing new starts on the tree.
        if (onComplete)
            onComplete();
        fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
        if (fHost.Close)
            fHost.Close();
        return;
    }
    // Shown only on the scan it read, and never while that scan is being replaced.
    if (!fSession.AcceptsResults() || fSession.IsReplacingScan() ||
        run->ScanGeneration != fSession.GetState().ScanGeneration ||
        run->CurrentScan != fSession.GetCurrentScan()) {
        if (!fSession.IsClosing() && onComplete)
            onComplete();
        return;
    }
    run->Rows->ShowAgain();
    if (run->Request.TrackSavings)
        fSession.GetSpaceSavings().Record(outcome.SavingsCandidates, run->Request.FreeSpaceBefore);
    TTreeDepartures departures;
    for (const TFolderRefreshTarget& target : run->Targets)
        departures.Paths.push_back(target.Path);
    fSession.NotifyFoldersRefreshed(departures);
    fSession.SetResultsPublished(true);
    if (fHost.CompleteScan)
        fHost.CompleteScan({.TakeAutomaticSnapshot = false, .RunFollowUpWork = run->Request.RefreshOverview});
    if (!outcome.ErrorMessage.empty() && !run->Request.ErrorTitle.empty())
        ShowWarning(run->Request.ErrorTitle, run->Request.ErrorLead + "\r\n\r\n" + outcome.ErrorMessage);
    if (onComplete)
        onComplete();
}

void TFolderRefresher::QueueReviewRefresh(TReviewRefreshRequest request) {
    if (fSession.IsClosing())
        return;
    if (request.ScanGeneration < 0)
        request.ScanGeneration = fSession.GetGeneration();
    // What it would read goes with the tree being replaced: its caller goes on.
    if (fSession.IsReplacingScan()) {
        if (request.OnComplete)
            request.OnComplete();
        return;
    }
    fSession.GetReviewRefreshQueue().Append(std::move(request));
    TryStartNextReviewRefresh();
}

void TFolderRefresher::TryStartNextReviewRefresh() {
    TReviewRefreshQueue& queue = fSession.GetReviewRefreshQueue();
    if (fSession.IsClosing()) {
        queue.Clear();
        return;
    }
    while (!queue.IsEmpty()) {
        if (!fSession.CanStartQueuedRefresh())
            return;
        TReviewRefreshRequest next;
        if (!queue.TakeNext(fSession.GetPresentationGeneration(), fSession.GetTreeGeneration(), next))
            return;
        TFolderRefreshRequest refresh;
        refresh.Paths = next.Paths;
        refresh.ErrorTitle = next.ErrorTitle;
        refresh.ErrorLead = next.ErrorLead;
        refresh.RefreshOverview = next.RefreshOverview;
        refresh.Scope = next.Scope;
        std::weak_ptr<TFolderRefresher*> self = fSelf;
        refresh.OnComplete = [self, onComplete = next.OnComplete] {
            if (onComplete)
                onComplete();
            if (auto refresher = self.lock())
                (*refresher)->TryStartNextReviewRefresh();
        };
        switch (StartRefresh(std::move(refresh))) {
        case TRefreshStart::rsStarted:
        case TRefreshStart::rsWaiting:
            // Its end starts the next.
            return;
        case TRefreshStart::rsNothingToRefresh:
            continue;
        case TRefreshStart::rsNotRun:
            if (fSession.GetCurrentScan() && !fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh)) {
                // Busy for now: the request waits for its turn again.
                queue.Restore(std::move(next));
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

void TFolderRefresher::StartWaitingRefreshes() {
    while (!fWaiting.empty()) {
        if (fSession.IsClosing() || !fSession.GetCurrentScan() ||
            fWaiting.front().Generation != fSession.GetGeneration()) {
            DropWaitingRefreshes();
            return;
        }
        // A command's box is open: they start once it ended.
        if (fSession.IsCommandBoxOpen()) {
            StartWaitingAfterCommandBoxes();
            return;
        }
        // Still read, or a refresh or scan runs: the next release tries again.
        if (fSession.IsWorkRunning(TWorkHold::whTree) || fSession.HasActiveTreeReaders() ||
            fSession.HasScanTask() || fSession.IsReplacingScan())
            return;
        TFolderRefreshRequest request = std::move(fWaiting.front().Request);
        fWaiting.erase(fWaiting.begin());
        // The ones behind it wait for its end.
        std::vector<TWaiting> behind = std::exchange(fWaiting, {});
        std::function<void()> onComplete = request.OnComplete;
        const TRefreshStart start = StartRefresh(std::move(request));
        for (TWaiting& waiting : behind)
            fWaiting.push_back(std::move(waiting));
        if (start == TRefreshStart::rsNotRun || start == TRefreshStart::rsFailed) {
            if (onComplete)
                onComplete();
        } else if (start != TRefreshStart::rsNothingToRefresh) {
            return;
        }
    }
}

void TFolderRefresher::StartWaitingAfterCommandBoxes() {
    if (!fSession.IsCommandBoxOpen() || std::exchange(fStartAfterBoxesAsked, true))
        return;
    GetUiThread()->RunAfterNestedLoops([self = std::weak_ptr<TFolderRefresher*>(fSelf)] {
        if (auto refresher = self.lock()) {
            (*refresher)->fStartAfterBoxesAsked = false;
            (*refresher)->StartWaitingRefreshes();
        }
    });
}

void TFolderRefresher::DropWaitingRefreshes() {
    for (TWaiting& waiting : std::exchange(fWaiting, {}))
        if (waiting.Request.OnComplete)
            waiting.Request.OnComplete();
}

void TFolderRefresher::ShowWarning(const std::string& caption, const std::string& text) {
    ShowMessageBoxFromAnyThread({.Owner = fHost.Shell ? fHost.Shell->GetOwner() : TWindowHandle{},
                                 .Caption = caption,
                                 .Text = text,
                                 .Icon = mbiWarning});
}

void TFolderRefresher::UpdateCommandStates() {
    if (fHost.Shell)
        fHost.Shell->UpdateCommandStates();
}

} // namespace bh
