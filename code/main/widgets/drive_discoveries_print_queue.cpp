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

void TDriveDiscoveries::BeginPrintQueueDiscovery(const std::string& Path) {
    CancelPrintQueueDiscovery();
    if (!fSession.CanStartFollowUp() || !IsDiscoverableRoot(Path))
        return;
    TRunTicket ticket{.Generation = fPrintQueueDiscoveryGeneration,
                      .ScanGeneration = fSession.GetGeneration(),
                      .PresentationGeneration = fSession.GetPresentationGeneration(),
                      .DriveRoot = DriveRootOf(Path),
                      .StartedAt = GetTickCount64(),
                      .Lifetime = std::make_shared<TWindowsCleanupDiscoveryLifetime>()};
    fPrintQueueDriveRoot = ticket.DriveRoot;
    fPrintQueueDiscoveryLifetime = ticket.Lifetime;
    auto gate = std::make_shared<TComparisonLoadLifetime>();
    try {
        StartPrintQueueTask(ticket, gate);
        gate->Accept();
    } catch (...) {
        gate->Abandon();
        ticket.Lifetime->Cancel();
        ticket.Lifetime->MarkFinished();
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

void TDriveDiscoveries::StartPrintQueueTask(const TRunTicket& Ticket,
                                            const IComparisonLoadLifetimePtr& Gate) {
    std::weak_ptr<TDriveDiscoveries*> self = fSelf;
    ITaskPtr task = TThreadPool::Default().CreateTask([self, Ticket, Gate, options = fServices.PrintQueue] {
        // Marked finished in every case, after the result was queued.
        struct TFinish {
            const IWindowsCleanupDiscoveryLifetimePtr& Lifetime;
            ~TFinish() { Lifetime->MarkFinished(); }
        } finish{Ticket.Lifetime};
        if (!Gate->WaitForAcceptance())
            return;
        auto discovery = std::make_shared<TPrintQueueDiscoveryResult>();
        std::string errorMessage;
        try {
            const IWindowsCleanupDiscoveryLifetimePtr lifetime = Ticket.Lifetime;
            DiscoverStalePrintJobs(
                *discovery, Ticket.DriveRoot, [lifetime] { return lifetime->IsCancelled(); }, errorMessage,
                options);
        } catch (...) {
            *discovery = {};
            errorMessage = DescribeException(std::current_exception());
        }
        // Also a cancelled run's result goes back: its completion drains the entry.
        GetUiThread()->Queue([self, Ticket, discovery, errorMessage] {
            if (auto discoveries = self.lock())
                (**discoveries).ApplyPrintQueueDiscovery(Ticket, *discovery, errorMessage);
        });
    });
    fPrintQueueDiscoveryTask = task;
    fPrintQueueDiscoveryTasks.push_back({.Task = task, .Lifetime = Ticket.Lifetime});
    task->Start();
}

void TDriveDiscoveries::ApplyPrintQueueDiscovery(const TRunTicket& Ticket,
                                                 const TPrintQueueDiscoveryResult& Discovery,
                                                 const std::string& ErrorMessage) {
    if (IsCurrentRun(Ticket, fPrintQueueDiscoveryGeneration, fPrintQueueDriveRoot)) {
        fPrintQueueSpoolDirectory = Discovery.SpoolDirectory;
        fPrintQueueJobs = Discovery.Jobs;
        if (fServices.ShowPrintQueue)
            fServices.ShowPrintQueue(Discovery);
        LogDiagnostic(kCategory, "Discovered " + std::to_string(Discovery.Jobs.size()) +
                                     " stale local print job(s), reported size " +
                                     FormatByteSize(Discovery.Amount) + ", in " +
                                     std::to_string(GetTickCount64() - Ticket.StartedAt) + " ms.");
        if (!ErrorMessage.empty()) {
            LogDiagnostic(kCategory, ErrorMessage);
            RecordApplicationError("Print queue discovery", "Some local print queues could not be inspected.",
                                   ErrorMessage);
        }
    }
    auto entry = std::find_if(fPrintQueueDiscoveryTasks.begin(), fPrintQueueDiscoveryTasks.end(),
                              [&](const TPrintQueueTask& task) { return task.Lifetime == Ticket.Lifetime; });
    if (entry != fPrintQueueDiscoveryTasks.end())
        entry->CallbackDrained = true;
    if (fPrintQueueDiscoveryLifetime == Ticket.Lifetime) {
        fPrintQueueDiscoveryLifetime = nullptr;
        fPrintQueueDiscoveryTask = nullptr;
    }
    fSession.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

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

void TDriveDiscoveries::PruneFinishedPrintQueueDiscoveryTasks() {
    std::erase_if(fPrintQueueDiscoveryTasks, [](const TPrintQueueTask& entry) {
        if (!entry.CallbackDrained)
            return false;
        try {
            return entry.Task->Wait(0);
        } catch (...) {
            // The body catches what the discovery raises; an escape still ends the task.
            LogDiagnostic(kCategory,
                          "A discovery task ended with: " + DescribeException(std::current_exception()));
            return true;
        }
    });
}

bool TDriveDiscoveries::HasRunningPrintQueueDiscovery() {
    PruneFinishedPrintQueueDiscoveryTasks();
    return !fPrintQueueDiscoveryTasks.empty();
}

} // namespace bh
