/*
 * Owns the shown scan tree and decides who may read, change or replace it. One slot holds the
 * running scan task; its end comes back through the UI queue to EndScanTask, which frees the slot,
 * tells the observers and starts folder refreshes that waited. Readers get a lease on the tree,
 * and a replaced tree goes to the retirement, which frees it after its readers have let go. Most
 * requests are checked against the closing flag, the scan generation and the replacement depth, so
 * that late work for an earlier scan is refused.
 */
#include "session/scan_session.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/folder_refresher.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace bh {

// Fills just the callbacks left empty, so the rest of the session can call each of these three
// without a test.
void TScanSessionServices::FillDefaults() {
    if (!ReadFreeSpace)
        ReadFreeSpace = ReadVolumeFreeSpace;
    if (!AddLifetimeSpaceSavings)
        // The window hands the clean-up actions' lifetime counter in; without a window a credit is only
        // logged.
        AddLifetimeSpaceSavings = [](int64_t bytes) {
            LogDiagnostic("SpaceSavings", "Credited=" + std::to_string(bytes));
        };
    if (!RefreshFolders)
        RefreshFolders = RefreshFolderTargets;
}

uint64_t TScanCompletion::GetStepMs(const std::string& name) const {
    auto found = StepMs.find(name);
    return found == StepMs.end() ? 0 : found->second;
}

TScanSession::TScanSession(TScanSessionServices services)
    : fServices([&services] {
          // The defaults are filled in while fServices is being initialised, because fSpaceSavings
          // copies or takes its callbacks from there; fServices must therefore be declared before
          // it.
          services.FillDefaults();
          return std::move(services);
      }()),
      fSelf(std::make_shared<TScanSession*>(this)),
      fSpaceSavings(fServices.ReadFreeSpace, fServices.AddLifetimeSpaceSavings) {
    // The closing flag lives outside the session, so a new session has to clear it.
    SetMainWindowClosing(false);
    fFolderRefresher = std::make_unique<TFolderRefresher>(*this);
    // The last let-go of a replaced root is posted: its retirement frees it on the pool.
    fState.SetOnRetiredLetGo(
        [post = fPosted.GetPoster(), this] { post([this] { fRetirement.ReleaseLetGoScans(); }); });
    // Every release of a lease is posted, whichever thread completes it.
    fLeases = TTreeReaderLeases::Create(
        [post = fPosted.GetPoster(), this] { post([this] { NotifyTreeReleased(TTreeReader::trLeased); }); });
}

TScanSession::~TScanSession() {
    assert(fObservers.IsEmpty() && "every feature left the session before its end");
    // From here on the notices still queued for the UI thread find no session and do nothing. This
    // must come before the rest of the end.
    fSelf.reset();
    // Wait(0) only asks; the session does not wait for a scan task that is still running.
    if (fScanTask && !fScanTask->Wait(0))
        // Its tree is handed to its handle: the task's let-go frees it.
        LogDiagnostic("ScanLifecycle", "The scan task still runs at the session's end.");
    // The shown tree goes the way of every other: once its readers let go (the retirement waits).
    RetireCurrentScan();
}

// ---- Observers ----------------------------------------------------------------------

TObserverRegistration TScanSession::AddObserver(IScanSessionObserver& observer, std::string name) {
    return fObservers.Add(observer, std::move(name));
}

void TScanSession::NotifyScanRequested(const TScanStart& start) {
    fObservers.Notify([&](IScanSessionObserver& o) { o.OnScanRequested(start); });
}

void TScanSession::NotifyScanCancelling(const TScanCancel& cancel) {
    fObservers.Notify([&](IScanSessionObserver& o) { o.OnScanCancelling(cancel); });
}

void TScanSession::NotifyScanStarting(TScanStart& start) {
    fObservers.Notify([&](IScanSessionObserver& o) { o.OnScanStarting(start); });
}

void TScanSession::NotifyVolumeRead(const TVolumeRead& read) {
    fObservers.Notify([&](IScanSessionObserver& o) { o.OnVolumeRead(read); });
}

void TScanSession::NotifyScanCompleted(TScanCompletion& completion) {
    fObservers.Notify([&](IScanSessionObserver& o, const std::string& name) {
        const uint64_t start = GetTickCount64();
        o.OnScanCompleted(completion);
        // Added rather than assigned, so observers registered under the same name share one sum.
        completion.StepMs[name] += GetTickCount64() - start;
    });
}

