/*
 * Runs a background search for duplicate candidates over the current scan and keeps its last
 * result. BeginAutomaticDuplicateAnalysis takes a reader lease on the tree and starts a task; its
 * worker queues a completion to the UI thread, where Complete gives the lease back, applies or
 * discards the result and starts a waiting request. Starting, cancelling and destroying all raise
 * the shared counter fGeneration, which is how an outdated result is recognised. The worker uses
 * captured copies and that counter, not the object itself.
 */
#include "overview/automatic_duplicate_search.h"

#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/thread_id.h"
#include "session/closing_flag.h"
#include "session/scan_path_lookup.h"

#include <fmt/format.h>
#include <string>
#include <utility>

namespace bh {

namespace {

constexpr const char* kCategory = "AutomaticDuplicates";
constexpr const char* kNoIndex = "The scanned file index was not available.";
constexpr const char* kNotStarted = "The analysis task could not be started.";

} // namespace

// What the worker hands back; the queued call owns it.
struct TAutomaticDuplicateSearch::TCompletion {
    // The three generations are taken when the search starts; Complete compares them with the
    // values then in force.
    int32_t Generation = 0;
    int32_t ScanGeneration = 0;
    int32_t PresentationGeneration = 0;
    TAutomaticDuplicateResult Result{};
    std::string ErrorMessage{};
};

TAutomaticDuplicateSearch::TAutomaticDuplicateSearch(TScanSession& session, IShell& shell,
                                                     TAutomaticDuplicateSearchServices services)
    : fSession(session), fShell(shell), fServices(std::move(services)),
      fSelf(std::make_shared<TAutomaticDuplicateSearch*>(this)) {
    // fSelf holds just a pointer to this object. Callbacks keep it weakly and do nothing once the
    // destructor has reset it. Locking keeps the holder alive, not the search, so callbacks and
    // destructor must run on the same thread.
    std::weak_ptr<TAutomaticDuplicateSearch*> self = fSelf;
    // The pane's refresh indicator stays on while a search runs; the tree is
    // held by its lease.
    fSession.AddRunningWork({.Name = "AutomaticDuplicates",
                             .IsRunning =
                                 [self] {
                                     auto search = self.lock();
                                     return search && (**search).IsRunning();
                                 },
                             .Holds = TWorkHold::whManualRefresh});
}

TAutomaticDuplicateSearch::~TAutomaticDuplicateSearch() {
    fSelf.reset();
    // Makes the worker's cancel check true, in addition to the cancelled lease below.
    ++*fGeneration;
    if (!fRun)
        return;
    fRun->Lease->Cancel();
    try {
        // The worker reads the tree under the lease, so the lease is completed only after the task
        // has ended. An exception from the wait must not leave the destructor.
        fRun->Task->Wait(INFINITE);
    } catch (...) {
        LogDiagnostic(kCategory, "The search ended with: " + DescribeException(std::current_exception()));
    }
    fRun->Lease->Complete();
}

void TAutomaticDuplicateSearch::KeptChanged() {
    if (fServices.OnKeptChanged)
        fServices.OnKeptChanged(fKept);
}

void TAutomaticDuplicateSearch::ReportError(const std::string& errorMessage) {
    if (fPresenter)
        fPresenter->SetPossibleDuplicateRefreshError(errorMessage);
}

void TAutomaticDuplicateSearch::BeginAutomaticDuplicateAnalysis(TExistingRows existing) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSession.CanFollowUpScan())
        return;
    // A request during a live search is dropped. After Cancel has raised the counter the request
    // is remembered instead, and a later one overwrites it.
    if (fRun) {
        // A cancelled search's lease still holds the tree it read: this one starts at its end.
        if (fRun->Generation != fGeneration->load())
            fWaitingStart = existing;
        return;
    }
    fWaitingStart.reset();
    const int32_t scanGeneration = fSession.GetGeneration();
    const int32_t presentationGeneration = fSession.GetPresentationGeneration();
    const int32_t generation = ++*fGeneration;
    fKept.ScanGeneration = scanGeneration;
    fKept.PresentationGeneration = presentationGeneration;
    // Without Replace the earlier result stays until a new one arrives. A ResultGeneration of -1
    // means no result is kept, which the drop methods test for.
    if (existing == TExistingRows::Replace) {
        fKept.Result = {};
        fKept.ResultGeneration = -1;
    }
    KeptChanged();
    if (fPresenter)
        fPresenter->BeginPossibleDuplicateRefresh(existing);

    // It does not hold other analyses back, and may start while a scan's task still ends.
    ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(
        scan, scanGeneration, {.HoldsAnalysesBack = false, .AllowAfterPublish = true});
    // fRun is still empty here, so a later request can try again.
    if (!lease) {
        ReportError(kNoIndex);
        return;
    }
    auto run = std::make_shared<TRun>();
    run->Lease = lease;
    run->Generation = generation;
    const uint32_t queuedAt = GetTickCount();
    std::weak_ptr<TAutomaticDuplicateSearch*> self = fSelf;
    // Weak, because the run holds the task and the task may hold the worker; a strong pointer
    // would tie them in a cycle.
    std::weak_ptr<TRun> weakRun = run;
    std::shared_ptr<std::atomic<int32_t>> counter = fGeneration;
    auto worker = [self, weakRun, counter, lease, scan, generation, scanGeneration, presentationGeneration,
                   queuedAt, calculate = fServices.Calculate] {
        LogDiagnostic(kCategory, fmt::format("Worker started after {} ms on thread {}; scan generation={}; "
                                             "overview presentation={}.",
                                             GetTickCount() - queuedAt, GetCurrentThreadId(), scanGeneration,
                                             presentationGeneration));
        TCompletion completion{.Generation = generation,
                               .ScanGeneration = scanGeneration,
                               .PresentationGeneration = presentationGeneration};
        // Closing the window, cancelling the lease and a raised counter each end the search on
        // their own.
        auto isCancelled = [counter, lease, generation] {
            return IsMainWindowClosing() || lease->IsCancelled() || counter->load() != generation;
        };
        // Whatever the search raises still ends in the completion: it lets the task go.
        try {
            completion.Result = calculate
                                    ? calculate(scan, kMaxGroups, isCancelled)
                                    : CalculateAutomaticDuplicateCandidates(scan, kMaxGroups, isCancelled);
        } catch (...) {
            completion.Result = {};
            completion.ErrorMessage = WorkerErrorText(std::current_exception());
            LogDiagnostic(kCategory, DescribeException(std::current_exception()));
        }
        GetUiThread()->Queue([self, weakRun, completion = std::move(completion)] {
            if (auto search = self.lock())
                (**search).Complete(weakRun.lock(), completion);
        });
    };
    try {
        // fRun is set only once the task exists, so the destructor can wait on Task without a
        // check. On the UI thread the queued completion cannot run before this assignment.
        run->Task = fSession.StartTreeReaderTask(lease, std::move(worker));
        fRun = std::move(run);
    } catch (...) {
        // The session gave the lease back already; giving it back twice is harmless.
        lease->Complete();
        ReportError(kNotStarted);
        LogDiagnostic(kCategory, kNotStarted);
    }
    fShell.UpdateCommandStates();
}

