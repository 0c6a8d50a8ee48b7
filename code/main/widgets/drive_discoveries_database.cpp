// The database storage of the scanned drive: a reader of the scan tree that
// holds other analyses back, one at a time, with a drive root that waits
// until it may start.

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "main/widgets/drive_discoveries.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

constexpr const char* kCategory = "DatabaseStorage";

} // namespace

// A run counts from the moment its lifetime is stored until the worker marks it finished.
// Cancelling alone does not end it, so a cancelled reader that is still winding down keeps the
// next one from starting.
bool TDriveDiscoveries::IsDatabaseStorageDiscoveryRunning() const {
    return fDatabaseStorageDiscoveryLifetime && !fDatabaseStorageDiscoveryLifetime->IsFinished();
}

// Cancel comes first because it clears the pending root and raises the generation; the new root is
// stored after it. If the start has to wait, the root stays pending and a later call of
// BeginDatabaseStorageDiscovery picks it up.
void TDriveDiscoveries::StartDatabaseStorageDiscoveryForPath(const std::string& path) {
    CancelDatabaseStorageDiscovery();
    if (!fSession.CanStartFollowUp() || !IsDiscoverableRoot(path))
        return;
    fDatabaseStoragePendingRoot = DriveRootOf(path);
    BeginDatabaseStorageDiscovery();
}

// May be called again at any time on the UI side: it does nothing without a pending root or while
// a run is going. The early returns for a busy session or a refused lease keep the root, so the
// request is delayed and not lost.
void TDriveDiscoveries::BeginDatabaseStorageDiscovery() {
    if (!fSession.CanStartFollowUp() || fDatabaseStoragePendingRoot.empty() ||
        IsDatabaseStorageDiscoveryRunning())
        return;
    // Another reader that holds analyses back runs, or the scan's task has not let go: later.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSession.CanReadWholeTree())
        return;
    // A root on another drive than the scan can never be served by this tree, so it is dropped
    // instead of waiting. With D: pending and a scan mounted on C:, the request ends here.
    if (DriveRootOf(scan->GetTarget().MountPoint) != fDatabaseStoragePendingRoot) {
        fDatabaseStoragePendingRoot.clear();
        return;
    }
    const int32_t scanGeneration = fSession.GetGeneration();
    ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(
        scan, scanGeneration, {.HoldsAnalysesBack = true, .AllowAfterPublish = false});
    if (!lease)
        return;
    // The ticket is copied into the worker and comes back with the result. Its generations and
    // drive root tell whether the result is still wanted; its lifetime pointer identifies this
    // very run.
    const TRunTicket ticket{.Generation = fDatabaseStorageDiscoveryGeneration,
                            .ScanGeneration = scanGeneration,
                            .PresentationGeneration = fSession.GetPresentationGeneration(),
                            .DriveRoot = fDatabaseStoragePendingRoot,
                            .StartedAt = GetTickCount64(),
                            .Lifetime = std::make_shared<TWindowsCleanupDiscoveryLifetime>()};
    fDatabaseStorageDiscoveryLifetime = ticket.Lifetime;
    fDatabaseStorageDriveRoot = ticket.DriveRoot;
    // Cleared once the run has taken the root over. Left in place, it would make
    // ApplyDatabaseStorageDiscovery start the same discovery again after each result.
    fDatabaseStoragePendingRoot.clear();
    try {
        // Cancelling the tree's readers cancels the discovery.
        lease->SetCancellation([lifetime = ticket.Lifetime] { lifetime->Cancel(); });
        std::weak_ptr<TDriveDiscoveries*> self = fSelf;
        // The worker gets its own copy of the discovery function and a weak reference to the
        // owner, which it locks just in the UI callback. It therefore touches no member of this
        // object from the pool thread.
        fDatabaseStorageDiscoveryTask = fSession.StartTreeReaderTask(
            lease, [self, scan, ticket, discover = fServices.DiscoverDatabaseStorage] {
                std::vector<TDatabaseStorageInfo> items;
                std::string errorMessage;
                try {
                    const IWindowsCleanupDiscoveryLifetimePtr lifetime = ticket.Lifetime;
                    items = discover(
                        scan, ticket.DriveRoot, [lifetime] { return lifetime->IsCancelled(); }, errorMessage);
                } catch (...) {
                    errorMessage = DescribeException(std::current_exception());
                }
                // Marked before the result is queued, so that the callback, which may start the
                // pending root, no longer finds this run in progress.
                ticket.Lifetime->MarkFinished();
                GetUiThread()->Queue([self, ticket, items = std::move(items), errorMessage] {
                    if (auto discoveries = self.lock())
                        (**discoveries).ApplyDatabaseStorageDiscovery(ticket, items, errorMessage);
                });
            });
    } catch (...) {
        // The lease is given back once, whoever completes it first.
        lease->Complete();
        ticket.Lifetime->Cancel();
        ticket.Lifetime->MarkFinished();
        // The fields go back to idle so that a later request can start. The pending root was
        // already taken, so a failed start is not retried by itself.
        if (fDatabaseStorageDiscoveryLifetime == ticket.Lifetime)
            fDatabaseStorageDiscoveryLifetime = nullptr;
        fDatabaseStorageDiscoveryTask = nullptr;
        LogDiagnostic(kCategory, "Could not start discovery: " + DescribeException(std::current_exception()));
    }
}

