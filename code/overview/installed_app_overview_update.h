#pragma once
// The LARGE INSTALLED APPS rows measured on a task of their own, apart from
// the overview's calculation. At most one task runs; it reads the scan tree
// under a lease the session counts, so a rescan or a folder refresh cancels
// it and waits for it. A request while one runs makes it stale and runs again
// once its result arrived; the measured rows are kept for the discovery they
// belong to until the scan model changes. UI thread only.

#include "apps/installed_app_types.h"
#include "overview/overview_calculation.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "ui/overview_refresh_requests.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// What the discovery found, as the measurement takes it.
struct TInstalledAppOverviewInputs {
    std::vector<TInstalledAppInfo> Apps{};
    std::string Error{};
    int32_t DiscoveryGeneration = 0;
};

struct TInstalledAppOverviewServices {
    // The current discovery's applications and error.
    std::function<TInstalledAppOverviewInputs()> Inputs{};
    // The pane takes the section (its rows or its error); empty: there is no
    // pane and nothing is measured.
    std::function<void(const TScanOverviewResult&)> Apply{};
    // The calculation on the worker thread; empty: CalculateOverview.
    std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)> Calculate{};
};

class TInstalledAppOverviewUpdate {
public:
    TInstalledAppOverviewUpdate(TScanSession& session, TOverviewRefreshRequests& overviewRefreshes,
                                TInstalledAppOverviewServices services = {});
    // Cancels the task and waits for it: it reads the tree.
    ~TInstalledAppOverviewUpdate();
    TInstalledAppOverviewUpdate(const TInstalledAppOverviewUpdate&) = delete;
    TInstalledAppOverviewUpdate& operator=(const TInstalledAppOverviewUpdate&) = delete;

    void SetServices(TInstalledAppOverviewServices services) { fServices = std::move(services); }

    // Shows the applications as rows: the kept measurement of the current
    // discovery, else a new one (or, while one runs, once it has ended).
    void BeginInstalledAppOverviewUpdate();
    // The running measurement goes stale; a pending one is dropped.
    void CancelInstalledAppOverviewUpdate();
    // The scan model changed: nothing measured before is shown again.
    void InvalidateInstalledAppOverviewMeasurements();
    // The section shows Message as its error.
    void ShowInstalledAppsError(const std::string& message);
    // Cancels the measurement with its lease; its task ends on its own.
    void Stop();

    bool IsRunning() const { return fTask != nullptr; }
    bool IsPending() const { return fPending; }
    // The discovery generation whose rows are kept; -1 when none.
    int32_t GetAppliedDiscoveryGeneration() const { return fAppliedDiscoveryGeneration; }

private:
    struct TCompletion;
    void Complete(const TCompletion& completion);
    TInstalledAppOverviewInputs Inputs() const;

    TScanSession& fSession;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TInstalledAppOverviewServices fServices;
    std::shared_ptr<TInstalledAppOverviewUpdate*> fSelf;
    // Read by the worker's cancellation check, moved on by the lease's cancellation too.
    std::shared_ptr<std::atomic<int32_t>> fGeneration = std::make_shared<std::atomic<int32_t>>(0);
    ITaskPtr fTask;
    ITreeReaderLeasePtr fLease;
    bool fPending = false;

    int32_t fAppliedDiscoveryGeneration = -1;
    std::vector<TOverviewEntry> fEntries;
    std::string fError;
    std::string fMeasurementDetail;
};

} // namespace bh
