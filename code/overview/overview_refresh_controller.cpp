/*
 * Schedules the overview's calculations on worker tasks and brings their results to the presenter.
 * A request comes in through RefreshOverviewPane, which starts it, merges it or records it in
 * fPending; BeginOverviewAnalysis runs it on a task that holds the tree, and a call queued to the
 * UI thread ends it in CompleteOverviewAnalysis. A full refresh with a reference scan has its
 * comparison calculated by a second task beside it. Cancelling raises the counters in
 * fGenerations: workers see that at their next check, and completions with an old number are not
 * shown. OnHousekeeping picks up what waits.
 */
#include "overview/overview_refresh_controller.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/log_text.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/thread_id.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"

#include <algorithm>
#include <cassert>
#include <fmt/format.h>
#include <utility>

namespace bh {

namespace {

constexpr const char* kCategory = "ScanOverview";

// Full leaves the switch by break, so the last return serves it and any value outside the
// enumeration.
TOverviewCalculationMode ModeOf(TOverviewRefreshScope scope) {
    switch (scope) {
    case TOverviewRefreshScope::ComparisonOnly:
        return TOverviewCalculationMode::ComparisonOnly;
    case TOverviewRefreshScope::DiscoveryOnly:
        return TOverviewCalculationMode::DiscoveryOnly;
    case TOverviewRefreshScope::Full:
        break;
    }
    return TOverviewCalculationMode::Full;
}

// Translates the notice's scope and presentation into the controller's own request; anything that
// is neither comparison-only nor discovery-only becomes a full refresh.
TOverviewRefreshRequest RequestOf(const TOverviewRefresh& refresh) {
    TOverviewRefreshRequest request;
    request.Scope = refresh.Scope == TOverviewScope::osComparisonOnly  ? TOverviewRefreshScope::ComparisonOnly
                    : refresh.Scope == TOverviewScope::osDiscoveryOnly ? TOverviewRefreshScope::DiscoveryOnly
                                                                       : TOverviewRefreshScope::Full;
    request.Existing = refresh.Presentation == TOverviewPresentation::opPreserve ? TExistingRows::Preserve
                                                                                 : TExistingRows::Replace;
    return request;
}

} // namespace

// What a worker hands back; the queued call owns it.
struct TOverviewRefreshController::TCompletion {
    // The value of the Overview counter when the calculation began; IsStale compares it with the
    // present one.
    int32_t Generation = 0;
    // Set for the concurrent comparison only; an overview completion leaves it at 0.
    int32_t ComparisonGeneration = 0;
    // Null together with an empty ErrorMessage means the calculation ended without an outcome,
    // which the completions pass on as CancelOverviewRefresh.
    std::shared_ptr<TScanOverviewResult> Result{};
    std::string ErrorMessage{};
    TOverviewRefreshRequest Request{};
};

TOverviewRefreshController::TOverviewRefreshController(TScanSession& session, IShell& shell,
                                                       TOverviewRefreshRequests& overviewRefreshes,
                                                       TOverviewRefreshServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes), fServices(std::move(services)),
      fSelf(std::make_shared<TOverviewRefreshController*>(this)), fClock([] { return GetTickCount64(); }),
      fAutomaticDuplicates(session, shell, DuplicateSearchServices()) {
    // The callbacks hold the controller weakly through fSelf: once the destructor has reset it,
    // lock gives null and they answer that nothing runs.
    std::weak_ptr<TOverviewRefreshController*> self = fSelf;
    fSession.AddRunningWork({.Name = "OverviewAnalysis",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     return controller && (**controller).IsOverviewAnalysisBusy();
                                 },
                             .Holds = TWorkHold::whTree | TWorkHold::whReference | TWorkHold::whOverview |
                                      TWorkHold::whManualRefresh});
    // The comparison reference is freed at the close whoever reads it: the
    // close waits for a calculation that reads it (and cancels it, OnHousekeeping).
    fSession.AddRunningWork({.Name = "OverviewComparison",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     return controller && (**controller).IsReadingReference();
                                 },
                             .Holds = TWorkHold::whWindowClose});
    // The controller's end waits for its tasks, which read the tree and the reference.
    fSession.AddRunningWork({.Name = "OverviewTasks",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     return controller &&
                                            (IsTaskRunning((**controller).fOverviewAnalysisTask) ||
                                             IsTaskRunning((**controller).fConcurrentComparisonTask) ||
                                             std::any_of((**controller).fLetGoCalculations.begin(),
                                                         (**controller).fLetGoCalculations.end(),
                                                         [](const TLetGoCalculation& letGo) {
                                                             return IsTaskRunning(letGo.Task);
                                                         }));
                                 },
                             .Holds = TWorkHold::whWindowEnd});
    // A calculation let go still reads the shown tree (a stop that did not replace it).
    fSession.AddRunningWork({.Name = "OverviewLetGo",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     return controller && (**controller).IsLetGoCalculationOnShownTree();
                                 },
                             .Holds = TWorkHold::whTree | TWorkHold::whTreeReaders});
    // A request that only waits keeps the manual refresh indicator on, so it does not go out
    // between recording the request and running it.
    fSession.AddRunningWork({.Name = "OverviewRefreshPending",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     return controller && (**controller).fPending.IsPending();
                                 },
                             .Holds = TWorkHold::whManualRefresh});
}

