#pragma once
// The running scan as every feature of the window asks it: the current scan
// and its generation, the scan task's slot, the readers of the tree and their
// leases, the background work of the features, the view filter the next scan
// gets, the targeted refreshes and the folder changes held back meanwhile,
// the retirement of replaced scans, the space savings, the closing and its
// deferrals; and the one ordered list of observers that hears the scan's way.
// It is the one owner of a tree's lifetime: every reader of the tree off the
// UI thread holds a handle of it (TryHoldTree, or a lease that holds one),
// and a replaced root is freed once the last of them let go.
// UI thread only, unless said.

#include "foundation/observer_list.h"
#include "foundation/posted_calls.h"
#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"
#include "scan/file_filters.h"
#include "session/deferred_file_system_changes.h"
#include "session/folder_refresh.h"
#include "session/review_refresh_queue.h"
#include "session/running_work.h"
#include "session/scan_request.h"
#include "session/scan_retirement.h"
#include "session/scan_session_observer.h"
#include "session/scan_state.h"
#include "session/scan_tree_handle.h"
#include "session/space_savings.h"
#include "session/tree_reader_lease.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TFolderRefresher;
class TScanSession;

class TIndexedRootFolder;

// Reads a refresh's folders on its worker.
using TRefreshFoldersFunc = std::function<TFolderRefreshOutcome(
    const std::vector<TFolderRefreshTarget>& targets, const TFolderRefreshRequest& request)>;

struct TScanSessionServices {
    // The free space of a path's volume, for the space savings.
    TFreeSpaceFunc ReadFreeSpace;
    // Takes the bytes a clean-up or an uninstall gave back into the lifetime space savings.
    std::function<void(int64_t bytes)> AddLifetimeSpaceSavings;
    // The read of a targeted refresh's folders on its worker.
    TRefreshFoldersFunc RefreshFolders;

    // The real service for every one left empty.
    void FillDefaults();
};

struct TTreeReaderOptions {
    // Other analyses of the tree wait while it reads.
    bool HoldsAnalysesBack = true;
    // It may start once the scan published its results, before its task let go.
    bool AllowAfterPublish = false;
};

// The view filter in force as the session keeps it.
struct TViewFilterState {
    // The filter the next scan's root gets; none without a file filter.
    IFileFilterPtr FileFilter{};
    bool DifferenceView = false;
    // The filter's kind, as the log names it.
    int32_t Kind = 0;
    // The file filter as its button names it, on one line ("Modified in past
    // 30 days"); empty without a file filter.
    std::string Caption{};
};

// What a close waits for before it is tried again.
enum class TCloseWait { cwCacheEnumeration, cwCleanupRefresh, cwTreeReaders, cwRunningWork };

// When the session closes the window again for work the close waited for: at
// once, or after the call that ends the work (once the work's own count fell).
enum class TCloseTiming { ctNow, ctAfterThisCall };

// Replacing the shown scan (a scan, Refresh, the close) as one step of the
// session: from its start nothing new starts on the shown root (the
// session's questions say no, no handle of it is given), the folder reads
// queued for it are dropped and a refresh of it publishes nothing, whatever
// the waits of the replacement run meanwhile.
class TScanReplacement {
public:
    explicit TScanReplacement(TScanSession& session);
    ~TScanReplacement();
    TScanReplacement(const TScanReplacement&) = delete;
    TScanReplacement& operator=(const TScanReplacement&) = delete;

private:
    TScanSession& fSession;
};

class TScanSession {
public:
    explicit TScanSession(TScanSessionServices services = {});
    ~TScanSession();
    TScanSession(const TScanSession&) = delete;
    TScanSession& operator=(const TScanSession&) = delete;

    // ---- The observers, called in the order they were added ----
    // Name labels the observer's share of a completion's time (TScanCompletion::StepMs).
    // The observer leaves when the registration goes, also during a notification;
    // none may be left when the session ends.
    [[nodiscard]] TObserverRegistration AddObserver(IScanSessionObserver& observer, std::string name);
    std::vector<std::string> GetObserverNames() const { return fObservers.GetNames(); }

