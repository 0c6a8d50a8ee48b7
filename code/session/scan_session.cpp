#include "session/scan_session.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/folder_refresher.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

namespace bh {

namespace {

constexpr uint32_t kReaderWaitSliceMs = 10;

} // namespace

void TScanSessionServices::FillDefaults() {
    if (!ReadFreeSpace)
        ReadFreeSpace = ReadVolumeFreeSpace;
    if (!AddLifetimeSpaceSavings)
        // The window hands the clean-up actions' lifetime counter in; without a window a credit is only
        // logged.
        AddLifetimeSpaceSavings = [](int64_t bytes) {
            LogDiagnostic("SpaceSavings", "Credited=" + std::to_string(bytes));
        };
}

uint64_t TScanCompletion::GetStepMs(const std::string& Name) const {
    auto found = StepMs.find(Name);
    return found == StepMs.end() ? 0 : found->second;
}

TScanSession::TScanSession(TScanSessionServices Services)
    : fServices([&Services] {
          Services.FillDefaults();
          return std::move(Services);
      }()),
      fSelf(std::make_shared<TScanSession*>(this)),
      fSpaceSavings(fServices.ReadFreeSpace, fServices.AddLifetimeSpaceSavings) {
    SetMainWindowClosing(false);
    fFolderRefresher = std::make_unique<TFolderRefresher>(*this);
    // Every release of a lease is posted, whichever thread completes it.
    fLeases = TTreeReaderLeases::Create(
        [post = fPosted.GetPoster(), this] { post([this] { NotifyTreeReleased(TTreeReader::trLeased); }); });
}

TScanSession::~TScanSession() {
    fSelf.reset();
}

// ---- Observers ----------------------------------------------------------------------

void TScanSession::AddObserver(IScanSessionObserver& Observer, std::string Name) {
    assert(std::none_of(fObservers.begin(), fObservers.end(),
                        [&](const TObserverEntry& entry) { return entry.Observer == &Observer; }) &&
           "an observer is added once");
    fObservers.push_back({&Observer, std::move(Name)});
}

void TScanSession::RemoveObserver(IScanSessionObserver& Observer) {
    for (TObserverEntry& entry : fObservers)
        if (entry.Observer == &Observer)
            entry.Observer = nullptr;
    if (fNotifying == 0)
        std::erase_if(fObservers, [](const TObserverEntry& entry) { return !entry.Observer; });
}

std::vector<std::string> TScanSession::GetObserverNames() const {
    std::vector<std::string> names;
    for (const TObserverEntry& entry : fObservers)
        if (entry.Observer)
            names.push_back(entry.Name);
    return names;
}

template <typename TCall> void TScanSession::Notify(TCall&& Call) {
    ++fNotifying;
    struct TEnd {
        TScanSession& Session;
        ~TEnd() {
            if (--Session.fNotifying == 0)
                std::erase_if(Session.fObservers,
                              [](const TObserverEntry& entry) { return !entry.Observer; });
        }
    } end{*this};
    // Observers added meanwhile hear the next notification.
    const size_t count = fObservers.size();
    for (size_t i = 0; i < count; ++i)
        if (IScanSessionObserver* observer = fObservers[i].Observer)
            Call(*observer, fObservers[i].Name);
}

void TScanSession::NotifyScanRequested(const TScanStart& Start) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnScanRequested(Start); });
}

void TScanSession::NotifyScanCancelling(const TScanCancel& Cancel) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnScanCancelling(Cancel); });
}

void TScanSession::NotifyScanStarting(TScanStart& Start) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnScanStarting(Start); });
}

void TScanSession::NotifyVolumeRead(const TVolumeRead& Read) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnVolumeRead(Read); });
}

void TScanSession::NotifyRootShown(const std::string& RootPath) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnRootShown(RootPath); });
}

void TScanSession::NotifyScanCompleted(TScanCompletion& Completion) {
    Notify([&](IScanSessionObserver& o, const std::string& name) {
        const uint64_t start = GetTickCount64();
        o.OnScanCompleted(Completion);
        Completion.StepMs[name] += GetTickCount64() - start;
    });
}

void TScanSession::NotifyFoldersRefreshed() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnFoldersRefreshed(); });
}

void TScanSession::NotifyTreeReleased(TTreeReader Reader) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnTreeReleased(Reader); });
}

void TScanSession::StopTreeAnalyses() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnStopTreeAnalyses(); });
}

void TScanSession::NotifyHousekeeping() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnHousekeeping(); });
}

void TScanSession::NotifyUpdateCommandStates() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnUpdateCommandStates(); });
}

void TScanSession::NotifyClosing() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnClosing(); });
}

void TScanSession::NotifyClosed() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnClosed(); });
}

void TScanSession::NotifyShutdown() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnShutdown(); });
}

void TScanSession::NotifyComparisonChanged(TComparisonChange Change) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnComparisonChanged(Change); });
}

void TScanSession::NotifyAutomaticSnapshotSettled(const TSnapshotSettled& Settled) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnAutomaticSnapshotSettled(Settled); });
}

void TScanSession::NotifyOverviewRefreshWanted(const TOverviewRefresh& Refresh) {
    Notify([&](IScanSessionObserver& o, const std::string&) { o.OnOverviewRefreshWanted(Refresh); });
}

void TScanSession::NotifyBackgroundWorkEnded() {
    Notify([](IScanSessionObserver& o, const std::string&) { o.OnBackgroundWorkEnded(); });
}

// ---- The current scan and its task -------------------------------------------------------

bool TScanSession::IsCurrentScan(const TIndexedRootFolder* Scan, int32_t Generation) const {
    return !IsClosing() && Scan && Scan == GetCurrentScan() && Generation == GetGeneration();
}

