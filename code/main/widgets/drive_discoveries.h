#pragma once
// The discoveries of a scanned drive after a scan of a fixed drive's root
// without a view filter, started, cancelled and cleared in one order: the
// installed applications, the Windows clean-up handlers, the stale print
// jobs and the database storage. The first two belong to features of their
// own and are reached through hooks; the print-queue and database-storage
// discoveries live here.
//
// Print queue: every start cancels the current run and begins a new one at
// once; a cancelled run keeps its task in a list until its queued result has
// run and the task has ended, and the window's close waits for that list.
// Database storage: a blocking reader of the scan tree; a start that cannot
// run yet keeps its drive root pending, and the housekeeping timer, a reader
// letting the tree go and the previous run's completion try it again.

#include "apps/sql_server_storage.h"
#include "cleanup/print_queue_types.h"
#include "foundation/comparison_load_lifetime.h"
#include "foundation/discovery_lifetime.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// A discovery of the drive that another feature runs; an empty part is skipped.
struct TDriveDiscoveryHook {
    std::function<void(const std::string& driveRoot)> Start{};
    std::function<void()> Cancel{};
    // Its results of the previous scan go.
    std::function<void()> Clear{};
};

// The database storage of the drive: the rows of the scan's SQL Server files.
using TDatabaseStorageDiscoverFunc = std::function<std::vector<TDatabaseStorageInfo>(
    TIndexedRootFolder* scan, const std::string& driveRoot,
    const TDatabaseStorageCancellationCheck& isCancelled, std::string& errorText)>;

struct TDriveDiscoveriesServices {
    // The installed applications' discovery. Its controller starts it on its
    // own after the volume read and the scan, ahead of this one; when Start is
    // given, this coordinator starts it instead (and logs the post-scan start).
    TDriveDiscoveryHook InstalledApps;
    // The Windows clean-up handlers' discovery.
    TDriveDiscoveryHook WindowsCleanup;
    // The overview pane's rows; nothing while there is no pane.
    std::function<void(const TPrintQueueDiscoveryResult& discovery)> ShowPrintQueue;
    std::function<void(const std::vector<TDatabaseStorageInfo>& items)> ShowDatabaseStorage;
    // The window's list of application errors.
    std::function<void(const std::string& caption, const std::string& summary, const std::string& details)>
        RecordApplicationError;
    // The spooler and the clock of the print-queue discovery; empty: CUPS and the system clock.
    TPrintQueueOptions PrintQueue;
    // On the reader's task; empty: TDatabaseStorageService::DiscoverSqlServer.
    TDatabaseStorageDiscoverFunc DiscoverDatabaseStorage;

    void FillDefaults();
};

class TDriveDiscoveries : public IScanSessionObserver, public IOverviewRefreshObserver {
public:
    TDriveDiscoveries(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                      TDriveDiscoveriesServices services = {});
    // Cancels what runs and waits for its tasks; their queued results do nothing.
    ~TDriveDiscoveries() override;
    TDriveDiscoveries(const TDriveDiscoveries&) = delete;
    TDriveDiscoveries& operator=(const TDriveDiscoveries&) = delete;

    void SetInstalledAppsHook(TDriveDiscoveryHook hook) { fServices.InstalledApps = std::move(hook); }
    void SetWindowsCleanupHook(TDriveDiscoveryHook hook) { fServices.WindowsCleanup = std::move(hook); }

    // All of them, in order, each in a guard that logs its failure. Path is
    // the scan's root; only a fixed drive's root without a view filter starts
    // the print-queue and database-storage discoveries.
    void StartDriveDiscoveries(const std::string& path);
    void CancelDiscoveries();
    void ClearDiscoveryResults();