    // ---- The current scan ----
    TScanState& GetState() { return fState; }
    const TScanState& GetState() const { return fState; }
    TIndexedRootFolder* GetCurrentScan() const { return fState.GetCurrentScan(); }
    int32_t GetGeneration() const { return fState.ScanGeneration; }
    // The generation moves on: every task and reader of the older one is stale.
    int32_t AdvanceGeneration() { return ++fState.ScanGeneration; }
    TScanVolumeIdentity GetVolumeIdentity() const { return fState.GetVolumeIdentity(); }
    // The scan is still the shown one, it is not being replaced and the window is not closing.
    bool IsCurrentScan(const TIndexedRootFolder* scan, int32_t generation) const;
    // The generation the shown tree came with: work queued in an older one read another tree.
    int32_t GetTreeGeneration() const { return fTreeGeneration; }
    // On the scan task: the window closes or the request's generation is stale.
    bool IsScanCancelled(const TScanRequest& request) const;
    // What the overview shows moves on with every scan; requests of an older one are dropped.
    int32_t GetPresentationGeneration() const { return fPresentationGeneration; }
    void AdvancePresentationGeneration() { ++fPresentationGeneration; }
    // The scan keeps what the overview showed until it completes.
    bool GetPreserveOverview() const { return fPreserveOverview; }
    void SetPreserveOverview(bool preserve) { fPreserveOverview = preserve; }
    // True once per generation: the processing state after the volume read is due.
    bool TakeProcessingStateNotice(int32_t generation);
    bool IsProcessingStateShown(int32_t generation) const { return fProcessingStateGeneration == generation; }

    // ---- The scan task's slot (a scan's or a targeted refresh's task) ----
    // The slot keeps its task until the task's body has ended, whatever a
    // command does meanwhile: a running task is never taken out of it.
    // Starts proc on the shared pool as the slot's task; the slot must be
    // empty. Once proc has ended (returned or raised) the session is told on
    // the UI thread, after every call the task queued before: the slot is
    // freed, the stop and the published results are forgotten, and the
    // observers hear OnScanTaskEnded. When the pool refuses the task the slot
    // stays empty and the refusal is raised. `folder` names what it reads (a
    // scan's root, a refresh's folder) for the note of a task let go.
    const ITaskPtr& StartScanTask(TTaskProc proc, std::string folder = {});
    const ITaskPtr& GetScanTask() const { return fScanTask; }
    // A task is in the slot: it runs, or its end is on its way to the UI thread.
    bool HasScanTask() const { return fScanTask != nullptr; }
    // The task in the slot was asked to stop; it stays until it has ended.
    void MarkScanTaskStopping();
    bool IsScanTaskStopping() const { return fScanTaskStopping; }
    const std::string& GetScanTaskFolder() const { return fScanTaskFolder; }
    // The stopped task has not ended in time (a mount that does not answer
    // holds it): the slot is freed as at its end and the task ends on its own
    // later. Its tree stays held by its handle; what it publishes finds a
    // newer generation, and its end notice finds the slot freed.
    void LetGoOfScanTask();
    // Blocks until every task let go has ended: only where no event loop
    // runs any more (the window's end), never for a command.
    void WaitForLetGoTasks();
    // Ends the slot's task at once, as its end notice would, when its body
    // has already ended (the notice then finds the slot freed): true when the
    // slot is empty afterwards.
    bool ReleaseEndedScanTask();
    // The task's results are shown; the task itself may still be ending.
    bool AreResultsPublished() const { return fResultsPublished; }
    void SetResultsPublished(bool published) { fResultsPublished = published; }
    // The slot and the state of a start that did not happen, cleared.
    void ResetScanStart();

    // ---- The view filter in force: the next scan's file filter, or the difference view ----
    void SetViewFilter(TViewFilterState state) { fViewFilter = std::move(state); }
    const TViewFilterState& GetViewFilter() const { return fViewFilter; }
    const IFileFilterPtr& GetViewFileFilter() const { return fViewFilter.FileFilter; }
    bool IsDifferenceView() const { return fViewFilter.DifferenceView; }
    // The shown scan left files out, or the next one will.
    bool IsFileFilterInEffect() const;