void TScanSession::NotifyFoldersRefreshed(const TTreeDepartures& departures) {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnFoldersRefreshed(); });
    // Sent after the general notice, and left out when no entry departed.
    NotifyTreeEntriesLeft(departures);
}

void TScanSession::NotifyTreeEntriesRemoved(const TTreeDepartures& departures) {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnTreeEntriesRemoved(); });
    NotifyTreeEntriesLeft(departures);
}

void TScanSession::NotifyTreeEntriesLeft(const TTreeDepartures& departures) {
    if (!departures.IsEmpty())
        fObservers.Notify([&departures](IScanSessionObserver& o) { o.OnTreeEntriesLeft(departures); });
}

void TScanSession::NotifyTreeEntriesChanged() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnTreeEntriesChanged(); });
}

void TScanSession::NotifyTreeReleased(TTreeReader reader) {
    fObservers.Notify([&](IScanSessionObserver& o) { o.OnTreeReleased(reader); });
    // A folder refresh waited for the analyses it stopped.
    fFolderRefresher->StartWaitingRefreshes();
}

void TScanSession::StopTreeAnalyses() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnStopTreeAnalyses(); });
}

void TScanSession::NotifyHousekeeping() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnHousekeeping(); });
    fFolderRefresher->StartWaitingRefreshes();
}

void TScanSession::NotifyUpdateCommandStates() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnUpdateCommandStates(); });
}

void TScanSession::NotifyClosing() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnClosing(); });
}

void TScanSession::NotifyClosed() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnClosed(); });
}

void TScanSession::NotifyShutdown() {
    fObservers.Notify([](IScanSessionObserver& o) { o.OnShutdown(); });
}

// ---- The current scan and its task -------------------------------------------------------

bool TScanSession::IsCurrentScan(const TIndexedRootFolder* scan, int32_t generation) const {
    return !IsClosing() && !IsReplacingScan() && scan && scan == GetCurrentScan() &&
           generation == GetGeneration();
}

bool TScanSession::IsScanCancelled(const TScanRequest& request) const {
    // The generation is the cancel signal: once fState.ScanGeneration moves on, every request with
    // an older number counts as cancelled.
    return IsClosing() || request.ScanGeneration != fState.ScanGeneration;
}

// Answers true at most once in a row for a generation, and only while a scan is shown: the first
// call records the number, and a second call with it gets false.
bool TScanSession::TakeProcessingStateNotice(int32_t generation) {
    if (IsClosing() || generation != GetGeneration() || !GetCurrentScan() ||
        generation == fProcessingStateGeneration)
        return false;
    fProcessingStateGeneration = generation;
    return true;
}

// The returned reference is the slot itself, so it becomes null when EndScanTask runs; a caller
// that needs the task for longer must copy the pointer.
const ITaskPtr& TScanSession::StartScanTask(TTaskProc proc, std::string folder) {
    assert(!fScanTask && "one task at a time in the slot");
    // The number tells this task's end notice from that of an earlier task that was released or
    // let go.
    const uint64_t number = ++fScanTaskNumber;
    // Weak, so that a task outliving the session does not call into it.
    std::weak_ptr<TScanSession*> self = fSelf;
    // Told after what the task queued itself, on the same queue, whether proc returns or raises.
    auto ended = [self, number] {
        GetUiThread()->Queue([self, number] {
            if (auto session = self.lock())
                (*session)->EndScanTask(number);
        });
    };
    ITaskPtr task = TThreadPool::Default().CreateTask([proc = std::move(proc), ended] {
        try {
            proc();
        } catch (...) {
            // The end is reported on this path as well, otherwise the slot would stay taken after
            // a failed task; the exception then goes on to the task.
            ended();
            throw;
        }
        ended();
    });
    fScanTask = task;
    fScanTaskFolder = std::move(folder);
    try {
        task->Start();
    } catch (...) {
        // A task that did not start sends no end notice, so the slot is emptied here.
        fScanTask = nullptr;
        throw;
    }
    return fScanTask;
}