TOverviewRefreshController::~TOverviewRefreshController() {
    // First of all, so that completions already queued to the UI thread, and the running-work
    // checks, no longer reach this object.
    fSelf.reset();
    // Both counters move so that the tasks find themselves cancelled and the waits below are
    // short.
    ++fGenerations->Overview;
    ++fGenerations->Concurrent;
    // The workers read the scan tree, which may go after this.
    std::vector<ITaskPtr> tasks{fOverviewAnalysisTask, fConcurrentComparisonTask};
    for (const TLetGoCalculation& letGo : fLetGoCalculations)
        tasks.push_back(letGo.Task);
    // Covers the running tasks and those let go. An exception from a wait is logged and swallowed,
    // because a destructor must not let it out and the remaining tasks still have to be waited
    // for.
    for (const ITaskPtr& task : tasks)
        if (task)
            try {
                task->Wait(INFINITE);
            } catch (...) {
                LogDiagnostic(kCategory,
                              "An overview task ended with: " + DescribeException(std::current_exception()));
            }
}

void TOverviewRefreshController::SetPresenter(IOverviewPresenter* presenter) {
    // Without a presenter RefreshOverviewPane does nothing and finished results count as stale.
    fPresenter = presenter;
    fAutomaticDuplicates.SetPresenter(presenter);
}

void TOverviewRefreshController::SetServices(TOverviewRefreshServices services) {
    fServices = std::move(services);
    // The duplicate search was given copies of the callbacks, so they have to be handed over again
    // when the services change.
    fAutomaticDuplicates.SetServices(DuplicateSearchServices());
}

TAutomaticDuplicateSearchServices TOverviewRefreshController::DuplicateSearchServices() {
    // The constructor calls this while it initialises fAutomaticDuplicates, so fServices has to be
    // declared, and thereby constructed, before that member.
    return {.Calculate = fServices.CalculateDuplicates,
            .OnKeptChanged = fServices.AutomaticDuplicatesKept,
            .OnEnded = [this] {
                // A refresh that waited for the tree runs once the search let it go.
                if (fPending.IsPending() && fSession.CanRunWaitingOverviewRefresh() &&
                    !IsOverviewAnalysisBusy())
                    RefreshLogged(*fPending.Take());
                // If the refresh above started work, that work holds the indicator and this call
                // changes nothing.
                CompleteManualOverviewRefresh();
            }};
}

ITaskPtr TOverviewRefreshController::CreateTask(TTaskProc proc) {
    // The task is created but not started; the callers call Start themselves. A service given for
    // this takes the place of the shared pool.
    return fServices.CreateTask ? fServices.CreateTask(std::move(proc))
                                : TThreadPool::Default().CreateTask(std::move(proc));
}

bool TOverviewRefreshController::IsStale(int32_t generation) const {
    // Besides an old generation, a session that takes no results or a missing presenter makes a
    // result stale. Callers rely on the last part: after a false answer they use fPresenter
    // without a check.
    return !fSession.AcceptsResults() || generation != fGenerations->Overview.load() || !fPresenter;
}

// ---- Scheduling ------------------------------------------------------------------------

void TOverviewRefreshController::RefreshOverviewPane(TOverviewRefreshRequest request) {
    // From here to the end a request has one of four fates: it is dropped, recorded in fPending,
    // run as a concurrent comparison, or started as the overview task.
    if (!fPresenter)
        return;
    if (fServices.UpdateRateLink)
        fServices.UpdateRateLink();
    // A waiting request is taken out and merged into this one, so one calculation serves both.
    // Wherever the merged request cannot start yet, it goes back into fPending.
    if (std::optional<TOverviewRefreshRequest> pending = fPending.Take())
        request = MergeOverviewRequests(request, *pending);
    // Tree results are still on their way; OnHousekeeping takes the recorded request up when the
    // session allows it.
    if (fSession.AreScanResultsPending()) {
        fPending.Record(request);
        return;
    }
    // Full results are remembered by presentation generation, so a result for an earlier
    // presentation does not count for the one shown now.
    const int32_t presentation = fSession.GetPresentationGeneration();
    const bool fullTaskRuns = fOverviewAnalysisTask && fOverviewAnalysisScope == TOverviewRefreshScope::Full;
    // A comparison has nothing to sit beside before the scan's first full result.
    if (request.Scope == TOverviewRefreshScope::ComparisonOnly &&
        fOverviewFullResultGeneration != presentation && !fullTaskRuns)
        request = {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Replace};
    // The rows are about to be replaced, so the last full result no longer stands; -1 marks that
    // there is none. A comparison-only request that comes before the next one is turned into a
    // full refresh, unless a full task is already running.
    if (request.Scope == TOverviewRefreshScope::Full && request.Existing == TExistingRows::Replace)
        fOverviewFullResultGeneration = -1;

    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (scan && fServices.RefreshComparisonChoices)
        fServices.RefreshComparisonChoices(false);
    // Called even for a null scan, since that is how the presenter learns to go back to the empty
    // overview.
    fPresenter->BeginOverviewRefresh(scan, presentation, request.Existing, request.Scope);

    if (!scan) {
        // Requests recorded for a tree make no sense without one.
        fPending.Clear();
        return;
    }
    // While a comparison loads, a comparison-only request waits in any case, a full one only if a
    // reference is set already. A discovery-only request does not wait for it.
    const bool referenceSet = fServices.ReferenceScan && fServices.ReferenceScan();
    if (request.Scope != TOverviewRefreshScope::DiscoveryOnly && fServices.IsComparisonLoading &&
        fServices.IsComparisonLoading() &&
        (request.Scope == TOverviewRefreshScope::ComparisonOnly || referenceSet)) {
        fPending.Record(request);
        return;
    }
    // A running full calculation is not disturbed: the comparison starts beside it. If a
    // comparison already runs there, the request waits for it to end.
    if (request.Scope == TOverviewRefreshScope::ComparisonOnly && fullTaskRuns) {
        if (!fConcurrentComparisonTask)
            BeginConcurrentComparisonAnalysis(request.Existing);
        else
            fPending.Record(request);
        return;
    }
    // One overview task at a time. What cannot start now is recorded, and the completion of the
    // running work takes it up.
    if (IsOverviewAnalysisBusy()) {
        // Busy without an overview task means that other work counts as busy; it is then treated
        // as having full scope.
        const TOverviewRefreshScope running =
            fOverviewAnalysisTask ? fOverviewAnalysisScope : TOverviewRefreshScope::Full;
        // When the new request covers what is running, that result would be replaced at once.
        // Raising the counter makes the worker stop at its next check, and the waiting request
        // runs sooner.
        if (CoversOverviewScope(request.Scope, running))
            ++fGenerations->Overview;
        fPending.Record(request);
        return;
    }
    // The counters are raised and the coordinator reset before the start, because
    // BeginOverviewAnalysis reads the new number and may launch a comparison that registers with
    // the coordinator.
    ++fGenerations->Overview;
    ++fGenerations->Concurrent;
    fOverviewComparisonCoordinator.Reset();
    BeginOverviewAnalysis(request);
}