    // ---- The stale print jobs ----
    // Also the print-queue review's way to look again after it cancelled jobs. Never raises.
    void BeginPrintQueueDiscovery(const std::string& path);
    void CancelPrintQueueDiscovery();
    // Forgets the runs whose result has run and whose task has ended.
    void PruneFinishedPrintQueueDiscoveryTasks();
    // A run has not drained yet: the window's close waits.
    bool HasRunningPrintQueueDiscovery();
    // The last applied result's jobs and spool folder, for the print-queue review.
    const std::vector<TPrintQueueJobInfo>& GetPrintQueueJobs() const { return fPrintQueueJobs; }
    const std::string& GetPrintQueueSpoolDirectory() const { return fPrintQueueSpoolDirectory; }
    // Both as one result.
    TPrintQueueDiscoveryResult GetKeptPrintJobs() const {
        return {.SpoolDirectory = fPrintQueueSpoolDirectory, .Jobs = fPrintQueueJobs};
    }
    // The drive of the current run ("" when none runs or after a cancel).
    const std::string& GetPrintQueueDriveRoot() const { return fPrintQueueDriveRoot; }
    size_t GetPrintQueueTaskCount() const { return fPrintQueueDiscoveryTasks.size(); }

    // ---- The database storage ----
    void StartDatabaseStorageDiscoveryForPath(const std::string& path);
    // Starts the pending root's discovery when it may run now; otherwise it stays pending.
    void BeginDatabaseStorageDiscovery();
    void CancelDatabaseStorageDiscovery();
    const std::string& GetDatabaseStoragePendingRoot() const { return fDatabaseStoragePendingRoot; }
    bool IsDatabaseStorageDiscoveryRunning() const;

    // ---- IScanSessionObserver ----
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnScanStarting(TScanStart& start) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnTreeReleased(TTreeReader reader) override;
    void OnHousekeeping() override;
    void OnClosing() override;
    void OnShutdown() override;

    // ---- IOverviewRefreshObserver: the user's refresh runs the discoveries again ----
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override;

private:
    struct TPrintQueueTask {
        ITaskPtr Task{};
        IWindowsCleanupDiscoveryLifetimePtr Lifetime{};
        // Its queued result has run.
        bool CallbackDrained = false;
    };
    // What a run captured, handed back with its result.
    struct TRunTicket {
        int32_t Generation = 0;
        int32_t ScanGeneration = 0;
        int32_t PresentationGeneration = 0;
        std::string DriveRoot{};
        uint64_t StartedAt = 0;
        IWindowsCleanupDiscoveryLifetimePtr Lifetime{};
    };

    // A fixed drive's root as the runs name their drive: its mount point with a trailing "/".
    static std::string DriveRootOf(const std::string& path);
    // Path is the shown scan's root, of a fixed drive, and no view filter is in force.
    bool IsDiscoverableRoot(const std::string& path) const;
    bool IsCurrentRun(const TRunTicket& ticket, int32_t generation, const std::string& driveRoot) const;
    void StartPrintQueueTask(const TRunTicket& ticket, const IComparisonLoadLifetimePtr& gate);
    void ApplyPrintQueueDiscovery(const TRunTicket& ticket, const TPrintQueueDiscoveryResult& discovery,
                                  const std::string& errorMessage);
    void ApplyDatabaseStorageDiscovery(const TRunTicket& ticket,
                                       const std::vector<TDatabaseStorageInfo>& items,
                                       const std::string& errorMessage);
    void RecordApplicationError(const std::string& caption, const std::string& summary,
                                const std::string& details) const;
    void WaitForTasks();

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TDriveDiscoveriesServices fServices;
    // Queued results and the session's running-work tests hold a weak reference to this.
    std::shared_ptr<TDriveDiscoveries*> fSelf;

    int32_t fPrintQueueDiscoveryGeneration = 0;
    ITaskPtr fPrintQueueDiscoveryTask;
    std::vector<TPrintQueueTask> fPrintQueueDiscoveryTasks;
    IWindowsCleanupDiscoveryLifetimePtr fPrintQueueDiscoveryLifetime;
    std::string fPrintQueueDriveRoot;
    std::string fPrintQueueSpoolDirectory;
    std::vector<TPrintQueueJobInfo> fPrintQueueJobs;

    int32_t fDatabaseStorageDiscoveryGeneration = 0;
    // The last started run's task until its result ran; a cancelled one stays until then.
    ITaskPtr fDatabaseStorageDiscoveryTask;
    IWindowsCleanupDiscoveryLifetimePtr fDatabaseStorageDiscoveryLifetime;
    std::string fDatabaseStoragePendingRoot;
    std::string fDatabaseStorageDriveRoot;
};

} // namespace bh