void TAutomaticDuplicateSearch::Complete(const std::shared_ptr<TRun>& run, const TCompletion& completion) {
    const bool current = !fSession.IsClosing() && completion.Generation == fGeneration->load() &&
                         completion.ScanGeneration == fSession.GetGeneration() &&
                         completion.PresentationGeneration == fSession.GetPresentationGeneration() &&
                         fSession.GetCurrentScan();
    // Only one search runs at a time, so a stale one lets its own task go as
    // well: a cancel that nobody waits for must not keep later searches out.
    if (run && run == fRun) {
        run->Lease->Complete();
        fRun = nullptr;
    }
    // A cancelled result, or one without a presenter, is discarded as well. An error is shown but
    // leaves the kept result alone.
    if (current && !completion.Result.Cancelled && fPresenter) {
        if (!completion.ErrorMessage.empty()) {
            fPresenter->SetPossibleDuplicateRefreshError(completion.ErrorMessage);
        } else {
            const TAutomaticDuplicateResult& result = completion.Result;
            fKept.Result = result;
            fKept.ResultGeneration = completion.Generation;
            fPresenter->ApplyPossibleDuplicateCandidates(result, completion.Generation);
            KeptChanged();
            LogDiagnostic(kCategory,
                          fmt::format("Completed in {} ms; scanned={}; eligible={}; candidate groups={}; "
                                      "retained={}.",
                                      result.Elapsed, result.ScannedFileCount, result.EligibleFileCount,
                                      result.CandidateGroupCount, result.Groups.size()));
        }
    } else {
        LogDiagnostic(kCategory,
                      fmt::format("Discarded stale result for generation={}, scan={}, presentation={}.",
                                  completion.Generation, completion.ScanGeneration,
                                  completion.PresentationGeneration));
    }
    // If search 5 is cancelled, the counter becomes 6 and a new request waits. The completion of 5
    // is discarded, and the request starts here as 7. The exchange empties the slot first, so the
    // request is used once even if the start returns early.
    if (!fRun && fWaitingStart) {
        const TExistingRows existing = *std::exchange(fWaitingStart, std::nullopt);
        BeginAutomaticDuplicateAnalysis(existing);
    }
    if (fServices.OnEnded)
        fServices.OnEnded();
    fShell.UpdateCommandStates();
}