void TOverviewRefreshController::OverviewRefreshRequested() {
    if (!fSession.CanStartOverviewRefresh())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Switched on before the notice goes out, so the indicator is already showing when the first
    // work starts.
    SetManualOverviewRefreshActive(true);
    // Its destructor runs on each way out, exceptions included. It switches the indicator off
    // again if the notice started nothing that holds it.
    struct TEnd {
        TOverviewRefreshController& Owner;
        ~TEnd() { Owner.CompleteManualOverviewRefresh(); }
    } end{*this};
    if (fServices.RefreshComparisonChoices)
        fServices.RefreshComparisonChoices(true);
    // Everyone the refresh concerns hears it: the drive's discoveries run again too.
    fOverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osFull,
         .Presentation = TOverviewPresentation::opPreserve,
         .RediscoverDrive = scan->GetTarget().IsFixedDriveRoot() && !fSession.GetViewFileFilter()});
    fShell.UpdateCommandStates();
}

void TOverviewRefreshController::SetManualOverviewRefreshActive(bool active) {
    fManualOverviewRefreshActive = active;
    if (fPresenter)
        fPresenter->SetRefreshingOverview(active);
}

void TOverviewRefreshController::CompleteManualOverviewRefresh() {
    // Every kind of work a refresh starts registers itself as holding the indicator.
    if (!fManualOverviewRefreshActive || fSession.IsWorkRunning(TWorkHold::whManualRefresh))
        return;
    // Reached only when the indicator is on and no registered work holds it. Calling this method
    // once too often is harmless, so each place where work ends calls it.
    SetManualOverviewRefreshActive(false);
}

void TOverviewRefreshController::CancelOverviewAnalysis() {
    // Does not wait for anything. The tasks stay in their fields until their completions arrive,
    // which then find the generation changed and show nothing.
    ++fGenerations->Overview;
    ++fGenerations->Concurrent;
    fAutomaticDuplicates.Cancel();
    fOverviewComparisonCoordinator.Reset();
    SetManualOverviewRefreshActive(false);
    if (fPresenter)
        fPresenter->CancelOverviewRefresh();
    // Waiting requests and counted tree changes belong to what was cancelled; left in place, they
    // would start a new calculation at the next housekeeping step.
    fPending.Clear();
    fPace.DropChanges();
}

void TOverviewRefreshController::ResetDriveDiscoveryState(const std::string& path) {
    LogDiagnostic(kCategory, "Resetting drive discovery state for " + Quoted(path) + ".");
    // A discovery-only refresh starts from these kept results, so those of an earlier tree must
    // not remain.
    fOverviewNonWindowsCleanup.clear();
    fOverviewNonWindowsCleanupExcludedPaths.clear();
}

bool TOverviewRefreshController::IsReadingReference() const {
    // A concurrent comparison reads the reference whenever it exists, the overview task only if it
    // was given one. A calculation let go counts until its task has ended.
    return fConcurrentComparisonTask || (fOverviewAnalysisTask && fOverviewAnalysisReadsReference) ||
           std::any_of(fLetGoCalculations.begin(), fLetGoCalculations.end(),
                       [](const TLetGoCalculation& letGo) {
                           return letGo.ReadsReference && IsTaskRunning(letGo.Task);
                       });
}

bool TOverviewRefreshController::IsLetGoCalculationOnShownTree() const {
    // Identity of the holds object tells whether the calculation began on the tree shown now. With
    // no tree shown the answer is false.
    const TScanTreeHoldsPtr shown = fSession.GetState().GetCurrentHolds();
    return shown && std::any_of(fLetGoCalculations.begin(), fLetGoCalculations.end(),
                                [&shown](const TLetGoCalculation& letGo) {
                                    return letGo.Tree == shown && IsTaskRunning(letGo.Task);
                                });
}