    // ---- The shown scan's lifetime ----
    // A handle that keeps the scan of the generation while work off the UI
    // thread reads it; empty when it is not the shown one (replaced, being
    // replaced, or the window closes).
    TScanTreeHandle TryHoldTree(const TIndexedRootFolder* scan, int32_t generation);
    // The replacement of the shown scan begins (TScanReplacement).
    bool IsReplacingScan() const { return fReplacingDepth > 0; }
    // The shown scan leaves: the retirement frees it once its last handle let go.
    void RetireCurrentScan();
    // The handles held of the shown scan.
    int32_t GetTreeHandleCount() const;

    // ---- The readers of the scan tree ----
    // A lease for a reader of the scan of the generation, holding the tree, or
    // null when none may start now.
    ITreeReaderLeasePtr TryAcquireTreeReaderLease(TIndexedRootFolder* scan, int32_t generation,
                                                  TTreeReaderOptions options = {});
    // Runs Proc on the pool; the tree is let go once Proc ends and the lease
    // is completed on the UI thread afterwards, whatever Proc does.
    ITaskPtr StartTreeReaderTask(const ITreeReaderLeasePtr& lease, TThreadProc proc);
    // Both, for a reader that holds analyses back; cancelling its lease calls
    // CancelProc. Null when no lease was granted.
    ITaskPtr StartTreeReader(TIndexedRootFolder* scan, int32_t generation, TThreadProc cancelProc,
                             TThreadProc proc);
    // Readers of the shown tree (those of a replaced tree count for their own tree alone).
    bool HasActiveTreeReaders() const;
    bool HasBlockingTreeReaders() const;
    // A reader of the shown tree that was not asked to stop.
    bool HasUncancelledTreeReaders() const { return fLeases->HasUncancelledOn(fState.GetCurrentHolds()); }
    // Readers of any tree, the replaced ones' too.
    bool HasAnyTreeReaders() const { return fLeases->HasActive(); }
    // Asks every reader of every tree to stop; none is waited for: a tree
    // stays until its own readers let go.
    void CancelTreeReaders() { fLeases->CancelAll(); }
    // Something reads the tree, the scan task runs or the scan is being replaced: changes to the tree wait.
    bool IsScanTreeBusy() const;
    bool IsReferenceInUse() const;
    bool CanStartTreeReader() const;
    bool CanModifyTree() const;

    // ---- The background work of the features ----
    void AddRunningWork(TRunningWork work);
    bool IsWorkRunning(TWorkHold what) const;

    // ---- Targeted refreshes and what waits for the tree ----
    bool IsCleanupRefreshActive() const { return fCleanupRefreshActive; }
    // A refresh takes the scan task's place; the number identifies it.
    int32_t BeginCleanupRefresh();
    void EndCleanupRefresh() { fCleanupRefreshActive = false; }
    // A running refresh is dropped: its publication finds a newer number.
    void CancelCleanupRefresh();
    int32_t GetCleanupRefreshGeneration() const { return fCleanupRefreshGeneration; }
    TReviewRefreshQueue& GetReviewRefreshQueue() { return fReviewRefreshQueue; }
    // Runs the targeted refreshes and their queue (session/folder_refresher.h).
    TFolderRefresher& GetFolderRefresher() { return *fFolderRefresher; }
    const TRefreshFoldersFunc& GetRefreshFolders() const { return fServices.RefreshFolders; }
    TDeferredFileSystemChanges& GetDeferredChanges() { return fDeferredChanges; }

    // ---- Replaced scans and the space savings ----
    TScanRetirement& GetRetirement() { return fRetirement; }
    const TSpaceSavingsTally& GetSpaceSavings() const { return fSpaceSavings; }