// Gives up waiting for a stopped task and frees the slot for the next one. The task is remembered
// with the tree it may write, and IsShownTreeWritten keeps that tree closed to changes until the
// body has ended.
void TScanSession::LetGoOfScanTask() {
    assert(fScanTask && fScanTaskStopping && "only a stopped task is let go");
    LogDiagnostic("ScanLifecycle",
                  "A stopped task that did not end is let go; it ends on its own. Folder=" + fScanTaskFolder);
    std::erase_if(fLetGoTasks, [](const TLetGoTask& letGo) { return HasBodyEnded(*letGo.Task); });
    // A task let go may still write the tree shown now (a refresh's folders, a stopped scan's root).
    fLetGoTasks.push_back({.Task = fScanTask, .Tree = fState.GetCurrentHolds()});
    EndScanTask(fScanTaskNumber);
}

bool TScanSession::IsShownTreeWritten() const {
    if (fScanTask)
        return true;
    const TScanTreeHoldsPtr shown = fState.GetCurrentHolds();
    // Compared by holds, so a task let go during an earlier scan does not block the tree that
    // replaced it.
    return shown && std::any_of(fLetGoTasks.begin(), fLetGoTasks.end(), [&shown](const TLetGoTask& letGo) {
               return letGo.Tree == shown && !HasBodyEnded(*letGo.Task);
           });
}

void TScanSession::WaitForLetGoTasks() {
    // The list is emptied first and the loop works on the old content. An error of one task is
    // logged and the others are still waited for.
    for (const TLetGoTask& letGo : std::exchange(fLetGoTasks, {})) {
        try {
            letGo.Task->Wait(INFINITE);
        } catch (...) {
            LogDiagnostic("ScanLifecycle", "A task let go ended with an error: " +
                                               DescribeException(std::current_exception()));
        }
    }
}

void TScanSession::MarkScanTaskStopping() {
    if (fScanTask)
        fScanTaskStopping = true;
}

// Both a normal and a failed end count, since in either case the task no longer writes to the
// tree.
bool TScanSession::HasBodyEnded(const ITask& task) {
    const TTaskStatus status = task.GetStatus();
    return status == TTaskStatus::Completed || status == TTaskStatus::Exception;
}

// Frees the slot without waiting for the queued end notice, which later finds another number or an
// empty slot. An already empty slot also gives true.
bool TScanSession::ReleaseEndedScanTask() {
    if (fScanTask && !HasScanTaskBodyEnded())
        return false;
    EndScanTask(fScanTaskNumber);
    return true;
}

// Ends the task only if the number is that of the slot. For example, when task 4 was released
// early and task 5 is running, the late notice of 4 leaves 5 alone and only clears ended tasks
// from the let-go list.
void TScanSession::EndScanTask(uint64_t number) {
    // Freed already (ReleaseEndedScanTask), or the notice of a task before it.
    if (!fScanTask || number != fScanTaskNumber) {
        // A task let go ended: the tree it wrote may be changed again.
        if (std::erase_if(fLetGoTasks, [](const TLetGoTask& letGo) { return HasBodyEnded(*letGo.Task); }) >
                0 &&
            !IsClosing())
            NotifyUpdateCommandStates();
        return;
    }
    // The slot is cleared before the observers are told, so they already see it free. Folder reads
    // come after them and get the slot only if no observer has taken it.
    fScanTask = nullptr;
    fScanTaskFolder.clear();
    fScanTaskStopping = false;
    fResultsPublished = false;
    fObservers.Notify([](IScanSessionObserver& o) { o.OnScanTaskEnded(); });
    // A queued folder read waited for the slot.
    fFolderRefresher->TryStartNextReviewRefresh();
    fFolderRefresher->StartWaitingRefreshes();
}

void TScanSession::ResetScanStart() {
    assert(!fScanTask && "a task stays in the slot until it has ended");
    fState.ScanStartTick = 0;
    fState.ScanFinishTick = 0;
    fState.ResetReaderCounters();
    fState.MftReading = false;
    fResultsPublished = false;
    fPreserveOverview = false;
}

// True for the filter the shown tree was scanned with as well as for the one now set in the view,
// which can differ until the next scan.
bool TScanSession::IsFileFilterInEffect() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return (scan && scan->GetFileFilter() != nullptr) || fViewFilter.FileFilter != nullptr;
}

// ---- The shown scan's lifetime ----------------------------------------------------------------

