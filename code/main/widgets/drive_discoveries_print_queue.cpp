// The stale print jobs of the scanned drive: one current run, cancelled runs
// draining behind it, and the list the window's close waits for.

#include "cleanup/print_queue_discovery.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "main/widgets/drive_discoveries.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"

#include <algorithm>

namespace bh {

namespace {

constexpr const char* kCategory = "PrintQueue";

} // namespace

// Starts at once even when an earlier run has not ended: the cancelled one stays in
// fPrintQueueDiscoveryTasks and drains there while the new one takes the current-run fields.
void TDriveDiscoveries::BeginPrintQueueDiscovery(const std::string& path) {
    CancelPrintQueueDiscovery();
    if (!fSession.CanStartFollowUp() || !IsDiscoverableRoot(path))
        return;
    // Built after the cancel, so it carries the raised generation and differs from the tickets of
    // earlier runs.
    TRunTicket ticket{.Generation = fPrintQueueDiscoveryGeneration,
                      .ScanGeneration = fSession.GetGeneration(),
                      .PresentationGeneration = fSession.GetPresentationGeneration(),
                      .DriveRoot = DriveRootOf(path),
                      .StartedAt = GetTickCount64(),
                      .Lifetime = std::make_shared<TWindowsCleanupDiscoveryLifetime>()};
    fPrintQueueDriveRoot = ticket.DriveRoot;
    fPrintQueueDiscoveryLifetime = ticket.Lifetime;
    // Holds the worker at its first step until the start has fully succeeded. Without it, a task
    // could begin discovering although the code after its start failed and the run was taken back.
    auto gate = std::make_shared<TComparisonLoadLifetime>();
    try {
        StartPrintQueueTask(ticket, gate);
        gate->Accept();
    } catch (...) {
        gate->Abandon();
        ticket.Lifetime->Cancel();
        ticket.Lifetime->MarkFinished();
        // A task turned away at the gate queues no callback, so nothing would ever set
        // CallbackDrained on its entry. The entry is removed here, or
        // HasRunningPrintQueueDiscovery would report it for good.
        std::erase_if(fPrintQueueDiscoveryTasks,
                      [&](const TPrintQueueTask& entry) { return entry.Lifetime == ticket.Lifetime; });
        fPrintQueueDiscoveryTask = nullptr;
        fPrintQueueDiscoveryLifetime = nullptr;
        fPrintQueueDriveRoot.clear();
        fPrintQueueSpoolDirectory.clear();
        fPrintQueueJobs.clear();
        const std::string description = DescribeException(std::current_exception());
        LogDiagnostic(kCategory, "Could not start discovery: " + description);
        RecordApplicationError("Print queue discovery", "Print queues could not be inspected.", description);
    }
    fShell.UpdateCommandStates();
}

void TDriveDiscoveries::StartPrintQueueTask(const TRunTicket& ticket,
                                            const IComparisonLoadLifetimePtr& gate) {
    std::weak_ptr<TDriveDiscoveries*> self = fSelf;
    ITaskPtr task = TThreadPool::Default().CreateTask([self, ticket, gate, options = fServices.PrintQueue] {
        // Marked finished in every case, after the result was queued.
        struct TFinish {
            const IWindowsCleanupDiscoveryLifetimePtr& Lifetime;
            ~TFinish() { Lifetime->MarkFinished(); }
        } finish{ticket.Lifetime};
        if (!gate->WaitForAcceptance())
            return;
        auto discovery = std::make_shared<TPrintQueueDiscoveryResult>();
        std::string errorMessage;
        try {
            const IWindowsCleanupDiscoveryLifetimePtr lifetime = ticket.Lifetime;
            DiscoverStalePrintJobs(
                *discovery, ticket.DriveRoot, [lifetime] { return lifetime->IsCancelled(); }, errorMessage,
                options);
        } catch (...) {
            *discovery = {};
            errorMessage = DescribeException(std::current_exception());
        }
        // Also a cancelled run's result goes back: its completion drains the entry.
        GetUiThread()->Queue([self, ticket, discovery, errorMessage] {
            if (auto discoveries = self.lock())
                (**discoveries).ApplyPrintQueueDiscovery(ticket, *discovery, errorMessage);
        });
    });
    fPrintQueueDiscoveryTask = task;
    // Listed before it starts: if the insertion throws, the task has not run yet and the caller
    // has just the fields to undo.
    fPrintQueueDiscoveryTasks.push_back({.Task = task, .Lifetime = ticket.Lifetime});
    task->Start();
}

void TDriveDiscoveries::ApplyPrintQueueDiscovery(const TRunTicket& ticket,
                                                 const TPrintQueueDiscoveryResult& discovery,
                                                 const std::string& errorMessage) {
    // A cancelled or overtaken run must not overwrite the jobs of the current one. The bookkeeping
    // after this block applies to it all the same.
    if (IsCurrentRun(ticket, fPrintQueueDiscoveryGeneration, fPrintQueueDriveRoot)) {
        fPrintQueueSpoolDirectory = discovery.SpoolDirectory;
        fPrintQueueJobs = discovery.Jobs;
        if (fServices.ShowPrintQueue)
            fServices.ShowPrintQueue(discovery);
        LogDiagnostic(kCategory, "Discovered " + std::to_string(discovery.Jobs.size()) +
                                     " stale local print job(s), reported size " +
                                     FormatByteSize(discovery.Amount) + ", in " +
                                     std::to_string(GetTickCount64() - ticket.StartedAt) + " ms.");
        if (!errorMessage.empty()) {
            LogDiagnostic(kCategory, errorMessage);
            RecordApplicationError("Print queue discovery", "Some local print queues could not be inspected.",
                                   errorMessage);
        }
    }
    // The lifetime pointer is the key, since each run makes its own. Marking the entry tells the
    // pruning that no callback of this run is still waiting in the UI queue.
    auto entry = std::find_if(fPrintQueueDiscoveryTasks.begin(), fPrintQueueDiscoveryTasks.end(),
                              [&](const TPrintQueueTask& task) { return task.Lifetime == ticket.Lifetime; });
    if (entry != fPrintQueueDiscoveryTasks.end())
        entry->CallbackDrained = true;
    // After a cancel the field is null or belongs to a newer run, so the comparison fails and that
    // run's fields are left alone.
    if (fPrintQueueDiscoveryLifetime == ticket.Lifetime) {
        fPrintQueueDiscoveryLifetime = nullptr;
        fPrintQueueDiscoveryTask = nullptr;
    }
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

// Unlike the database storage run, the current-run fields are let go at once. The task list still
// holds the cancelled run, so closing can wait for it while a new one starts. The jobs are cleared
// too, as they belong to the previous drive root.
void TDriveDiscoveries::CancelPrintQueueDiscovery() {
    ++fPrintQueueDiscoveryGeneration;
    if (fPrintQueueDiscoveryLifetime)
        fPrintQueueDiscoveryLifetime->Cancel();
    fPrintQueueDiscoveryLifetime = nullptr;
    fPrintQueueDiscoveryTask = nullptr;
    fPrintQueueDriveRoot.clear();
    fPrintQueueSpoolDirectory.clear();
    fPrintQueueJobs.clear();
}

// An entry goes when its callback has run and its task has ended. Both are needed: the callback is
// queued before the body returns, so it can run while the task is still finishing.
void TDriveDiscoveries::PruneFinishedPrintQueueDiscoveryTasks() {
    std::erase_if(fPrintQueueDiscoveryTasks, [](const TPrintQueueTask& entry) {
        if (!entry.CallbackDrained)
            return false;
        try {
            // A zero timeout asks without blocking the UI thread; a task that has not ended yet
            // keeps its entry until the next pruning.
            return entry.Task->Wait(0);
        } catch (...) {
            // The body catches what the discovery raises; an escape still ends the task.
            LogDiagnostic(kCategory,
                          "A discovery task ended with: " + DescribeException(std::current_exception()));
            return true;
        }
    });
}

// Prunes first, so the answer reflects the tasks that remain now. It is also true when cancelled
// runs alone are left to drain.
bool TDriveDiscoveries::HasRunningPrintQueueDiscovery() {
    PruneFinishedPrintQueueDiscoveryTasks();
    return !fPrintQueueDiscoveryTasks.empty();
}

} // namespace bh
