#pragma once
// The overview's refreshes in the main window: every change that can alter
// the overview ends in RefreshOverviewPane, which starts the calculation on
// the shared pool, or lets it wait as the one pending request while other
// work runs; a comparison-only calculation may run beside a full one. Each
// task captures a generation: a newer refresh or a cancel makes its result
// stale, and its queued completion drops it. It follows the session as an
// observer of its own: a scan or a targeted refresh that completes refreshes
// (after the last of the folder refreshes queued with it), a change of the
// tree shows in the overview's total at the next housekeeping step and in
// its rows at the pace TOverviewFollowPace keeps, and a new scan, a folder
// refresh or the close cancel the work, which ends on its own: its end lets
// the tree go and starts what was asked meanwhile; a close waits (from the
// housekeeping step) only for a calculation that reads the comparison
// reference, which the close frees. UI thread only.

#include "apps/installed_app_types.h"
#include "overview/automatic_duplicate_search.h"
#include "overview/overview_calculation.h"
#include "overview/overview_follow_pace.h"
#include "overview/overview_presenter.h"
#include "overview/overview_refresh_schedule.h"
#include "overview/windows_cleanup_info.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TSavedScan;

// What the drive's discoveries found so far, as the calculation takes it.
struct TOverviewDiscoveryInputs {
    std::vector<TInstalledAppInfo> InstalledApps{};
    bool InstalledAppsLoading = false;
    std::string InstalledAppsError{};
    std::vector<TWindowsCleanupInfo> WindowsCleanupItems{};
    bool WindowsCleanupLoading = false;
    std::string WindowsCleanupError{};
};

using TOverviewCalculateFunc = std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)>;

struct TOverviewRefreshServices {
    // The saved scan the comparison shows; none: no comparison.
    std::function<const TSavedScan*()> ReferenceScan{};
    // A load of the reference runs; its completion refreshes again.
    std::function<bool()> IsComparisonLoading{};
    // The "Compared to:" list follows the scan (force: read again).
    std::function<void(bool force)> RefreshComparisonChoices{};
    // The rating link follows what the hints offer.
    std::function<void()> UpdateRateLink{};
    std::function<TOverviewDiscoveryInputs()> Discoveries{};
    // A discovery of the drive runs; when it ends the overview takes in what it found.
    std::function<bool()> DiscoveriesRunning{};
    // A full calculation started: the installed applications are measured on a task of their own.
    std::function<void()> BeginInstalledAppOverviewUpdate{};
    // The calculation on the worker thread; empty: CalculateOverview.
    TOverviewCalculateFunc Calculate{};
    // An unstarted task; empty: the shared default pool.
    std::function<ITaskPtr(TTaskProc)> CreateTask{};
    // The possible-duplicate search on its worker; empty: CalculateAutomaticDuplicateCandidates.
    TAutomaticDuplicateCalculateFunc CalculateDuplicates{};
    // The possible duplicates the window keeps for their rows changed.
    std::function<void(const TKeptAutomaticDuplicates& kept)> AutomaticDuplicatesKept{};
};

class TOverviewRefreshController : public IScanSessionObserver, public IOverviewRefreshObserver {
public:
    TOverviewRefreshController(TScanSession& session, IShell& shell,
                               TOverviewRefreshRequests& overviewRefreshes,
                               TOverviewRefreshServices services = {});
    // Stales the work and waits for it; what it queued does nothing.
    ~TOverviewRefreshController() override;
    TOverviewRefreshController(const TOverviewRefreshController&) = delete;
    TOverviewRefreshController& operator=(const TOverviewRefreshController&) = delete;

    void SetPresenter(IOverviewPresenter* presenter);
    void SetServices(TOverviewRefreshServices services);
    const TOverviewRefreshServices& GetServices() const { return fServices; }

    // The only way to (re)compute the overview; what cannot start now waits.
    // Raises what starting the calculation raised, after the pane showed it.
    void RefreshOverviewPane(TOverviewRefreshRequest request);
    // The pane's refresh button: everything the overview shows is read again;
    // its indicator stays on until that work ended.
    void OverviewRefreshRequested();
    // Every running calculation goes stale; the pending request is dropped.
    void CancelOverviewAnalysis();
    bool IsOverviewAnalysisBusy() const { return fOverviewAnalysisTask || fConcurrentComparisonTask; }
    // A running calculation reads the comparison reference.
    bool IsReadingReference() const;
    // Before the post-scan overview of a fixed drive's root: the clean-up rows
    // of the previous drive are not reused.
    void ResetDriveDiscoveryState(const std::string& path);

    bool IsManualOverviewRefreshActive() const { return fManualOverviewRefreshActive; }
    void SetManualOverviewRefreshActive(bool active);
    // Ends the indicator once nothing it waits for runs.
    void CompleteManualOverviewRefresh();