TScanReplacement::TScanReplacement(TScanSession& session) : fSession(session) {
    fSession.BeginScanReplacement();
}

TScanReplacement::~TScanReplacement() {
    fSession.EndScanReplacement();
}

void TScanSession::BeginScanReplacement() {
    // Replacements may nest; only the outermost one drops the queues and, at its end, records the
    // generation of the new tree.
    if (fReplacingDepth++ > 0)
        return;
    // The reads queued for the shown tree read a tree that goes; their callers go on.
    fReviewRefreshQueue.DropAll();
    fFolderRefresher->DropWaitingRefreshes();
}

void TScanSession::EndScanReplacement() {
    assert(fReplacingDepth > 0);
    if (--fReplacingDepth == 0)
        fTreeGeneration = GetGeneration();
}

// An empty handle means that the tree is no longer the current one; callers must test it before
// they read.
TScanTreeHandle TScanSession::TryHoldTree(const TIndexedRootFolder* scan, int32_t generation) {
    if (!IsCurrentScan(scan, generation))
        return {};
    return fState.HoldCurrentScan(scan);
}

void TScanSession::RetireCurrentScan() {
    // Root and holds are taken together, because the retirement needs the holds to know whether
    // anyone still reads the root.
    TTakenScan taken = fState.TakeCurrentScan();
    fRetirement.RetireScan(std::move(taken.Root), std::move(taken.Holds));
}

int32_t TScanSession::GetTreeHandleCount() const {
    TScanTreeHoldsPtr holds = fState.GetCurrentHolds();
    return holds ? holds->GetCount() : 0;
}

// ---- Tree readers --------------------------------------------------------------------------

ITreeReaderLeasePtr TScanSession::TryAcquireTreeReaderLease(TIndexedRootFolder* scan, int32_t generation,
                                                            TTreeReaderOptions options) {
    if (IsClosing() || IsCloseWaitingFor(TCloseWait::cwTreeReaders) || fCleanupRefreshActive)
        return nullptr;
    // While the scan task runs, a reader is let in only if it asked for AllowAfterPublish and the
    // results are published. When the writer is a task let go, the option does not help.
    if (IsShownTreeWritten() && !(fScanTask && options.AllowAfterPublish && fResultsPublished))
        return nullptr;
    TScanTreeHandle tree = TryHoldTree(scan, generation);
    if (!tree)
        return nullptr;
    // The lease takes over the handle, so the tree stays held for as long as the lease has not let
    // go of it.
    return fLeases->Acquire(options.HoldsAnalysesBack, std::move(tree));
}

// Runs proc on the pool under the lease. The end has two steps: the worker lets go of the tree at
// once, so its release need not wait for the UI thread, and the lease itself is completed there
// afterwards.
ITaskPtr TScanSession::StartTreeReaderTask(const ITreeReaderLeasePtr& lease, TThreadProc proc) {
    if (!lease || !proc)
        return nullptr;
    // The lease ends on the UI thread; once the session is gone there is nobody to tell.
    std::weak_ptr<TScanSession*> self = fSelf;
    auto complete = [self, lease] {
        GetUiThread()->Queue([self, lease] {
            if (self.lock())
                lease->Complete();
        });
    };
    try {
        ITaskPtr task = TThreadPool::Default().CreateTask([proc = std::move(proc), complete, lease] {
            try {
                proc();
            } catch (...) {
                // Same two steps as after a normal end, so that a failed reader does not keep the
                // tree held.
                lease->LetGoOfTree();
                complete();
                throw;
            }
            lease->LetGoOfTree();
            complete();
        });
        task->Start();
        return task;
    } catch (...) {
        // The task could not be made or started, so nothing else would complete the lease.
        lease->Complete();
        throw;
    }
}

ITaskPtr TScanSession::StartTreeReader(TIndexedRootFolder* scan, int32_t generation, TThreadProc cancelProc,
                                       TThreadProc proc) {
    ITreeReaderLeasePtr lease = TryAcquireTreeReaderLease(scan, generation);
    if (!lease)
        return nullptr;
    try {
        // The cancel procedure is set before the task starts, so a reader that is already running
        // can be stopped from its beginning.
        lease->SetCancellation(std::move(cancelProc));
    } catch (...) {
        lease->Complete();
        throw;
    }
    return StartTreeReaderTask(lease, std::move(proc));
}

