/*
 * Measures the installed apps against the current scan on a pool thread and shows the result
 * through fServices.Apply. Begin either reuses the last result, marks a running measurement as
 * outdated, or starts a worker that holds a lease on the scan tree. The worker touches no member
 * of this class; it queues its outcome to the UI thread, where Complete checks it, caches it and
 * starts again if asked meanwhile. The shared counter fGeneration ties this together: raising it
 * cancels the running calculation and makes its outcome stale.
 */
#include "overview/installed_app_overview_update.h"

#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/thread_id.h"
#include "session/closing_flag.h"

#include <fmt/format.h>
#include <utility>

namespace bh {

namespace {

constexpr const char* kCategory = "InstalledApps";

// The lease ends on the UI thread after the completion, also when nobody is
// left to take the result.
struct TLeaseEnd {
    ITreeReaderLeasePtr Lease;
    ~TLeaseEnd() {
        if (Lease)
            Lease->Complete();
    }
};

} // namespace

// What the worker hands back; the queued call owns it.
struct TInstalledAppOverviewUpdate::TCompletion {
    // The four generations are noted at the start; Complete shows the outcome only if none of them
    // has changed since.
    int32_t Generation = 0;
    int32_t DiscoveryGeneration = 0;
    int32_t ScanGeneration = 0;
    int32_t PresentationGeneration = 0;
    std::shared_ptr<TScanOverviewResult> Result{};
    std::string ErrorMessage{};
};

TInstalledAppOverviewUpdate::TInstalledAppOverviewUpdate(TScanSession& session,
                                                         TOverviewRefreshRequests& overviewRefreshes,
                                                         TInstalledAppOverviewServices services)
    : fSession(session), fOverviewRefreshes(overviewRefreshes), fServices(std::move(services)),
      fSelf(std::make_shared<TInstalledAppOverviewUpdate*>(this)) {}

// Dropping fSelf first makes a completion still in the queue skip this object. The raised
// generation and the cancelled lease then tell the worker to end, which keeps the wait short. What
// the task raised is only logged, since a destructor must not throw.
TInstalledAppOverviewUpdate::~TInstalledAppOverviewUpdate() {
    fSelf.reset();
    ++*fGeneration;
    if (fLease)
        fLease->Cancel();
    if (fTask)
        try {
            fTask->Wait(INFINITE);
        } catch (...) {
            LogDiagnostic(kCategory,
                          "The measurement task ended with: " + DescribeException(std::current_exception()));
        }
}

TInstalledAppOverviewInputs TInstalledAppOverviewUpdate::Inputs() const {
    return fServices.Inputs ? fServices.Inputs() : TInstalledAppOverviewInputs{};
}

void TInstalledAppOverviewUpdate::BeginInstalledAppOverviewUpdate() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSession.CanFollowUpShownScan() || !fServices.Apply)
        return;
    TInstalledAppOverviewInputs inputs = Inputs();
    // A negative value means nothing is cached. An error is cached like a result, so it too is
    // shown again for the same discovery without a new measurement.
    if (fAppliedDiscoveryGeneration >= 0 && fAppliedDiscoveryGeneration == inputs.DiscoveryGeneration) {
        LogDiagnostic(kCategory, fmt::format("Reusing measured overview result for discovery generation {}.",
                                             inputs.DiscoveryGeneration));
        TScanOverviewResult cached;
        cached.InstalledApps = fEntries;
        cached.InstalledAppsError = fError;
        cached.InstalledAppsMeasurementDetail = fMeasurementDetail;
        cached.QueuedAt = GetTickCount();
        fServices.Apply(cached);
        return;
    }
    if (fTask) {
        // One measurement runs at a time. If generation 4 is running, raising the counter to 5
        // cancels it, and Complete then drops its outcome and begins again because of fPending.
        ++*fGeneration;
        fPending = true;
        return;
    }
    fPending = false;
    const int32_t generation = ++*fGeneration;
    if (inputs.Apps.empty()) {
        // Nothing to measure, nothing of the tree to read: the section says what the discovery said.
        TScanOverviewResult result;
        result.InstalledAppsError = inputs.Error;
        result.QueuedAt = GetTickCount();
        fServices.Apply(result);
        fEntries.clear();
        fError = inputs.Error;
        fMeasurementDetail.clear();
        fAppliedDiscoveryGeneration = inputs.DiscoveryGeneration;
        return;
    }
    const int32_t scanGeneration = fSession.GetGeneration();
    // Not blocking: other analyses may read beside it, but a rescan or a
    // folder refresh cancels it, and a folder refresh starts once the completion let go.
    ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(
        scan, scanGeneration, {.HoldsAnalysesBack = false, .AllowAfterPublish = true});
    if (!lease) {
        LogDiagnostic(kCategory, "Installed-app measurement not started: the scan tree is not available.");
        return;
    }
    // The worker shares ownership of the counter, so it can go on reading it without touching this
    // object.
    std::shared_ptr<std::atomic<int32_t>> generations = fGeneration;
    TOverviewCalculationRequest request{.CurrentScan = scan,
                                        .InstalledApps = std::move(inputs.Apps),
                                        .InstalledAppsError = std::move(inputs.Error),
                                        .Mode = TOverviewCalculationMode::InstalledAppsOnly};
    // Polled during the calculation: it ends when the window closes, a newer generation exists or
    // the lease is cancelled.
    request.IsCancelled = [generations, generation, lease] {
        return IsMainWindowClosing() || generations->load() != generation || lease->IsCancelled();
    };
    TCompletion completion{.Generation = generation,
                           .DiscoveryGeneration = inputs.DiscoveryGeneration,
                           .ScanGeneration = scanGeneration,
                           .PresentationGeneration = fSession.GetPresentationGeneration()};
    const uint32_t queuedAt = GetTickCount();
    std::weak_ptr<TInstalledAppOverviewUpdate*> self = fSelf;
    auto worker = [self, lease, queuedAt, request = std::move(request), completion = std::move(completion),
                   calculate = fServices.Calculate]() mutable {
        // Whatever happens below, the lease is let go on the UI thread.
        auto end = std::make_shared<TLeaseEnd>();
        end->Lease = lease;
        const uint32_t started = GetTickCount();
        LogDiagnostic(kCategory,
                      fmt::format("Overview measurement producer started after {} ms on thread {}.",
                                  started - queuedAt, GetCurrentThreadId()));
        try {
            completion.Result = calculate ? calculate(request) : CalculateOverview(request);
        } catch (...) {
            // Complete looks at the result first; only without one does it come to the error
            // message.
            completion.Result.reset();
            completion.ErrorMessage = DescribeException(std::current_exception());
        }
        // The tree may go now; the lease ends with the completion.
        lease->LetGoOfTree();
        if (completion.Result)
            completion.Result->QueuedAt = GetTickCount();
        LogDiagnostic(kCategory, fmt::format("Overview measurement producer finished in {} ms on thread {}.",
                                             GetTickCount() - started, GetCurrentThreadId()));
        GetUiThread()->Queue([self, end = std::move(end), completion = std::move(completion)]() mutable {
            // The lock keeps only the shared pointer cell alive, not the owner itself. The call is
            // sound because the owner is destroyed on this same UI thread and so cannot go away
            // halfway through.
            if (auto owner = self.lock())
                (**owner).Complete(completion);
            // Let go before this call returns: who waited for the readers goes on at once.
            end.reset();
        });
    };
    try {
        // Cancelling the lease raises the generation too, so an outcome that is already queued is
        // dropped as stale.
        lease->SetCancellation([generations] { ++*generations; });
        ITaskPtr task = TThreadPool::Default().CreateTask(std::move(worker));
        fTask = task;
        fLease = lease;
        task->Start();
    } catch (...) {
        // The worker did not start, so no completion will come to clear these or to end the lease.
        // A leftover fTask would make each later Begin wait for a Complete that never runs.
        fTask = nullptr;
        fLease = nullptr;
        lease->Complete();
        const std::string message = DescribeException(std::current_exception());
        LogDiagnostic(kCategory, "Could not start independent installed-app presentation: " + message);
        ShowInstalledAppsError(message);
    }
}