    // For the tests.
    const TPendingOverviewRefresh& GetPending() const { return fPending; }
    // Changes of the tree wait for a calculation that follows them.
    bool HasChangesToFollow() const { return fPace.HasChanges(); }
    // The full calculations started so far.
    int32_t GetFullCalculationCount() const { return fFullCalculationCount; }
    // The milliseconds the pace of following the tree is kept in; GetTickCount64 by default.
    void SetClock(std::function<uint64_t()> clock) { fClock = std::move(clock); }
    bool HasOverviewTask() const { return fOverviewAnalysisTask != nullptr; }
    // Cancelled calculations let go whose end was not told yet.
    bool HasLetGoCalculations() const { return !fLetGoCalculations.empty(); }
    bool HasConcurrentComparisonTask() const { return fConcurrentComparisonTask != nullptr; }
    int32_t GetOverviewAnalysisGeneration() const { return fGenerations->Overview.load(); }
    int32_t GetOverviewFullResultGeneration() const { return fOverviewFullResultGeneration; }
    const TAutomaticDuplicateSearch& GetAutomaticDuplicates() const { return fAutomaticDuplicates; }

    // ---- IScanSessionObserver ----
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnStopTreeAnalyses() override;
    void OnFoldersRefreshed() override;
    void OnTreeEntriesRemoved() override;
    void OnTreeEntriesChanged() override;
    void OnHousekeeping() override;
    void OnClosing() override;

    // ---- IOverviewRefreshObserver ----
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override;
    void OnBackgroundWorkEnded() override;

private:
    // Read by the workers' cancellation checks.
    struct TGenerations {
        std::atomic<int32_t> Overview{0};
        std::atomic<int32_t> Concurrent{0};
    };
    struct TCompletion;

    void BeginOverviewAnalysis(const TOverviewRefreshRequest& request);
    void BeginConcurrentComparisonAnalysis(TExistingRows existing);
    void DeliverProgress(int32_t generation, TOverviewProgressStage stage,
                         const std::shared_ptr<TScanOverviewResult>& result, TExistingRows existing);
    void CompleteOverviewAnalysis(const TCompletion& completion);
    void CompleteConcurrentComparison(const TCompletion& completion);
    // What waited for the tree goes on: retired scans, held folder changes.
    void TreeReleased();
    ITaskPtr CreateTask(TTaskProc proc);
    TAutomaticDuplicateSearchServices DuplicateSearchServices();
    // For the notices: a failed start is logged, the other observers go on.
    void RefreshLogged(const TOverviewRefreshRequest& request);
    // The tree changed: its total shows at once, the whole overview follows at its pace.
    void FollowTreeChange();
    uint64_t Now() const { return fClock ? fClock() : 0; }
    bool IsStale(int32_t generation) const;
    // The running calculations are let go (a new scan replaces their tree).
    void LetGoOfCancelledCalculations();
    // A calculation let go ended: what waited for the tree or the reference goes on.
    void LetGoCalculationEnded(bool comparison, int32_t generation);
    bool IsLetGoCalculationOnShownTree() const;

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TOverviewRefreshServices fServices;
    IOverviewPresenter* fPresenter = nullptr;
    std::shared_ptr<TOverviewRefreshController*> fSelf;
    std::shared_ptr<TGenerations> fGenerations = std::make_shared<TGenerations>();

    ITaskPtr fOverviewAnalysisTask;
    // The generations the running tasks were started in: a completion of another is of a task let go.
    int32_t fOverviewAnalysisGeneration = -1;
    int32_t fConcurrentComparisonGeneration = -1;
    // Cancelled calculations of a tree being replaced, let go: each ends on its own with the tree
    // it holds, and keeps the reference (and the tree, while it is still shown) in use until then.
    struct TLetGoCalculation {
        ITaskPtr Task;
        bool ReadsReference = false;
        TScanTreeHoldsPtr Tree;
        // Its completion names it: the comparison's generation, or the calculation's.
        bool Comparison = false;
        int32_t Generation = 0;
    };
    std::vector<TLetGoCalculation> fLetGoCalculations;
    TOverviewRefreshScope fOverviewAnalysisScope = TOverviewRefreshScope::Full;
    bool fOverviewAnalysisReadsReference = false;
    ITaskPtr fConcurrentComparisonTask;
    TOverviewComparisonCoordinator fOverviewComparisonCoordinator;
    TPendingOverviewRefresh fPending;
    int32_t fOverviewFullResultGeneration = -1;
    bool fManualOverviewRefreshActive = false;
    // A discovery of the drive was seen running at a housekeeping step.
    bool fDiscoveriesSeenRunning = false;
    // The changes of the tree the overview has not followed yet.
    TOverviewFollowPace fPace;
    std::function<uint64_t()> fClock;
    int32_t fFullCalculationCount = 0;
    std::vector<TOverviewEntry> fOverviewNonWindowsCleanup;
    std::vector<std::string> fOverviewNonWindowsCleanupExcludedPaths;
    // Started with every full calculation; it ends before the controller's work above.
    TAutomaticDuplicateSearch fAutomaticDuplicates;
};

} // namespace bh