bool TScanSession::HasActiveTreeReaders() const {
    TScanTreeHoldsPtr holds = fState.GetCurrentHolds();
    return holds && holds->GetReaderCount() > 0;
}

bool TScanSession::HasBlockingTreeReaders() const {
    TScanTreeHoldsPtr holds = fState.GetCurrentHolds();
    return holds && holds->GetBlockingReaderCount() > 0;
}

// The broadest of these tests: it also counts stable readers of the root itself and running work
// that holds the tree.
bool TScanSession::IsScanTreeBusy() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return (scan && scan->HasStableReader()) || HasActiveTreeReaders() || IsShownTreeWritten() ||
           IsReplacingScan() || IsWorkRunning(TWorkHold::whTree);
}

bool TScanSession::IsReferenceInUse() const {
    // A reader of a replaced tree may still read the reference too.
    return IsWorkRunning(TWorkHold::whReference) || HasAnyTreeReaders();
}

// Differs from CanModifyTree in one condition: here only blocking readers are in the way, so
// several ordinary readers can share the tree.
bool TScanSession::CanStartTreeReader() const {
    return GetCurrentScan() && !IsReplacingScan() && !IsShownTreeWritten() &&
           !IsWorkRunning(TWorkHold::whTreeReaders) && !HasBlockingTreeReaders() &&
           !IsCloseWaitingFor(TCloseWait::cwTreeReaders) && !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

// Any active reader forbids a change, even one that would let further readers start.
bool TScanSession::CanModifyTree() const {
    return GetCurrentScan() && !IsReplacingScan() && !IsShownTreeWritten() &&
           !IsWorkRunning(TWorkHold::whTreeReaders) && !HasActiveTreeReaders() &&
           !IsCloseWaitingFor(TCloseWait::cwTreeReaders) && !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

// ---- Running work, refreshes and the close ------------------------------------------------

void TScanSession::AddRunningWork(TRunningWork work) {
    assert(work.IsRunning && "running work has its test");
    fRunningWork.push_back(std::move(work));
}

bool TScanSession::IsWorkRunning(TWorkHold what) const {
    return std::any_of(fRunningWork.begin(), fRunningWork.end(), [what](const TRunningWork& work) {
        // The kind is tested first, so IsRunning is called only for work that holds what was asked
        // about.
        return Holds(work.Holds, what) && work.IsRunning();
    });
}

// The number returned identifies this refresh. If it is 7, a cancel or a new begin moves the
// counter to 8, and a step still carrying 7 no longer matches.
int32_t TScanSession::BeginCleanupRefresh() {
    fCleanupRefreshActive = true;
    return ++fCleanupRefreshGeneration;
}

void TScanSession::CancelCleanupRefresh() {
    // Without an active refresh the counter stays as it is, so a repeated cancel changes nothing.
    if (!fCleanupRefreshActive)
        return;
    fCleanupRefreshActive = false;
    ++fCleanupRefreshGeneration;
}

bool TScanSession::IsClosing() const {
    return IsMainWindowClosing();
}

void TScanSession::SetClosing() {
    SetMainWindowClosing(true);
}

void TScanSession::SetCloseWait(TCloseWait wait, bool waiting) {
    // The enum value is the index, so each reason to wait is set and cleared independently of the
    // others.
    fCloseWaits[static_cast<size_t>(wait)] = waiting;
}

bool TScanSession::IsCloseWaitingFor(TCloseWait wait) const {
    return fCloseWaits[static_cast<size_t>(wait)];
}

// True says that the close was waiting for this reason, not that the window is gone: the close may
// still be pending on the timer, and without a user interaction object it does nothing. The wait
// flag is left set.
bool TScanSession::CloseIfWaitingFor(TCloseWait wait, TWindowHandle window, TCloseTiming timing) {
    if (!IsCloseWaitingFor(wait))
        return false;
    auto close = [window] {
        if (IUserInteractionPtr ui = GetUserInteraction())
            ui->CloseWindow(window);
    };
    // The timer path lets the caller finish its own work before the window is closed; ctNow closes
    // it inside this call.
    if (timing == TCloseTiming::ctNow)
        close();
    else
        GetUiThread()->StartTimer(0, true, close);
    return true;
}

} // namespace bh