// Moves the running tasks out of their fields, so that new ones can start at once. Their
// completions then no longer match the fields and end in LetGoCalculationEnded. The list keeps the
// tasks so that the destructor can still wait for them.
void TOverviewRefreshController::LetGoOfCancelledCalculations() {
    // Read before the session puts another tree in place; it records which tree these calculations
    // work on.
    const TScanTreeHoldsPtr shown = fSession.GetState().GetCurrentHolds();
    if (fOverviewAnalysisTask)
        fLetGoCalculations.push_back({.Task = std::exchange(fOverviewAnalysisTask, nullptr),
                                      .ReadsReference = fOverviewAnalysisReadsReference,
                                      .Tree = shown,
                                      .Generation = fOverviewAnalysisGeneration});
    // The entry carries the number of the Concurrent counter, not of the Overview one, which is
    // why it is marked as a comparison.
    if (fConcurrentComparisonTask)
        fLetGoCalculations.push_back({.Task = std::exchange(fConcurrentComparisonTask, nullptr),
                                      .ReadsReference = true,
                                      .Tree = shown,
                                      .Comparison = true,
                                      .Generation = fConcurrentComparisonGeneration});
    // Back to the values that stand for no task running.
    fOverviewAnalysisScope = TOverviewRefreshScope::Full;
    fOverviewAnalysisReadsReference = false;
}

