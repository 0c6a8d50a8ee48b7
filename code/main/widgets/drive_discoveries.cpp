/*
 * Follows the scan session and the overview's refresh requests and turns their events into starts,
 * cancels and clears of the drive's discoveries. A completed scan or a wanted refresh leads to
 * StartDriveDiscoveries, a cancelled scan to CancelDiscoveries, and the next scan's start to
 * ClearDiscoveryResults. Each run carries a ticket of what was current when it began, and
 * IsCurrentRun compares it with the present state. The session learns through three running-work
 * entries what still holds up a close, a manual refresh or the window's end.
 */
#include "main/widgets/drive_discoveries.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_target.h"

#include <algorithm>

namespace bh {

namespace {

// One discovery's start or stop; a failure is logged under its category and the others go on.
void Guarded(const char* category, const char* what, const std::function<void()>& step) {
    // Calling an empty std::function throws, which would log a failure for a hook that was not
    // set.
    if (!step)
        return;
    try {
        step();
    } catch (...) {
        LogDiagnostic(category, std::string(what) + DescribeException(std::current_exception()));
    }
}

// Without a scan it returns no rows and an empty error text, so that case does not look like a
// failure.
std::vector<TDatabaseStorageInfo>
DiscoverSqlServerOfScan(TIndexedRootFolder* scan, const std::string& driveRoot,
                        const TDatabaseStorageCancellationCheck& isCancelled, std::string& errorText) {
    errorText.clear();
    if (!scan)
        return {};
    // Held in a local so that the target lives through the whole blocking call, which gets it by
    // reference.
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(*scan);
    return TDatabaseStorageService::DiscoverSqlServer(scan, *target, driveRoot, isCancelled, errorText);
}

} // namespace

// Fills only what is empty; a function given by the creator stays.
void TDriveDiscoveriesServices::FillDefaults() {
    if (!DiscoverDatabaseStorage)
        DiscoverDatabaseStorage = DiscoverSqlServerOfScan;
}

// The session gets three separate entries because each holds up something else. Their tests
// capture a weak reference instead of this: once the destructor has reset fSelf they answer false
// without touching the object.
TDriveDiscoveries::TDriveDiscoveries(TScanSession& session, IShell& shell,
                                     TOverviewRefreshRequests& overviewRefreshes,
                                     TDriveDiscoveriesServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes), fServices(std::move(services)),
      fSelf(std::make_shared<TDriveDiscoveries*>(this)) {
    fServices.FillDefaults();
    std::weak_ptr<TDriveDiscoveries*> self = fSelf;
    fSession.AddRunningWork({.Name = "PrintQueueDiscovery",
                             .IsRunning =
                                 [self] {
                                     auto discoveries = self.lock();
                                     return discoveries && (**discoveries).HasRunningPrintQueueDiscovery();
                                 },
                             .Holds = TWorkHold::whWindowClose});
    // The pane's refresh indicator stays on while a discovery it started runs.
    fSession.AddRunningWork({.Name = "DriveDiscoveries",
                             .IsRunning =
                                 [self] {
                                     auto discoveries = self.lock();
                                     return discoveries &&
                                            ((**discoveries).fPrintQueueDiscoveryLifetime ||
                                             (**discoveries).IsDatabaseStorageDiscoveryRunning());
                                 },
                             .Holds = TWorkHold::whManualRefresh});
    // Their end waits for the tasks (WaitForTasks): CUPS or a mount may hold one.
    fSession.AddRunningWork(
        {.Name = "DriveDiscoveryTasks",
         .IsRunning =
             [self] {
                 auto discoveries = self.lock();
                 if (!discoveries)
                     return false;
                 // Looks at the tasks, not at the current lifetimes: a cancelled run still counts
                 // until its task has ended.
                 const TDriveDiscoveries& d = **discoveries;
                 return IsTaskRunning(d.fDatabaseStorageDiscoveryTask) ||
                        std::any_of(d.fPrintQueueDiscoveryTasks.begin(), d.fPrintQueueDiscoveryTasks.end(),
                                    [](const TPrintQueueTask& entry) { return IsTaskRunning(entry.Task); });
             },
         .Holds = TWorkHold::whWindowEnd});
}

// The order matters. Resetting fSelf first turns queued results and the session's tests into
// no-ops, cancelling next lets the tasks stop early, and only then does the wait begin, while the
// members still exist.
TDriveDiscoveries::~TDriveDiscoveries() {
    fSelf.reset();
    CancelPrintQueueDiscovery();
    CancelDatabaseStorageDiscovery();
    WaitForTasks();
}

void TDriveDiscoveries::WaitForTasks() {
    std::vector<ITaskPtr> tasks;
    for (const TPrintQueueTask& entry : fPrintQueueDiscoveryTasks)
        tasks.push_back(entry.Task);
    tasks.push_back(fDatabaseStorageDiscoveryTask);
    // The database worker reads the scan tree, which may go after this.
    for (const ITaskPtr& task : tasks)
        if (task)
            try {
                // Waits without a time limit, so a task slow to notice its cancel delays the
                // destructor. An exception is caught for each task: the others are still waited
                // for, and nothing leaves the destructor, which would end the program.
                task->Wait(INFINITE);
            } catch (...) {
                LogDiagnostic("ScanOverview",
                              "A discovery task ended with: " + DescribeException(std::current_exception()));
            }
    fPrintQueueDiscoveryTasks.clear();
    fDatabaseStorageDiscoveryTask = nullptr;
}

// "/mnt/data" becomes "/mnt/data/", while "/" stays as it is. An empty path also gives "/".
std::string TDriveDiscoveries::DriveRootOf(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

bool TDriveDiscoveries::IsDiscoverableRoot(const std::string& path) const {
    const TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan || !scan->GetTarget().IsFixedDriveRoot() || fSession.IsFileFilterInEffect())
        return false;
    // Makes "/mnt/data/" and "/mnt/data" equal. The size test keeps "/" from becoming empty.
    auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    return trimmed(path) == trimmed(scan->GetTarget().RootPath);
}

// Generation is the present counter of the discovery asking, so a ticket numbered 3 is stale once
// the counter is 4. A new scan, a new presentation, another drive, a cancel or a closing window
// makes a run stale too. The ticket must have a lifetime, as it is read without a null test.
bool TDriveDiscoveries::IsCurrentRun(const TRunTicket& ticket, int32_t generation,
                                     const std::string& driveRoot) const {
    return !fSession.IsClosing() && !ticket.Lifetime->IsCancelled() && ticket.Generation == generation &&
           ticket.ScanGeneration == fSession.GetGeneration() &&
           ticket.PresentationGeneration == fSession.GetPresentationGeneration() &&
           ticket.DriveRoot == driveRoot;
}

// Errors that arrive while the window closes are dropped, as are those without a receiver.
void TDriveDiscoveries::RecordApplicationError(const std::string& caption, const std::string& summary,
                                               const std::string& details) const {
    if (fServices.RecordApplicationError && !fSession.IsClosing())
        fServices.RecordApplicationError(caption, summary, details);
}

// ---- All of them, in the overview's order ----

void TDriveDiscoveries::StartDriveDiscoveries(const std::string& path) {
    if (fSession.IsClosing())
        return;
    for (auto [hook, category] : {std::pair{&fServices.InstalledApps, "InstalledApps"},
                                  std::pair{&fServices.WindowsCleanup, "WindowsCleanupDiscovery"}})
        if (hook->Start)
            Guarded(category, "Could not start discovery: ", [&path, hook = hook] { hook->Start(path); });
    // Needs no guard, as it does not raise; a failure in the hooks before it has been logged and
    // does not keep it from starting.
    BeginPrintQueueDiscovery(path);
    Guarded("DatabaseStorage",
            "Could not start discovery: ", [&] { StartDatabaseStorageDiscoveryForPath(path); });
}

void TDriveDiscoveries::CancelDiscoveries() {
    // The hook itself is passed, so Guarded skips it when it is unset.
    Guarded("InstalledApps", "Could not cancel discovery: ", fServices.InstalledApps.Cancel);
    Guarded("WindowsCleanupDiscovery", "Could not cancel discovery: ", fServices.WindowsCleanup.Cancel);
    CancelPrintQueueDiscovery();
    CancelDatabaseStorageDiscovery();
}

// Drops results only and stops no run; that is the part of CancelDiscoveries. The database storage
// keeps no rows here, so it has nothing to clear.
void TDriveDiscoveries::ClearDiscoveryResults() {
    Guarded("InstalledApps", "Could not clear discovery: ", fServices.InstalledApps.Clear);
    Guarded("WindowsCleanupDiscovery", "Could not clear discovery: ", fServices.WindowsCleanup.Clear);
    fPrintQueueSpoolDirectory.clear();
    fPrintQueueJobs.clear();
}

// ---- Following the scan ----

void TDriveDiscoveries::OnScanCancelling(const TScanCancel&) {
    CancelDiscoveries();
}

void TDriveDiscoveries::OnScanStarting(TScanStart&) {
    ClearDiscoveryResults();
}

void TDriveDiscoveries::OnScanCompleted(TScanCompletion& completion) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Both flags of the completion must be set, and the scan may be gone by now, so it is tested
    // before its path is read.
    if (!completion.RunFollowUpWork || !completion.DiscoversDrive || !scan || fSession.IsClosing())
        return;
    // Otherwise the applications' controller started first and said so.
    if (fServices.InstalledApps.Start)
        LogDiagnostic("ScanOverview",
                      "Starting post-scan discovery work for \"" + scan->GetFullPath() + "\".");
    StartDriveDiscoveries(scan->GetFullPath());
}