    // ---- The close ----
    bool IsClosing() const;
    // Set once by the window's real close; never cleared.
    void SetClosing();
    void SetCloseWait(TCloseWait wait, bool waiting);
    bool IsCloseWaitingFor(TCloseWait wait) const;
    // A close waits for the targeted refresh that runs.
    bool DoesCloseWaitForCleanupRefresh() const;
    // The close that waited for the targeted refresh may go on (it was not given up).
    bool MayCloseAfterCleanupRefresh() const;
    // Work that a close may wait for ended. When the close waited for it, the
    // session closes the window again and the work shows nothing more: true.
    // The work never closes the window itself.
    bool CloseIfWaitingFor(TCloseWait wait, TWindowHandle window, TCloseTiming timing);

    // ---- May I? What each kind of command asks before it starts (scan_session_questions.cpp) ----
    // A command asks the question of its kind; none combines the flags above itself. While the
    // shown scan is being replaced, every question of work on its tree says no.
    // The window closes, or waits for a clean-up's refresh to end and closes then.
    bool IsCloseRequested() const;
    // Background work of a feature may start (a discovery, a load, an analysis of its own).
    bool CanStartFollowUp() const;
    // The result of background work may be applied; when the window closes it is dropped.
    bool AcceptsResults() const;
    // A scan is shown and the window is not closing: a follow-up of the shown scan may start.
    bool CanFollowUpScan() const;
    // As CanFollowUpScan, once the scan task, if it still runs, published its results.
    bool CanFollowUpShownScan() const;
    // As CanFollowUpScan, with no scan task at all.
    bool CanFollowUpIdleScan() const;
    // As CanFollowUpScan, while no change to the tree waits (no reader, no scan task, no targeted
    // refresh): the tree may be read as it stands.
    bool CanFollowUpSettledScan() const;
    // The scan task runs and has not published its results yet: what shows them waits.
    bool AreScanResultsPending() const;
    // The shown scan is idle: no scan task and no tree reader.
    bool IsScanIdle() const;
    // The scan a command looked at is still the shown one, the window is not closing, and it is idle.
    bool IsScanIdle(const TIndexedRootFolder* scan, int32_t generation) const;
    // A clean-up of the shown scan may start: no close asked for, a scan shown, no scan task.
    bool CanStartCleanup() const;
    // A clean-up that leaves the scan alone may start: no close asked for, no targeted refresh.
    bool CanStartCleanupBesideScan() const;
    // Folders of the scan may be read again or taken out: as CanStartCleanup, and no tree reader.
    bool CanRefreshFolders() const;
    // A clean-up of the temporary folder or the Trash may start: as CanRefreshFolders, and no targeted
    // refresh.
    bool CanStartTreeCleanup() const;
    // A clean-up whose question was answered goes on: the scan it asked about is idle and no
    // targeted refresh runs.
    bool CanGoOnWithCleanup(const TIndexedRootFolder* scan, int32_t generation) const;
    // A queued targeted refresh may start: no targeted refresh, no scan task, no tree reader.
    bool CanStartQueuedRefresh() const;
    // Folder changes from the watcher wait: the tree is busy, a targeted refresh runs or a command's
    // box is open.
    bool MustTreeChangesWait() const;
    // A command's box is open (an event loop runs inside the one of the UI thread): the command may
    // hold what it read of the tree and of the view's nodes across it, so neither changes until the
    // box ended.
    bool IsCommandBoxOpen() const;
    // The view may rebuild or free the tree's nodes now: no targeted refresh holds the rows it let
    // go of, and no command's box is open.
    bool MayChangeTreeNodes() const;
    // A reader that needs the whole tree of the drive (no file filter) may start.
    bool CanReadWholeTree() const;
    // The overview's refresh asked for from its pane may start.
    bool CanStartOverviewRefresh() const;
    // The overview's refresh button shows it is busy.
    bool IsOverviewRefreshBusy() const;
    // Folder refreshes wait in the queue: what follows the tree's changes waits for the last.
    bool AreFolderRefreshesQueued() const;
    // An overview refresh that waited for the tree may run now (no queued folder refresh waits).
    bool CanRunWaitingOverviewRefresh() const;
    // An overview refresh that waited for a comparison load may run now (no queued folder refresh
    // waits).
    bool CanRunOverviewRefreshAfterLoad() const;
    // The comparison reference may change (chosen, loaded, managed).
    bool CanChangeComparison() const;
    // The Scan, Stop and Refresh commands of the window.
    bool CanStartScan() const;
    bool CanStopScan() const;
    bool CanRescan() const;
    // Work still runs at the window's end: the scan task's body, a task let go after its stop, a
    // reader of any tree (one that ignored its cancel, a read on a mount that does not answer), a cache
    // enumeration, or work of the features the close or the window's end waits for (whWindowClose,
    // whWindowEnd). The program ends without freeing what it reads.
    bool HasWorkLeftRunning() const;