void TAutomaticDuplicateSearch::DropFilesGoneFromScan() {
    // One queued pass serves all requests made before it runs; without a kept result there is
    // nothing to drop.
    if (fDropQueued || fKept.ResultGeneration < 0)
        return;
    fDropQueued = true;
    std::weak_ptr<TAutomaticDuplicateSearch*> self = fSelf;
    GetUiThread()->Queue([self] {
        if (auto search = self.lock())
            (**search).DropGoneFilesNow();
    });
}

void TAutomaticDuplicateSearch::DropGoneFilesNow() {
    // Cleared before the checks below, so that a pass that gives up does not block later requests.
    fDropQueued = false;
    // A search's result replaces the kept one anyway; while the tree may
    // change the watcher's changes wait too, and their replay asks again.
    if (fRun || !fSession.CanFollowUpSettledScan() || fKept.ResultGeneration < 0 ||
        fKept.ScanGeneration != fSession.GetGeneration() ||
        fKept.PresentationGeneration != fSession.GetPresentationGeneration())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Looks up each file's joined path in the present scan. The generation checks above matter
    // here: against another scan, files would wrongly count as gone.
    const bool dropped =
        DropGoneDuplicateFiles(fKept.Result, [scan](const TAutomaticDuplicateFileData& file) {
            return FindScanItemByPath(scan, JoinPath(file.ParentFolder, file.FileName)) == nullptr;
        });
    if (!dropped)
        return;
    LogDiagnostic(kCategory,
                  fmt::format("Files left the scan; {} groups remain.", fKept.Result.Groups.size()));
    // Keeps the generation of the search that found the groups, since this is the same result with
    // files removed.
    if (fPresenter)
        fPresenter->ApplyPossibleDuplicateCandidates(fKept.Result, fKept.ResultGeneration);
    KeptChanged();
}

// Does not wait for the worker. fRun stays set until the completion arrives, so a start requested
// in between is held in fWaitingStart; one already waiting is dropped.
void TAutomaticDuplicateSearch::Cancel() {
    ++*fGeneration;
    fWaitingStart.reset();
    if (fRun)
        fRun->Lease->Cancel();
}

} // namespace bh