void TOverviewRefreshController::LetGoCalculationEnded(bool comparison, int32_t generation) {
    // Told from the task's last step: its body may not have returned yet.
    std::erase_if(fLetGoCalculations, [&](const TLetGoCalculation& letGo) {
        // Both parts are needed: the two counters run independently, so an overview and a
        // comparison may bear the same number.
        return letGo.Comparison == comparison && letGo.Generation == generation;
    });
    // The worker gave up its tree handle before it queued this call, so what waited for the tree
    // can go on now.
    TreeReleased();
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

void TOverviewRefreshController::TreeReleased() {
    // While the session closes, nothing that waits for the tree is to be set going again.
    if (!fSession.IsClosing())
        fSession.NotifyTreeReleased(TTreeReader::trUnleased);
}

// ---- The overview task ----------------------------------------------------------------

void TOverviewRefreshController::BeginOverviewAnalysis(const TOverviewRefreshRequest& request) {
    // Starts one calculation of the requested scope. It returns without starting anything if the
    // session allows no follow-up work or the tree cannot be held. If launching fails, it shows
    // the error and throws on to the caller.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSession.CanFollowUpScan())
        return;
    // The calculation reads the tree: it keeps it until it ends.
    TScanTreeHandle tree = fSession.TryHoldTree(scan, fSession.GetGeneration());
    if (!tree)
        return;
    // The caller has already raised the counter; this copy is what the worker and its completion
    // are measured against.
    const int32_t generation = fGenerations->Overview.load();
    const TSavedScan* reference = fServices.ReferenceScan ? fServices.ReferenceScan() : nullptr;
    // A full refresh leaves the comparison to a task of its own beside it.
    const bool concurrent = request.Scope == TOverviewRefreshScope::Full && reference;
    // With a concurrent comparison this calculation gets a null reference, so the reference is not
    // read by both tasks.
    TOverviewCalculationRequest calculation{.CurrentScan = scan,
                                            .ReferenceScan = concurrent ? nullptr : reference,
                                            .Mode = ModeOf(request.Scope)};
    // Taken on this thread before the launch, so the worker has its own lists and does not ask the
    // service.
    if (fServices.Discoveries) {
        TOverviewDiscoveryInputs inputs = fServices.Discoveries();
        calculation.InstalledApps = std::move(inputs.InstalledApps);
        calculation.InstalledAppsLoading = inputs.InstalledAppsLoading;
        calculation.InstalledAppsError = std::move(inputs.InstalledAppsError);
        calculation.WindowsCleanupItems = std::move(inputs.WindowsCleanupItems);
        calculation.WindowsCleanupLoading = inputs.WindowsCleanupLoading;
        calculation.WindowsCleanupError = std::move(inputs.WindowsCleanupError);
    }
    // What is known of the non-Windows clean-up depends on the scope: a discovery-only run starts
    // from the kept results, a full run discards them and finds them anew.
    switch (request.Scope) {
    case TOverviewRefreshScope::DiscoveryOnly:
        calculation.KnownNonWindowsCleanup = fOverviewNonWindowsCleanup;
        calculation.ComparisonExcludedPaths = fOverviewNonWindowsCleanupExcludedPaths;
        break;
    case TOverviewRefreshScope::Full:
        // Filled again by DeliverProgress at the clean-up stage, and once more when the full
        // result arrives.
        fOverviewNonWindowsCleanup.clear();
        fOverviewNonWindowsCleanupExcludedPaths.clear();
        // It reads the tree as the changes so far left it.
        fPace.Started(Now());
        break;
    case TOverviewRefreshScope::ComparisonOnly:
        // The presenter is asked here and not in the worker, since its calls belong to the UI
        // thread.
        if (fPresenter)
            calculation.ComparisonExcludedPaths = fPresenter->GetComparisonExcludedPaths();
        break;
    }
    // RefreshOverviewPane merged any waiting request into this one, so nothing is lost.
    fPending.Clear();
    fOverviewAnalysisScope = request.Scope;
    // False for a full refresh with a concurrent comparison, true for a comparison-only one with a
    // reference. IsReadingReference relies on it to tell whether the reference is in use.
    fOverviewAnalysisReadsReference = calculation.ReferenceScan != nullptr;
    const uint32_t queuedAt = GetTickCount();

    std::weak_ptr<TOverviewRefreshController*> self = fSelf;
    std::shared_ptr<TGenerations> generations = fGenerations;
    // Runs on the worker, so it captures only the shared counters and its own number, not the
    // controller.
    calculation.IsCancelled = [generations, generation] {
        return IsMainWindowClosing() || generations->Overview.load() != generation;
    };
    // The stage result is passed on by a shared pointer that the queued call keeps alive. If the
    // controller is gone by then, the call does nothing.
    calculation.OnProgress = [self, generation, request](TOverviewProgressStage stage,
                                                         TScanOverviewResultPtr result) {
        std::shared_ptr<TScanOverviewResult> shared = std::move(result);
        GetUiThread()->Queue([self, generation, stage, shared, request] {
            if (auto controller = self.lock())
                (**controller).DeliverProgress(generation, stage, shared, request.Existing);
        });
    };
    // The tree handle moves into the closure, so the tree stays held from here until the worker
    // resets it, or until the closure is destroyed if the task does not run.
    auto worker = [self, generation, request, queuedAt, calculation = std::move(calculation),
                   calculate = fServices.Calculate, tree = std::move(tree)]() mutable {
        LogDiagnostic(kCategory,
                      fmt::format("Overview worker started after {} ms on thread {}; comparison-only={}; "
                                  "discovery-only={}.",
                                  GetTickCount() - queuedAt, GetCurrentThreadId(),
                                  TrueFalse(request.Scope == TOverviewRefreshScope::ComparisonOnly),
                                  TrueFalse(request.Scope == TOverviewRefreshScope::DiscoveryOnly)));
        TCompletion completion{.Generation = generation, .Request = request};
        // Whatever the calculation raises still ends in the completion:
        // without it the task would never be let go.
        try {
            // Uses the calculation given by the services if there is one, else the real one.
            completion.Result = calculate ? calculate(calculation) : CalculateOverview(calculation);
        } catch (...) {
            completion.Result.reset();
            // Two texts from one exception: this one goes to the presenter, the fuller description
            // to the log.
            completion.ErrorMessage = WorkerErrorText(std::current_exception());
            LogDiagnostic(kCategory, DescribeException(std::current_exception()));
        }
        // Released before the completion is queued. The completion announces the tree as free, so
        // the handle must not be held any longer by then.
        tree.Reset();
        if (completion.Result)
            completion.Result->QueuedAt = GetTickCount();
        // The worker touches no member of the controller; the result is handed over on the UI
        // thread.
        GetUiThread()->Queue([self, completion = std::move(completion)] {
            if (auto controller = self.lock())
                (**controller).CompleteOverviewAnalysis(completion);
        });
    };
    try {
        ITaskPtr task = CreateTask(std::move(worker));
        task->Start();
        // Set only after Start, yet the completion cannot come before it: the completion runs on
        // the UI thread, which is busy here.
        fOverviewAnalysisTask = std::move(task);
        fOverviewAnalysisGeneration = generation;
        if (request.Scope == TOverviewRefreshScope::Full) {
            ++fFullCalculationCount;
            // The duplicate search belongs to full refreshes only and follows the same choice of
            // keeping or replacing rows.
            fAutomaticDuplicates.BeginAutomaticDuplicateAnalysis(request.Existing);
        }
        // The installed applications are measured by a task of their own.
        if (request.Scope == TOverviewRefreshScope::Full && fServices.BeginInstalledAppOverviewUpdate)
            fServices.BeginInstalledAppOverviewUpdate();
        // Last, since the comparison takes the generation of the full calculation that is now
        // running.
        if (concurrent)
            BeginConcurrentComparisonAnalysis(request.Existing);
    } catch (...) {
        // Any of the steps above may have thrown. The fields go back to the state without a task,
        // the presenter shows the error, and the rethrow reaches RefreshLogged where the call came
        // through it.
        const std::string message = WorkerErrorText(std::current_exception());
        fOverviewAnalysisTask = nullptr;
        fOverviewAnalysisScope = TOverviewRefreshScope::Full;
        fOverviewAnalysisReadsReference = false;
        fPending.Clear();
        if (fPresenter)
            fPresenter->SetOverviewRefreshError(message, request.Existing, request.Scope);
        CompleteManualOverviewRefresh();
        throw;
    }
}

void TOverviewRefreshController::DeliverProgress(int32_t generation, TOverviewProgressStage stage,
                                                 const std::shared_ptr<TScanOverviewResult>& result,
                                                 TExistingRows existing) {
    // A stage queued before a cancel arrives after it; its rows must not appear.
    if (IsStale(generation) || !result)
        return;
    // Kept already at this stage, before the calculation ends, for a later discovery-only refresh.
    if (stage == opsCleanup) {
        fOverviewNonWindowsCleanup = result->NonWindowsCleanup;
        fOverviewNonWindowsCleanupExcludedPaths = result->NonWindowsCleanupExcludedPaths;
    }
    // The coordinator answers for this generation whether the full result must leave the
    // comparison rows alone, because a concurrent comparison supplies them.
    if (stage == opsFolderAndFileAnalysis &&
        fOverviewComparisonCoordinator.SuppressFullPresentation(generation))
        result->SuppressComparisonPresentation = true;
    fPresenter->ApplyOverviewProgress(stage, result.get(), existing);
}

void TOverviewRefreshController::CompleteOverviewAnalysis(const TCompletion& completion) {
    // The task was let go, or another has taken its place. Its result is not shown and the fields,
    // which may describe a newer task, stay untouched.
    if (!fOverviewAnalysisTask || completion.Generation != fOverviewAnalysisGeneration) {
        LetGoCalculationEnded(false, completion.Generation);
        return;
    }
    const uint64_t start = GetTickCount64();
    const TOverviewRefreshRequest& request = completion.Request;
    // Staleness only skips the showing. Everything after this block runs for stale results too,
    // since the task has ended and others wait for that.
    if (!IsStale(completion.Generation)) {
        if (TScanOverviewResult* result = completion.Result.get()) {
            const bool full = !result->ComparisonOnly && !result->DiscoveryOnly;
            if (full) {
                fOverviewNonWindowsCleanup = result->NonWindowsCleanup;
                fOverviewNonWindowsCleanupExcludedPaths = result->NonWindowsCleanupExcludedPaths;
                // Asked again for the final result: the comparison may have been started after the
                // last stage was delivered.
                if (fOverviewComparisonCoordinator.SuppressFullPresentation(completion.Generation))
                    result->SuppressComparisonPresentation = true;
            }
            fPresenter->ApplyOverview(result);
            // From now on a comparison-only request for this presentation may run by itself.
            if (full)
                fOverviewFullResultGeneration = fSession.GetPresentationGeneration();
        } else if (!completion.ErrorMessage.empty()) {
            // The rows on show are still good without the new discoveries, so a failure here is
            // logged and not displayed.
            if (request.Scope == TOverviewRefreshScope::DiscoveryOnly) {
                LogDiagnostic(kCategory, "Discovery-only overview failed: " + completion.ErrorMessage);
            } else {
                fPresenter->SetOverviewRefreshError(completion.ErrorMessage, request.Existing, request.Scope);
                // A failed full calculation counts here as well; otherwise each later
                // comparison-only request would turn into another full one.
                if (request.Scope != TOverviewRefreshScope::ComparisonOnly)
                    fOverviewFullResultGeneration = fSession.GetPresentationGeneration();
            }
        } else {
            fPresenter->CancelOverviewRefresh();
        }
    }
    // Tells the pace that a full calculation is over, whether its result was shown or not.
    if (request.Scope == TOverviewRefreshScope::Full)
        fPace.Ended(Now());
    // Cleared before anyone is told. RefreshOverviewPane looks at this field, and with the ended
    // task still in it the waiting request would only be recorded again.
    fOverviewAnalysisTask = nullptr;
    fOverviewAnalysisScope = TOverviewRefreshScope::Full;
    fOverviewAnalysisReadsReference = false;
    const uint64_t resultDone = GetTickCount64();
    // Retired scans and the folder changes held back meanwhile.
    if (!fConcurrentComparisonTask)
        TreeReleased();
    const uint64_t replayDone = GetTickCount64();
    // Before the waiting request starts, so that observers hear of the end even when another
    // calculation follows at once.
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    if (fPending.IsPending() && fSession.CanRunWaitingOverviewRefresh())
        RefreshLogged(*fPending.Take());
    // A second notice, because taking the request out of fPending may have removed the last thing
    // that held the manual refresh indicator.
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    // The pane's buttons are no longer busy.
    fShell.UpdateCommandStates();
    const uint64_t end = GetTickCount64();
    LogDiagnostic(kCategory,
                  fmt::format("Overview completion callback finished in {} ms; result handling {} ms; "
                              "deferred changes {} ms; pending refresh {} ms",
                              end - start, resultDone - start, replayDone - resultDone, end - replayDone));
}

// ---- The concurrent comparison -----------------------------------------------------------

void TOverviewRefreshController::BeginConcurrentComparisonAnalysis(TExistingRows existing) {
    // Called for a full refresh that has a reference, and for a comparison-only request while a
    // full calculation runs. It does nothing without a reference or while another comparison is
    // running.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const TSavedScan* reference = fServices.ReferenceScan ? fServices.ReferenceScan() : nullptr;
    if (!fSession.CanFollowUpScan() || !reference || fConcurrentComparisonTask)
        return;
    TScanTreeHandle tree = fSession.TryHoldTree(scan, fSession.GetGeneration());
    if (!tree)
        return;
    // The Overview counter is read but not raised, so the full calculation beside this one goes
    // on. Only the Concurrent counter moves, and with it any earlier comparison becomes outdated.
    const int32_t generation = fGenerations->Overview.load();
    const int32_t comparisonGeneration = ++fGenerations->Concurrent;
    TOverviewCalculationRequest calculation{
        .CurrentScan = scan, .ReferenceScan = reference, .Mode = TOverviewCalculationMode::ComparisonOnly};
    if (fPresenter)
        calculation.ComparisonExcludedPaths = fPresenter->GetComparisonExcludedPaths();
    std::shared_ptr<TGenerations> generations = fGenerations;
    // Ends with either counter: a new overview generation outdates the comparison as much as a
    // newer comparison does.
    calculation.IsCancelled = [generations, generation, comparisonGeneration] {
        return IsMainWindowClosing() || generations->Overview.load() != generation ||
               generations->Concurrent.load() != comparisonGeneration;
    };
    // Registered before the task exists, so the coordinator knows of the comparison by the time a
    // result of the full calculation is delivered.
    fOverviewComparisonCoordinator.StartConcurrent(generation);
    const uint32_t queuedAt = GetTickCount();
    // A gate between launch and work: the worker waits at it until Accept or Abandon is called
    // below.
    auto launch = std::make_shared<TComparisonLoadLifetime>();
    std::weak_ptr<TOverviewRefreshController*> self = fSelf;
    const TOverviewRefreshRequest request{.Scope = TOverviewRefreshScope::ComparisonOnly,
                                          .Existing = existing};
    auto worker = [self, launch, generation, comparisonGeneration, request, queuedAt,
                   calculation = std::move(calculation), calculate = fServices.Calculate,
                   tree = std::move(tree)]() mutable {
        // The launch was given up. No completion is queued, since the catch block below has
        // already cleaned up.
        if (!launch->WaitForAcceptance())
            return;
        LogDiagnostic(kCategory, fmt::format("Concurrent comparison worker started after {} ms on thread {}.",
                                             GetTickCount() - queuedAt, GetCurrentThreadId()));
        TCompletion completion{
            .Generation = generation, .ComparisonGeneration = comparisonGeneration, .Request = request};
        try {
            completion.Result = calculate ? calculate(calculation) : CalculateOverview(calculation);
        } catch (...) {
            completion.Result.reset();
            completion.ErrorMessage = WorkerErrorText(std::current_exception());
            LogDiagnostic(kCategory, DescribeException(std::current_exception()));
        }
        // As in the overview worker, the tree is let go before the completion that announces it.
        tree.Reset();
        if (completion.Result)
            completion.Result->QueuedAt = GetTickCount();
        GetUiThread()->Queue([self, completion = std::move(completion)] {
            if (auto controller = self.lock())
                (**controller).CompleteConcurrentComparison(completion);
        });
    };
    // Field and number are set before Start, and Accept comes last, so the worker calculates only
    // once the launch is fully recorded.
    try {
        fConcurrentComparisonTask = CreateTask(std::move(worker));
        fConcurrentComparisonGeneration = comparisonGeneration;
        fConcurrentComparisonTask->Start();
        launch->Accept();
    } catch (...) {
        // Releases a worker that may already be waiting at the gate; without it that task would
        // not end.
        launch->Abandon();
        fConcurrentComparisonTask = nullptr;
        // Not rethrown: the full calculation is running and must not fail with this. The
        // coordinator gets fPending so that the comparison can follow later by itself.
        fOverviewComparisonCoordinator.ConcurrentLaunchFailed(fPending, existing);
        LogDiagnostic(kCategory, "Concurrent comparison task could not start; queued a serialized comparison "
                                 "fallback. " +
                                     DescribeException(std::current_exception()));
    }
}

void TOverviewRefreshController::CompleteConcurrentComparison(const TCompletion& completion) {
    // A comparison let go, or one that a newer has replaced; true marks it as a comparison for the
    // lookup in the list.
    if (!fConcurrentComparisonTask || completion.ComparisonGeneration != fConcurrentComparisonGeneration) {
        LetGoCalculationEnded(true, completion.ComparisonGeneration);
        return;
    }
    // Both numbers must still hold: the first for the overview as a whole, the second for this
    // very comparison.
    if (!IsStale(completion.Generation) &&
        completion.ComparisonGeneration == fGenerations->Concurrent.load()) {
        if (completion.Result)
            fPresenter->ApplyOverview(completion.Result.get());
        else if (!completion.ErrorMessage.empty())
            fPresenter->SetOverviewRefreshError(completion.ErrorMessage, completion.Request.Existing,
                                                TOverviewRefreshScope::ComparisonOnly);
        else
            fPresenter->CancelOverviewRefresh();
    }
    // As in CompleteOverviewAnalysis, the field is cleared before a waiting request can start.
    fConcurrentComparisonTask = nullptr;
    // If the overview task still runs it also reads the tree, and its completion will announce the
    // release.
    if (!fOverviewAnalysisTask)
        TreeReleased();
    TOverviewRefreshRequest pending;
    // With the overview task still running, the waiting request is left to that task's completion.
    if (!fOverviewAnalysisTask && !fSession.IsClosing() &&
        fOverviewComparisonCoordinator.TryTakePending(fPending, pending))
        RefreshLogged(pending);
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

// ---- Following the session ------------------------------------------------------------

void TOverviewRefreshController::RefreshLogged(const TOverviewRefreshRequest& request) {
    // The pane showed the failure; the other observers still hear the notice.
    try {
        // RefreshOverviewPane may rethrow a failed launch. It ends here, so that one failure does
        // not break off the session's notice or a completion that is half done.
        RefreshOverviewPane(request);
    } catch (...) {
        LogDiagnostic(kCategory,
                      "Could not refresh the overview: " + DescribeException(std::current_exception()));
    }
}

// The running calculations keep the tree they read by its handle and end
// at their next check: their completions find them stale, let the tree go
// (what waited for it goes on then) and run what was asked meanwhile.
void TOverviewRefreshController::OnScanCancelling(const TScanCancel&) {
    // Comes first because it raises the counters; the tasks moved out afterwards then already
    // count as cancelled.
    CancelOverviewAnalysis();
    // They end on their own with what they hold: the new tree's overview does not wait for them.
    LetGoOfCancelledCalculations();
}

void TOverviewRefreshController::OnStopTreeAnalyses() {
    // Unlike a cancelled scan, this leaves the tasks in their fields, so a new refresh waits until
    // they have ended.
    CancelOverviewAnalysis();
}

void TOverviewRefreshController::OnClosing() {
    CancelOverviewAnalysis();
}

void TOverviewRefreshController::OnScanCompleted(TScanCompletion& completion) {
    // A completion without follow-up work leaves the overview as it is.
    if (!completion.RunFollowUpWork)
        return;
    // A scan that discovers the drive anew makes the kept clean-up results outdated; this has to
    // happen before the refresh below.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (completion.DiscoversDrive && scan)
        ResetDriveDiscoveryState(scan->GetFullPath());
    const TOverviewRefreshRequest request{.Scope = TOverviewRefreshScope::Full,
                                          .Existing = completion.PreserveOverview ? TExistingRows::Preserve
                                                                                  : TExistingRows::Replace};
    // The folders a move to the Trash left are read one after the other: the
    // overview follows the last, once.
    if (fSession.AreFolderRefreshesQueued()) {
        // The completion of the last folder calls RefreshOverviewPane, which merges this request
        // into its own.
        fPending.Record(request);
        return;
    }
    RefreshLogged(request);
}

void TOverviewRefreshController::OnOverviewRefreshWanted(const TOverviewRefresh& refresh) {
    RefreshLogged(RequestOf(refresh));
}

// A change is one of a burst (a watcher's reports, a file that grows, the
// folders a refresh read): the total shows it at the next housekeeping step,
// the rows once the pace lets a calculation follow, which takes in the whole
// burst. A full refresh asked for meanwhile takes it in too.
void TOverviewRefreshController::FollowTreeChange() {
    // Changes are not counted while the session allows no follow-up work on its scan.
    if (!fSession.CanFollowUpScan())
        return;
    // Only notes the time. The calculation itself is started by OnHousekeeping when the pace says
    // it is due.
    fPace.Changed(Now());
}

// What left the tree leaves the kept possible duplicates at once.
void TOverviewRefreshController::OnFoldersRefreshed() {
    fAutomaticDuplicates.DropFilesGoneFromScan();
    FollowTreeChange();
}

void TOverviewRefreshController::OnTreeEntriesRemoved() {
    fAutomaticDuplicates.DropFilesGoneFromScan();
    FollowTreeChange();
}

void TOverviewRefreshController::OnTreeEntriesChanged() {
    // Nothing is dropped from the possible duplicates here, unlike in the two methods above; this
    // notice alone does not say that an entry is gone.
    FollowTreeChange();
}

void TOverviewRefreshController::OnHousekeeping() {
    // The close waits for the calculation that reads the reference: it stops sooner.
    if (IsReadingReference() && fSession.IsCloseWaitingFor(TCloseWait::cwRunningWork)) {
        // Returns at once, so that nothing new is started while the close waits.
        CancelOverviewAnalysis();
        return;
    }
    // A discovery of the drive ended: the overview takes in what it found.
    if (fServices.DiscoveriesRunning && fServices.DiscoveriesRunning()) {
        // Remembers the running state so that its end can be noticed: the exchange in the other
        // branch gives true for just one step after the discoveries stop, and the refresh is asked
        // for once.
        fDiscoveriesSeenRunning = true;
    } else if (std::exchange(fDiscoveriesSeenRunning, false) && fSession.GetCurrentScan()) {
        // Recorded, not run. If nothing is in the way, the same step starts it further down.
        fPending.Record({.Scope = TOverviewRefreshScope::DiscoveryOnly, .Existing = TExistingRows::Preserve});
    }
    // A waiting comparison load refreshes when it ends.
    const bool mayStart = !IsOverviewAnalysisBusy() && fSession.CanRunOverviewRefreshAfterLoad() &&
                          !(fServices.IsComparisonLoading && fServices.IsComparisonLoading());
    // A removal under way (a deletion, a clean-up, an emptying of the Trash)
    // ends with a refresh of what it removed, which is followed at once: what
    // the watchers saw of it meanwhile waits for that one calculation.
    if (mayStart && fPace.IsDue(Now()) && !IsFileOperationActive())
        RefreshLogged({.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Preserve});
    else if (mayStart && fPending.IsPending())
        RefreshLogged(*fPending.Take());
    // What waits for the pace shows in the total meanwhile.
    if (fPace.HasChanges() && fPresenter && fSession.CanFollowUpScan() && !IsOverviewAnalysisBusy())
        fPresenter->ShowScannedTotal(*fSession.GetCurrentScan());
    // Catches the cases where the last work holding the indicator ended without a call of its own.
    CompleteManualOverviewRefresh();
}

void TOverviewRefreshController::OnBackgroundWorkEnded() {
    // Background work of others may hold the manual refresh indicator too, so each such end is a
    // chance to switch it off.
    CompleteManualOverviewRefresh();
}

} // namespace bh