    // ---- Notifications: every observer, in order ----
    void NotifyScanRequested(const TScanStart& start);
    void NotifyScanCancelling(const TScanCancel& cancel);
    void NotifyScanStarting(TScanStart& start);
    void NotifyVolumeRead(const TVolumeRead& read);
    // Times each observer into Completion.StepMs.
    void NotifyScanCompleted(TScanCompletion& completion);
    // Each tells OnTreeEntriesLeft afterwards when entries may have left the tree.
    void NotifyFoldersRefreshed(const TTreeDepartures& departures = {});
    void NotifyTreeEntriesRemoved(const TTreeDepartures& departures = {});
    void NotifyTreeEntriesChanged();
    void NotifyTreeReleased(TTreeReader reader);
    // The readers of the tree stop and are waited for, queued calls running meanwhile.
    void StopTreeAnalyses();
    void NotifyHousekeeping();
    void NotifyUpdateCommandStates();
    void NotifyClosing();
    void NotifyClosed();
    void NotifyShutdown();

private:
    friend class TScanReplacement;
    void NotifyTreeEntriesLeft(const TTreeDepartures& departures);
    // The slot's task numbered `number` ended.
    void EndScanTask(uint64_t number);
    // The body of the slot's task has ended (returned or raised); its notice may still be on its way.
    bool HasScanTaskBodyEnded() const { return HasBodyEnded(*fScanTask); }
    static bool HasBodyEnded(const ITask& task);
    // The scan task runs, or a task let go still writes the shown tree: nothing else reads or changes it.
    bool IsShownTreeWritten() const;
    void BeginScanReplacement();
    void EndScanReplacement();

    TScanSessionServices fServices;
    // Queued calls hold a weak reference to this.
    std::shared_ptr<TScanSession*> fSelf;
    TScanState fState;
    // Declared before the leases, it goes after them: at the session's end it
    // waits only for handles that readers still hold.
    TScanRetirement fRetirement;
    int32_t fReplacingDepth = 0;
    int32_t fTreeGeneration = 0;
    ITaskPtr fScanTask;
    std::string fScanTaskFolder;
    // Tasks let go after their stop that may still run, with the tree shown then.
    struct TLetGoTask {
        ITaskPtr Task;
        TScanTreeHoldsPtr Tree;
    };
    std::vector<TLetGoTask> fLetGoTasks;
    // Tells the slot's task from one that ended before it.
    uint64_t fScanTaskNumber = 0;
    bool fScanTaskStopping = false;
    bool fResultsPublished = false;
    bool fPreserveOverview = false;
    int32_t fPresentationGeneration = 0;
    int32_t fProcessingStateGeneration = -1;
    TViewFilterState fViewFilter;

    // A lease's release posts the notice: it never runs inside the releasing call.
    TPostedCalls fPosted;
    std::shared_ptr<TTreeReaderLeases> fLeases;
    std::vector<TRunningWork> fRunningWork;

    bool fCleanupRefreshActive = false;
    int32_t fCleanupRefreshGeneration = 0;
    TReviewRefreshQueue fReviewRefreshQueue;
    std::unique_ptr<TFolderRefresher> fFolderRefresher;
    TDeferredFileSystemChanges fDeferredChanges;
    TSpaceSavingsTally fSpaceSavings;
    bool fCloseWaits[4] = {};

    TObserverList<IScanSessionObserver> fObservers;
};

} // namespace bh