bool TScanSession::IsScanCancelled(const TScanRequest& Request) const {
    return IsClosing() || Request.ScanGeneration != fState.ScanGeneration;
}

bool TScanSession::TakeProcessingStateNotice(int32_t Generation) {
    if (IsClosing() || Generation != GetGeneration() || !GetCurrentScan() ||
        Generation == fProcessingStateGeneration)
        return false;
    fProcessingStateGeneration = Generation;
    return true;
}

void TScanSession::ResetScanStart() {
    fScanTask = nullptr;
    fState.ScanStartTick = 0;
    fState.ScanFinishTick = 0;
    fState.ResetReaderCounters();
    fState.MftReading = false;
    fResultsPublished = false;
    fPreserveOverview = false;
}

bool TScanSession::IsFileFilterInEffect() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return (scan && scan->GetFileFilter() != nullptr) || fViewFilter.FileFilter != nullptr;
}

// ---- Tree readers --------------------------------------------------------------------------

ITreeReaderLeasePtr TScanSession::TryAcquireTreeReaderLease(TIndexedRootFolder* Scan, int32_t Generation,
                                                            TTreeReaderOptions Options) {
    if (IsClosing() || IsCloseWaitingFor(TCloseWait::cwTreeReaders) || fCleanupRefreshActive)
        return nullptr;
    if (fScanTask && !(Options.AllowAfterPublish && fResultsPublished))
        return nullptr;
    if (!Scan || Scan != GetCurrentScan() || Generation != GetGeneration())
        return nullptr;
    return fLeases->Acquire(Options.HoldsAnalysesBack);
}

ITaskPtr TScanSession::StartTreeReaderTask(const ITreeReaderLeasePtr& Lease, TThreadProc Proc) {
    if (!Lease || !Proc)
        return nullptr;
    // The lease ends on the UI thread; once the session is gone there is nobody to tell.
    std::weak_ptr<TScanSession*> self = fSelf;
    auto complete = [self, Lease] {
        GetUiThread()->Queue([self, Lease] {
            if (self.lock())
                Lease->Complete();
        });
    };
    try {
        ITaskPtr task = TThreadPool::Default().CreateTask([Proc = std::move(Proc), complete] {
            try {
                Proc();
            } catch (...) {
                complete();
                throw;
            }
            complete();
        });
        task->Start();
        return task;
    } catch (...) {
        Lease->Complete();
        throw;
    }
}

ITaskPtr TScanSession::StartTreeReader(TIndexedRootFolder* Scan, int32_t Generation, TThreadProc CancelProc,
                                       TThreadProc Proc) {
    ITreeReaderLeasePtr lease = TryAcquireTreeReaderLease(Scan, Generation);
    if (!lease)
        return nullptr;
    try {
        lease->SetCancellation(std::move(CancelProc));
    } catch (...) {
        lease->Complete();
        throw;
    }
    return StartTreeReaderTask(lease, std::move(Proc));
}

void TScanSession::WaitForTreeReaders() {
    while (HasActiveTreeReaders()) {
        GetUiThread()->ProcessQueuedCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderWaitSliceMs));
    }
}

bool TScanSession::IsScanTreeBusy() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return (scan && scan->HasStableReader()) || HasActiveTreeReaders() || fScanTask != nullptr ||
           IsWorkRunning(TWorkHold::whTree);
}

bool TScanSession::IsReferenceInUse() const {
    return IsWorkRunning(TWorkHold::whReference) || HasActiveTreeReaders();
}

bool TScanSession::CanStartTreeReader() const {
    return GetCurrentScan() && !fScanTask && !IsWorkRunning(TWorkHold::whTreeReaders) &&
           !HasBlockingTreeReaders() && !IsCloseWaitingFor(TCloseWait::cwTreeReaders) &&
           !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

bool TScanSession::CanModifyTree() const {
    return GetCurrentScan() && !fScanTask && !IsWorkRunning(TWorkHold::whTreeReaders) &&
           !HasActiveTreeReaders() && !IsCloseWaitingFor(TCloseWait::cwTreeReaders) &&
           !IsCloseWaitingFor(TCloseWait::cwRunningWork);
}

// ---- Running work, refreshes and the close ------------------------------------------------

void TScanSession::AddRunningWork(TRunningWork Work) {
    assert(Work.IsRunning && "running work has its test");
    fRunningWork.push_back(std::move(Work));
}

bool TScanSession::IsWorkRunning(TWorkHold What) const {
    return std::any_of(fRunningWork.begin(), fRunningWork.end(), [What](const TRunningWork& work) {
        return Holds(work.Holds, What) && work.IsRunning();
    });
}

int32_t TScanSession::BeginCleanupRefresh() {
    fCleanupRefreshActive = true;
    return ++fCleanupRefreshGeneration;
}

void TScanSession::CancelCleanupRefresh() {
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

void TScanSession::SetCloseWait(TCloseWait Wait, bool Waiting) {
    fCloseWaits[static_cast<size_t>(Wait)] = Waiting;
}

bool TScanSession::IsCloseWaitingFor(TCloseWait Wait) const {
    return fCloseWaits[static_cast<size_t>(Wait)];
}

bool TScanSession::CloseIfWaitingFor(TCloseWait Wait, TWindowHandle Window, TCloseTiming Timing) {
    if (!IsCloseWaitingFor(Wait))
        return false;
    auto close = [Window] {
        if (IUserInteractionPtr ui = GetUserInteraction())
            ui->CloseWindow(Window);
    };
    if (Timing == TCloseTiming::ctNow)
        close();
    else
        GetUiThread()->StartTimer(0, true, close);
    return true;
}

} // namespace bh