// Takes the same way as a completed scan, so the hooks' discoveries run again as well.
void TDriveDiscoveries::OnOverviewRefreshWanted(const TOverviewRefresh& refresh) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (refresh.RediscoverDrive && scan && !fSession.IsClosing())
        StartDriveDiscoveries(scan->GetFullPath());
}

// Which reader let go does not matter: the start is tried again, and the root stays pending if it
// still may not run.
void TDriveDiscoveries::OnTreeReleased(TTreeReader) {
    if (!fDatabaseStoragePendingRoot.empty() && !fSession.IsClosing())
        BeginDatabaseStorageDiscovery();
}

void TDriveDiscoveries::OnHousekeeping() {
    PruneFinishedPrintQueueDiscoveryTasks();
    // A close waits for the runs to drain: the current one stops sooner.
    if (fSession.IsCloseWaitingFor(TCloseWait::cwRunningWork) && fPrintQueueDiscoveryLifetime)
        CancelPrintQueueDiscovery();
    // Catches a pending start whose obstacle went away without a tree release to announce it.
    if (!fDatabaseStoragePendingRoot.empty() && !fSession.IsClosing())
        BeginDatabaseStorageDiscovery();
}

// Cancels without waiting, and only the two discoveries that live here; the hooks are not called.
void TDriveDiscoveries::OnClosing() {
    CancelPrintQueueDiscovery();
    CancelDatabaseStorageDiscovery();
}

// Still does not wait: tasks that have not ended are left to the destructor, and the prune forgets
// only finished ones.
void TDriveDiscoveries::OnShutdown() {
    CancelPrintQueueDiscovery();
    CancelDatabaseStorageDiscovery();
    PruneFinishedPrintQueueDiscoveryTasks();
}

} // namespace bh