void TInstalledAppOverviewUpdate::Complete(const TCompletion& completion) {
    // The inputs are asked for again here, so apps discovered anew during the measurement make
    // this outcome stale.
    const bool current = !fSession.IsClosing() && fServices.Apply &&
                         completion.Generation == fGeneration->load() &&
                         completion.DiscoveryGeneration == Inputs().DiscoveryGeneration &&
                         completion.ScanGeneration == fSession.GetGeneration() &&
                         completion.PresentationGeneration == fSession.GetPresentationGeneration();
    if (current) {
        if (const TScanOverviewResult* result = completion.Result.get()) {
            fServices.Apply(*result);
            fEntries = result->InstalledApps;
            fError = result->InstalledAppsError;
            fMeasurementDetail = result->InstalledAppsMeasurementDetail;
            fAppliedDiscoveryGeneration = completion.DiscoveryGeneration;
        } else if (!completion.ErrorMessage.empty()) {
            LogDiagnostic(kCategory, "Could not display installed applications independently: " +
                                         completion.ErrorMessage);
            ShowInstalledAppsError(completion.ErrorMessage);
            // The error replaces the cached entries and is kept for this discovery generation, so
            // Begin repeats it until a new discovery or an invalidation.
            fEntries.clear();
            fError = completion.ErrorMessage;
            fMeasurementDetail.clear();
            fAppliedDiscoveryGeneration = completion.DiscoveryGeneration;
        }
    }
    // Cleared before the restart below; otherwise Begin would take the finished task for a running
    // one and only set fPending again.
    fTask = nullptr;
    fLease = nullptr;
    const bool again = std::exchange(fPending, false) && !fSession.IsClosing();
    if (again)
        BeginInstalledAppOverviewUpdate();
    // The overview's refresh indicator looks again.
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
}

// Shows the error without caching it. After a failed start the next Begin therefore tries again,
// while Complete stores the error itself.
void TInstalledAppOverviewUpdate::ShowInstalledAppsError(const std::string& message) {
    if (!fSession.AcceptsResults() || !fServices.Apply)
        return;
    TScanOverviewResult result;
    result.InstalledAppsError = message;
    result.QueuedAt = GetTickCount();
    fServices.Apply(result);
}

// Does not wait: a running task stays in fTask until its completion arrives, which is then stale
// and shows nothing.
void TInstalledAppOverviewUpdate::CancelInstalledAppOverviewUpdate() {
    ++*fGeneration;
    fPending = false;
}

// The generation is raised first, so a measurement of the old model that is still running cannot
// fill the cache again once it is cleared.
void TInstalledAppOverviewUpdate::InvalidateInstalledAppOverviewMeasurements() {
    CancelInstalledAppOverviewUpdate();
    fAppliedDiscoveryGeneration = -1;
    fEntries.clear();
    fError.clear();
    fMeasurementDetail.clear();
    LogDiagnostic(kCategory, "Invalidated cached measurements after the scan model changed.");
}

void TInstalledAppOverviewUpdate::Stop() {
    // The task keeps the tree by its lease and ends at its next check; its
    // completion lets the lease go, and a start asked for meanwhile runs then.
    CancelInstalledAppOverviewUpdate();
    // Set from the start of a measurement until Complete, so null means there is none to cancel.
    if (fLease)
        fLease->Cancel();
}

} // namespace bh