void TDriveDiscoveries::ApplyDatabaseStorageDiscovery(const TRunTicket& ticket,
                                                      const std::vector<TDatabaseStorageInfo>& items,
                                                      const std::string& errorMessage) {
    // A result that was overtaken is not shown or logged, but the steps below this block still run
    // for it, as they free the slot for the next run.
    if (IsCurrentRun(ticket, fDatabaseStorageDiscoveryGeneration, fDatabaseStorageDriveRoot)) {
        // An error does not suppress the list: items found before it are shown along with the
        // logged message.
        if (!errorMessage.empty())
            LogDiagnostic(kCategory, errorMessage);
        if (fServices.ShowDatabaseStorage)
            fServices.ShowDatabaseStorage(items);
        std::vector<std::string> lines;
        lines.push_back("Discovered " + std::to_string(items.size()) +
                        " local SQL Server storage entries in " +
                        std::to_string(GetTickCount64() - ticket.StartedAt) +
                        " ms without opening a database connection.");
        for (const TDatabaseStorageInfo& item : items)
            lines.push_back("Instance=\"" + item.InstanceName +
                            "\"; Files=" + FormatCount(static_cast<int64_t>(item.Files.size())) +
                            "; Allocated=" + FormatByteSize(item.Amount) + ".");
        LogDiagnosticBatch(kCategory, lines);
    }
    // A newer run may have started once this one finished: its fields stay.
    if (fDatabaseStorageDiscoveryLifetime == ticket.Lifetime) {
        fDatabaseStorageDiscoveryLifetime = nullptr;
        fDatabaseStorageDiscoveryTask = nullptr;
    }
    // Serves a request made while this run was busy. For example, a start for D: during a run on
    // C: cancels that run, leaves D: pending, and begins here when the cancelled run reports back.
    if (!fSession.IsClosing() && !fDatabaseStoragePendingRoot.empty())
        BeginDatabaseStorageDiscovery();
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
}

// The lifetime and task fields stay set, unlike the root fields. They mark the slot as taken until
// the cancelled worker has reported back through ApplyDatabaseStorageDiscovery.
void TDriveDiscoveries::CancelDatabaseStorageDiscovery() {
    ++fDatabaseStorageDiscoveryGeneration;
    fDatabaseStoragePendingRoot.clear();
    fDatabaseStorageDriveRoot.clear();
    if (fDatabaseStorageDiscoveryLifetime)
        fDatabaseStorageDiscoveryLifetime->Cancel();
}

} // namespace bh
