// The session's answers to "may I?": every command asks the question of its
// kind, so the flags that decide it are combined only here.

#include "foundation/file_operation.h"
#include "foundation/ui_thread.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"

#include <algorithm>

namespace bh {

// Wider than IsClosing(): it is also true while a close is held back by the cleanup refresh, so
// the commands that ask it take on no new work in that wait.
bool TScanSession::IsCloseRequested() const {
    return IsClosing() || IsCloseWaitingFor(TCloseWait::cwCleanupRefresh);
}

bool TScanSession::CanStartFollowUp() const {
    return !IsClosing();
}

bool TScanSession::AcceptsResults() const {
    return !IsClosing();
}

// The base of the three questions below, each of which adds one condition. Without a current scan
// the pointer is null and all four answer no.
bool TScanSession::CanFollowUpScan() const {
    return !IsClosing() && !IsReplacingScan() && GetCurrentScan();
}

// A scan task that still runs but has published its results passes here, because
// AreScanResultsPending() needs both a task and unpublished results.
bool TScanSession::CanFollowUpShownScan() const {
    return CanFollowUpScan() && !AreScanResultsPending();
}

bool TScanSession::CanFollowUpIdleScan() const {
    return CanFollowUpScan() && !IsShownTreeWritten();
}

// Stricter than a test of the tree alone: an active cleanup refresh or an open command box also
// turns this to no, through MustTreeChangesWait().
bool TScanSession::CanFollowUpSettledScan() const {
    return CanFollowUpScan() && !MustTreeChangesWait();
}

bool TScanSession::AreScanResultsPending() const {
    return fScanTask && !fResultsPublished;
}

bool TScanSession::IsScanIdle() const {
    return GetCurrentScan() && !IsReplacingScan() && !IsShownTreeWritten() && !HasActiveTreeReaders();
}

// For work that comes back later: the scan and generation it began with must still be the current
// ones, not merely some scan.
bool TScanSession::IsScanIdle(const TIndexedRootFolder* scan, int32_t generation) const {
    return IsCurrentScan(scan, generation) && !IsShownTreeWritten() && !HasActiveTreeReaders();
}

// Leaves tree readers and a running cleanup refresh out of the question. CanRefreshFolders() adds
// the first and CanStartTreeCleanup() the second, so a condition added here tightens both.
bool TScanSession::CanStartCleanup() const {
    return !IsCloseRequested() && !IsReplacingScan() && GetCurrentScan() && !IsShownTreeWritten();
}

// Needs no current scan and does not ask whether the tree is being written, so it can say yes
// while a scan is under way.
bool TScanSession::CanStartCleanupBesideScan() const {
    return !IsCloseRequested() && !fCleanupRefreshActive;
}

bool TScanSession::CanRefreshFolders() const {
    return CanStartCleanup() && !HasActiveTreeReaders();
}

bool TScanSession::CanStartTreeCleanup() const {
    return CanRefreshFolders() && !fCleanupRefreshActive;
}

bool TScanSession::CanGoOnWithCleanup(const TIndexedRootFolder* scan, int32_t generation) const {
    return IsScanIdle(scan, generation) && !fCleanupRefreshActive;
}

// The conditions of CanStartTreeCleanup() except the current scan, which is not asked for here.
bool TScanSession::CanStartQueuedRefresh() const {
    return !IsCloseRequested() && !IsReplacingScan() && !fCleanupRefreshActive && !IsShownTreeWritten() &&
           !HasActiveTreeReaders();
}

bool TScanSession::MustTreeChangesWait() const {
    return IsScanTreeBusy() || !MayChangeTreeNodes();
}

// A box runs a nested event loop, in which callbacks still arrive while the command that opened it
// waits further down the stack. MayChangeTreeNodes() therefore refuses changes until the loop
// ends.
bool TScanSession::IsCommandBoxOpen() const {
    return GetUiThread()->IsInNestedLoop();
}

bool TScanSession::MayChangeTreeNodes() const {
    return !fCleanupRefreshActive && !IsCommandBoxOpen();
}

bool TScanSession::CanReadWholeTree() const {
    return CanStartTreeReader() && !IsFileFilterInEffect();
}

bool TScanSession::CanStartOverviewRefresh() const {
    return CanFollowUpIdleScan() && !IsWorkRunning(TWorkHold::whOverview) && !IsScanTreeBusy() &&
           !fCleanupRefreshActive && !IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) &&
           !IsCloseWaitingFor(TCloseWait::cwTreeReaders);
}

// Not the negation of CanStartOverviewRefresh(): with no scan and nothing running, both answer no.
bool TScanSession::IsOverviewRefreshBusy() const {
    return IsShownTreeWritten() || IsWorkRunning(TWorkHold::whOverview) || HasActiveTreeReaders() ||
           fCleanupRefreshActive || IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) ||
           IsCloseWaitingFor(TCloseWait::cwTreeReaders) || IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

bool TScanSession::AreFolderRefreshesQueued() const {
    return !fReviewRefreshQueue.IsEmpty();
}

// Queued folder refreshes go first, since they change the tree that the overview would be
// calculated from.
bool TScanSession::CanRunWaitingOverviewRefresh() const {
    return !IsClosing() && !IsReplacingScan() && !IsScanTreeBusy() && !AreFolderRefreshesQueued();
}

// Replaces the broad IsScanTreeBusy() of the question above with two narrower tests: the shown
// tree being written and the whTree work.
bool TScanSession::CanRunOverviewRefreshAfterLoad() const {
    return !IsClosing() && !IsReplacingScan() && !IsShownTreeWritten() && !IsWorkRunning(TWorkHold::whTree) &&
           !AreFolderRefreshesQueued();
}

bool TScanSession::CanChangeComparison() const {
    return !IsCloseRequested() && !IsReplacingScan() && !IsCloseWaitingFor(TCloseWait::cwTreeReaders) &&
           !IsShownTreeWritten() && !HasActiveTreeReaders();
}

bool TScanSession::CanStartScan() const {
    return !IsReplacingScan() && !fScanTask && !HasActiveTreeReaders() &&
           !IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) &&
           !IsCloseWaitingFor(TCloseWait::cwTreeReaders) && !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

// Never true together with CanStartScan() or CanRescan(), which both require that no scan task
// exists.
bool TScanSession::CanStopScan() const {
    return fScanTask && !IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) &&
           !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

bool TScanSession::CanRescan() const {
    return GetCurrentScan() && !IsReplacingScan() && !fScanTask && !HasActiveTreeReaders() &&
           !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

bool TScanSession::DoesCloseWaitForCleanupRefresh() const {
    return IsCleanupRefreshActive() && IsCloseWaitingFor(TCloseWait::cwCleanupRefresh);
}

// Does not look at whether the refresh still runs; DoesCloseWaitForCleanupRefresh() is the
// question that does.
bool TScanSession::MayCloseAfterCleanupRefresh() const {
    return !IsClosing() && IsCloseWaitingFor(TCloseWait::cwCleanupRefresh);
}

// Counts a task until its body has ended, not until it is collected. Tasks that were let go count
// in the same way, as their bodies may still be running.
bool TScanSession::HasWorkLeftRunning() const {
    return (fScanTask && !HasScanTaskBodyEnded()) || HasAnyTreeReaders() || IsCacheEnumerationActive() ||
           IsWorkRunning(TWorkHold::whWindowClose) || IsWorkRunning(TWorkHold::whWindowEnd) ||
           std::any_of(fLetGoTasks.begin(), fLetGoTasks.end(),
                       [](const TLetGoTask& letGo) { return !HasBodyEnded(*letGo.Task); });
}

} // namespace bh
