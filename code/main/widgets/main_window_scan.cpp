// The scan command: from a path to the running scan task, its queued steps,
// its completion and its cancellation. Each step of the way is told to the
// session, whose observers do the features' part of it.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/size_format.h"
#include "main/folder_entry_count.h"
#include "main/scan_workers.h"
#include "main/startup.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_errors.h"
#include "ui/usage_counters.h"
#include "ui/widgets/disk_wait.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <cassert>
#include <utility>

namespace bh {

namespace {

// The view filter's wildcard for the log, "<none>" without one.
std::string FilterMask(const IFileFilterPtr& filter) {
    return filter ? filter->GetWildCard() : std::string("<none>");
}

} // namespace

// Without a current scan no path is the same, so callers need no null check of their own.
bool TMainWindow::IsSameScanPath(const std::string& scanPath) const {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    return scan && SameScanPath(scan->GetFullPath(), scanPath);
}

void TMainWindow::ScanFolder(const std::string& path) {
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh))
        return;
    // The tick is taken at the user's request and carried through every later step, so that the
    // time spent on the disk look, retries and prompts can be counted from there.
    DescribeThenScan(path, GetTickCount(), TVolumeLook::vlFirst);
}

// Runs in two halves: the outer function describes the path away from the UI thread and returns a
// second function, which starts the scan back on it. A retry after an unreadable volume comes
// through here again.
void TMainWindow::DescribeThenScan(const std::string& path, uint32_t requestTick, TVolumeLook look) {
    // A new number makes older requests stale. A plain read still waiting for the elevation answer
    // compares its own number with this one and gives up when they differ.
    ++fScanRequest;
    // The folder and its volume are found once, off the UI thread: a mount
    // that does not answer holds only this look.
    fScanSetUp->Ask(
        path,
        [this, describe = fServices.DescribeScanTarget, path, requestTick, look]() -> TDiskWait::TAnswer {
            // The describing function was copied into the closure, so the worker does not have to
            // reach into the window's members for it.
            TScanTarget target = describe(path);
            return [this, path, requestTick, look, target = std::move(target)]() mutable {
                StartScan(path, std::move(target), requestTick, look, TScanRequestNotice::rnDue);
            };
        });
}

// Brings one request to a running task. It may return early and be entered again later with the
// same path and tick: after another task has ended, after a retry, or after a failed elevation.
// The notice and direct arguments carry what has already been done, so that observers are not told
// and the user is not asked twice.
void TMainWindow::StartScan(const std::string& path, TScanTarget foundTarget, uint32_t requestTick,
                            TVolumeLook look, TScanRequestNotice notice, TDirectRead direct) {
    // Asked again although ScanFolder asked before, because the look at the disk took time in
    // which the window may have begun to close.
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) || fSession.IsCloseRequested())
        return;
    // A running task or another scan command goes first; the start goes on from the event loop then.
    if (!fScanStop->MayStartNow(
            foundTarget.RootPath, notice,
            [this, path, target = foundTarget, requestTick, look, direct](TScanRequestNotice told) {
                StartScan(path, target, requestTick, look, told, direct);
            }))
        return;
    // Held until this function returns, on every path out of it, so that the stop controller knows
    // a start is in progress even while a prompt or a wait is handling events.
    const TScanStopController::TStartScope command(*fScanStop);
    const bool localDriveRoot = foundTarget.IsLocalDriveRoot();
    if (localDriveRoot) {
        // A drive root the system cannot read: the user makes it available (Retry) or gives up.
        const std::string root = foundTarget.RootPath;
        const std::string fileSystem = foundTarget.FileSystemName;
        // An empty file system name on a local drive root is the sign that the volume cannot be
        // read. A folder or a network path never enters this block.
        if (fileSystem.empty()) {
            LogDiagnostic("BitLocker",
                          look == TVolumeLook::vlFirst
                              ? "Windows cannot access the volume before the scan. Path=" + Quoted(root)
                              : "Windows still cannot access the volume after retry. Path=" + Quoted(root));
            // Retry looks at the volume afresh and keeps the first tick, so the repeat is a new
            // pass through StartScan. This pass ends either way.
            if (fServices.AskVolumeRetry(this, root))
                DescribeThenScan(path, requestTick, TVolumeLook::vlRetried);
            else
                LogDiagnostic("BitLocker",
                              "User cancelled the scan while the volume was inaccessible. Path=" +
                                  Quoted(root));
            return;
        }
        LogDiagnostic("BitLocker", (look == TVolumeLook::vlFirst
                                        ? "Windows can access the volume; no lock query is needed. Path="
                                        : "Windows can access the volume after retry. Path=") +
                                       Quoted(root) + "; FileSystem=" + Quoted(fileSystem));
    }
    // Shared by the worker and the steps it queues on the UI thread, so it lives until the last of
    // them lets go. The references to its target below stay valid for the same reason.
    auto request = std::make_shared<TScanRequest>();
    request->ScanRequestTick = requestTick;
    // The task, the readers and the tree take the target from the request.
    request->Target = std::move(foundTarget);
    TScanTarget& target = request->Target;
    const std::string& scanPath = target.RootPath;

    TScanVolumeIdentity identity;
    if (localDriveRoot) {
        // A drive root brings its own mount point and serial number. A folder scanned again keeps
        // the identity the session holds for it, and any other path starts with an empty one.
        identity = {target.MountPoint, target.SerialNumber};
    } else if (IsSameScanPath(scanPath)) {
        identity = fSession.GetVolumeIdentity();
    }

    std::string fileSystemName = localDriveRoot ? target.FileSystemName : std::string();
    // With drNotElevated the choice is left at its default, the plain read. Otherwise a declined
    // or failed elevation would lead to the same prompt again.
    TScanWayChoice choice =
        direct == TDirectRead::drMayAsk ? ChooseScanWay(localDriveRoot, fileSystemName) : TScanWayChoice{};
    fSession.GetState().SetLastScanWay(choice.UsesMft(), choice.UsesDirect(), choice.DirectFileSystem);
    const TViewFilterState& view = fSession.GetViewFilter();
    LogDiagnostic("ScanFolder", "Starting scan. Requested=" + Quoted(path) + "; Normalized=" +
                                    Quoted(scanPath) + "; FileSystem=" + Quoted(fileSystemName) +
                                    "; UseDirect=" + TrueFalse(choice.UsesDirect()) +
                                    "; FilterKind=" + std::to_string(view.Kind) +
                                    "; FilterMask=" + Quoted(FilterMask(view.FileFilter)));
    LogDiagnostic("ScanFolder", "Disk speed. " + DescribeDiskSpeed(target));

    // Reading file system structures directly needs administrator rights, so an unelevated process
    // has to ask before any part of the shown scan is touched.
    if (choice.UsesDirect() && !fServices.IsElevated()) {
        // A plain read, once the elevated copy did not start, goes the start's
        // way again: what runs may have changed while the prompt was up.
        auto readPlainly = [this, path, target = request->Target, requestTick, look, notice,
                            asked = fScanRequest] {
            // The request number must not have moved while the prompt was up. If this was request
            // 5 and the user pressed Stop or asked for another folder, the counter is at 6 and the
            // late plain read is dropped.
            if (asked == fScanRequest)
                StartScan(path, target, requestTick, look, notice, TDirectRead::drNotElevated);
        };
        switch (AskElevationForDirectScan(scanPath, fileSystemName, std::move(readPlainly))) {
        case TElevationChoice::ecCancel:
        case TElevationChoice::ecElevating:
            // Nothing has been changed yet, so the old scan stays on view. When elevating, the
            // answer either closes this window or calls readPlainly.
            return;
        case TElevationChoice::ecPlainRead:
            // The user chose the plain read, so this pass goes on. The way was recorded as direct
            // above and is corrected, or the log and the mode shown at the end would be wrong.
            choice = TScanWayChoice{};
            fSession.GetState().SetLastScanWay(false, false, vfsUnknown);
            break;
        }
    }
    LogDiagnostic("ScanFolder",
                  std::string("Scan mode selected. UseDirect=") + TrueFalse(choice.UsesDirect()) +
                      "; FileSystem=" + Quoted(GetVolumeFileSystemName(choice.DirectFileSystem)));

    TScanStart start{.Path = scanPath, .Volume = identity};
    // Those that follow a scan's request heard it when the start waited for the task before.
    if (notice == TScanRequestNotice::rnDue)
        fSession.NotifyScanRequested(start);
    TIndexedRootFolder* previous = fSession.GetCurrentScan();
    // The overview stays on view only for a rescan of the same data: same path, same nonzero
    // volume serial, and no filter before or now. Another disk mounted at the same path has a
    // different serial and starts afresh.
    start.PreserveOverview = previous && IsSameScanPath(scanPath) && identity.Serial != 0 &&
                             identity.Serial == previous->GetVolumeSerialNumber() && !view.FileFilter &&
                             !previous->GetFileFilter();

    // From here the shown scan is being replaced: nothing new starts on it,
    // whatever the waits below run meanwhile.
    TScanReplacement replacement(fSession);
    // Timed because observers and the log can tell a slow start from a slow read; the result goes
    // into the request.
    uint64_t cancelStart = GetTickCount64();
    // No task runs (see above): this stop ends at once.
    fScanStop->Stop();
    assert(!fSession.HasScanTask() && !fScanStop->IsStopping());
    request->CancelCurrentScanMs = static_cast<uint32_t>(GetTickCount64() - cancelStart);
    // Stopping can let events run, and the window may have been closed by one of them. Leaving
    // here keeps the old scan intact.
    if (fSession.IsCloseRequested())
        return;

    // Stays false until DeliverScanCompletion for this scan, so that nobody takes a half-read tree
    // for a finished result.
    fSession.SetResultsPublished(false);
    fSession.SetPreserveOverview(start.PreserveOverview);
    fTreeRootCount = 0;
    // Comes before the observers are told and before the number is copied into the request, so
    // that both belong to the new scan and work of the old one can be recognised as stale.
    fSession.AdvancePresentationGeneration();
    // The observers read the way of reading as they are told of the start.
    start.MetadataRead = choice.UsesMft()                      ? TVolumeMetadataRead::NtfsMasterFileTable
                         : !choice.UsesDirect()                ? TVolumeMetadataRead::None
                         : choice.DirectFileSystem == vfsExFat ? TVolumeMetadataRead::ExFat
                                                               : TVolumeMetadataRead::Fat32;
    // Also true for FAT and exFAT, as it follows every direct read. CompleteScan and a failed
    // start take it back.
    fSession.GetState().MftReading = choice.UsesDirect();
    fSession.NotifyScanStarting(start);
    // The window was closed from a wait of the start.
    if (fSession.IsCloseRequested())
        return;
    // The request's number is compared with the session's when the completion arrives. A scan
    // overtaken by a newer one no longer matches and is ignored.
    request->ScanGeneration = fSession.GetGeneration();
    request->DirectFileSystem = choice.DirectFileSystem;
    request->FileFilter = fSession.GetViewFileFilter();
    // With a filter the counts would cover only the matching entries, so they are collected for
    // unfiltered scans alone.
    request->CollectChildEntryCounts = !request->FileFilter;
    // Can be read only after NotifyScanStarting, since it is during that call that the wait is
    // filled in.
    request->AutomaticSnapshotWaitMs = start.AutomaticSnapshotWaitMs;

    // The tree's nodes and held changes go before the scan they show.
    fFolderTree->Clear();
    fSession.GetDeferredChanges().DropScan(fSession.GetCurrentScan());
    fSession.RetireCurrentScan();
    // The old identity was needed for the comparison above and is cleared with the scan it
    // described. The request and start hold what the new scan needs.
    fSession.GetState().SetVolumeIdentity({});

    fStatusPanels->lblErrors->hide();
    fBtnStop->setEnabled(true);
    TScanState& state = fSession.GetState();
    state.ScanStartTick = GetTickCount64();
    // Zero means not finished yet; the reader counters are cleared as well, so the progress
    // display does not begin with the previous scan's numbers.
    state.ScanFinishTick = 0;
    state.ResetReaderCounters();
    if (choice.UsesMft())
        ShowStartHint("Reading the NTFS master file table...", false);
    else if (choice.UsesDirect())
        ShowStartHint("Reading " + fileSystemName + " file system metadata...", false);
    else
        ShowStartHint("Processing files...", false);
    fStatusPanels->ScanProgressBar->setValue(0);
    fStatusPanels->ScanProgressBar->SetMarquee(true);

    // Accepted once the task has been taken on, abandoned when it could not be started. The worker
    // can begin before this function goes on, and learns the outcome from here.
    request->LaunchLifetime = std::make_shared<TComparisonLoadLifetime>();
    try {
        TScanWay way = choice.Way;
        // The closure holds the shared request, so it outlives this function for as long as the
        // worker runs.
        fSession.StartScanTask([this, request, way] { RunScanWorker(*this, request, way); }, scanPath);
        request->ScanLaunchAcceptedAt = GetTickCount();
        request->LaunchLifetime->Accept();
    } catch (...) {
        request->LaunchLifetime->Abandon();
        // The old scan is already gone, so the window returns to its state without a scan, with
        // Stop and the progress bar reset, before the error goes on to the caller.
        ResetScanStartState();
        LogDiagnostic("ScanFolder", "Could not start scan task. Path=" + Quoted(scanPath) + "; " +
                                        DescribeException(std::current_exception()));
        throw;
    }
    fScanProgressTimer->start();
    // One progress step is queued at once, so the first figures do not have to wait for a full
    // timer interval.
    QueueOnMainThread([this] { tmrScanProgressTimer(); });
    UpdateCommandStates();
}

// The question before a direct read in an unelevated process.
TMainWindow::TElevationChoice TMainWindow::AskElevationForDirectScan(const std::string& scanPath,
                                                                     const std::string& fileSystemName,
                                                                     std::function<void()> readPlainly) {
    bool alwaysStart = IsAlwaysStartAsAdministrator();
    // The prompt can change alwaysStart through its check box. The earlier value is kept to see
    // whether the user has switched it off.
    bool wasAlways = alwaysStart;
    QMessageBox::StandardButton answer = fServices.ShowElevationPrompt(this, fileSystemName, alwaysStart);
    if (answer == QMessageBox::Yes) {
        SetAlwaysStartAsAdministrator(alwaysStart);
        // The path travels as one argument of the vector: no quoting to get wrong.
        fElevation->Start(
            GetModuleFileName(), {scanPath},
            [this, alwaysStart, readPlainly = std::move(readPlainly)](const TElevatedStartAnswer& started) {
                // The answer can arrive after the window has really begun to close, when neither a
                // message nor a new scan makes sense.
                if (fRealClose)
                    return;
                if (started.Started) {
                    LogDiagnostic("ScanFolder", "Restarting as administrator for direct metadata scan.");
                    // The elevated copy has been given the path and does the scan, so this process
                    // leaves the work to it.
                    close();
                    return;
                }
                // The failure is shown in a message only when always starting as administrator was
                // chosen; otherwise the log has it and the scan simply goes on as a plain read.
                if (alwaysStart)
                    fServices.ShowElevationFailure(this, started.Error);
                LogDiagnostic("ScanFolder", "Restart as administrator declined or failed. "
                                            "Falling back to Win32 scan.");
                // Leads back into StartScan with drNotElevated, provided that no newer request or
                // Stop has come in between.
                readPlainly();
            });
        return TElevationChoice::ecElevating;
    }
    if (answer == QMessageBox::No) {
        // After a No only switching the setting off is stored. A box newly checked and then
        // answered with No does not turn it on.
        if (wasAlways && !alwaysStart)
            SetAlwaysStartAsAdministrator(false);
        LogDiagnostic("ScanFolder", "User selected non-admin scan. Falling back to Win32 scan.");
        return TElevationChoice::ecPlainRead;
    }
    // Any other answer, including closing the dialog, starts no scan and leaves the shown one in
    // place.
    return TElevationChoice::ecCancel;
}

// Undoes what the start has set on the window and in the session. It does not bring back the
// previous scan, which has been retired by then.
void TMainWindow::ResetScanStartState() {
    fSession.ResetScanStart();
    fScanProgressTimer->stop();
    fStatusPanels->ScanProgressBar->SetMarquee(false);
    fStatusPanels->ScanProgressBar->setValue(0);
    fStatusPanels->ScanProgressBar->SetText(QString());
    ShowStartHint("Ready to scan", true);
    UpdateCommandStates();
}

void TMainWindow::ShowScanStopping(bool stopping) {
    fBtnStop->setText(stopping ? QStringLiteral("Stopping...") : QStringLiteral("Stop"));
    UpdateScanStatus();
}

// ---- The scan task's steps on the UI thread -------------------------------------------------

void TMainWindow::ScanRootInitialized(const TScanRequestPtr& request) {
    // Called from the scan's worker, as are the next steps. The request is captured as a shared
    // pointer, so it is still there when the UI thread gets to it.
    QueueOnMainThread([this, request] { ShowScanRoot(request); });
}

void TMainWindow::QueuePostReadStep(const TScanRequestPtr& request, bool masterFileTable) {
    QueueOnMainThread([this, request, masterFileTable] { RunPostReadStep(request, masterFileTable); });
}

void TMainWindow::QueueScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) {
    QueueOnMainThread([this, request, finishQueuedAt] { DeliverScanCompletion(request, finishQueuedAt); });
}

void TMainWindow::ShowScanErrorMessage(const TScanRequestPtr& request, const std::string& folderName,
                                       const std::string& errorMessage) {
    // The log gets the error straight away, from the calling thread. The message is decided later
    // on the UI thread and is left out if the scan was cancelled in the meantime.
    LogDiagnostic("ScanError", "Path=" + Quoted(folderName) + "; Message=" + Quoted(errorMessage));
    QueueOnMainThread([this, request, folderName, errorMessage] {
        if (fSession.IsScanCancelled(*request))
            return;
        fServices.ShowError(this, "Scan error", "Error scanning " + folderName + "\n" + errorMessage);
    });
}

void TMainWindow::CountScan() {
    CountUsage("NumScansRan");
}

void TMainWindow::ShowScanRoot(const TScanRequestPtr& request) {
    if (fSession.IsScanCancelled(*request))
        return;
    // The folder enters the recent list only here, when its root has been read, so a scan that
    // never got that far leaves no entry.
    fScanMenu->AddRecentFolder(request->Target.RootPath);
    HideStartHint();
    fTreeRootCount = 1;
    fFolderTree->ShowRoot(fSession.GetCurrentScan());
    UpdateScanStatus();
}

void TMainWindow::RunPostReadStep(const TScanRequestPtr& request, bool masterFileTable) {
    const TScanTarget& target = request->Target;
    // Discovery can begin right after the master file table is read, ahead of the scan's end, but
    // only for an unfiltered scan of a whole fixed drive that was not cancelled.
    const bool discoversDrive = masterFileTable && !fSession.IsScanCancelled(*request) &&
                                !request->FileFilter && target.IsFixedDriveRoot();
    ShowProcessingState(target.RootPath, request->ScanGeneration, discoversDrive);
}

void TMainWindow::ShowProcessingState(const std::string& path, int32_t generation, bool discoversDrive) {
    // The session says whether the processing state is still due for this generation, and the
    // discovery is decided by the caller. Observers hear of both in one notice.
    const TVolumeRead read{.RootPath = path,
                           .Generation = generation,
                           .ProcessingStateDue = fSession.TakeProcessingStateNotice(generation),
                           .DrivesDiscoveryDue = discoversDrive};
    // CompleteScan can come here for a state that was already taken, and then there is nothing to
    // announce.
    if (!read.ProcessingStateDue && !read.DrivesDiscoveryDue)
        return;
    const uint64_t start = GetTickCount64();
    if (read.ProcessingStateDue)
        LogDiagnostic("ScanOverview", "Showing post-MFT processing state for " + Quoted(path) + ".");
    fSession.NotifyVolumeRead(read);
    if (read.ProcessingStateDue)
        LogDiagnostic("ScanOverview",
                      "Post-MFT processing state applied in " + ElapsedMs(start, GetTickCount64()) + " ms.");
}

void TMainWindow::DeliverScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) {
    // A completion queued by a scan that has since been replaced must not finish the new one.
    if (request->ScanGeneration != fSession.GetGeneration())
        return;
    // Set before CompleteScan so that the observers it notifies already find the results
    // published.
    fSession.SetResultsPublished(true);
    // The unsigned subtraction stays right when the 32-bit tick counter wraps: queued at
    // 4294967290 and delivered at 10 gives 16 ms.
    LogDiagnostic("ScanFinished", "Completion callback queue wait " +
                                      std::to_string(static_cast<uint32_t>(GetTickCount() - finishQueuedAt)) +
                                      " ms.");
    CompleteScan({.TakeAutomaticSnapshot = true, .RunFollowUpWork = true});
}

void TMainWindow::LogSuspiciousEmptyScan(TIndexedRootFolder& scan) {
    // Only a scan with no filter, no folders, no files and no failures is looked into. Each of the
    // others has an explanation for being empty or is not empty at all.
    if (scan.GetFileFilter() || scan.GetTotalFolderNumber() != 0 || scan.GetTotalFileNumber() != 0 ||
        scan.GetFailCount() != 0)
        return;
    std::string path = scan.GetFullPath();
    std::string failure;
    // The folder is listed a second time, independently of the scan. A negative count means that
    // the listing failed, with the reason in failure.
    int64_t count = CountFolderEntries(path, failure);
    if (count < 0)
        LogDiagnostic("ScanFinished", "Could not enumerate " + Quoted(path) + " for diagnostics: " + failure);
    LogDiagnostic("ScanFinished", "Suspicious empty scan detected for " + Quoted(path) +
                                      ". Immediate entry count=" + std::to_string(count));
    // Entries exist although the scan found none, so an error is recorded for the path. With a
    // count of 0 the folder really is empty and nothing is recorded.
    if (count > 0)
        RecordScanError(fSession.GetState(), fSession.GetGeneration(), nullptr, scan.GetTarget(), path,
                        kUnexpectedlyEmptyScanError, "");
}

// Closes a scan on the UI thread: progress off, final sorting, then the observers. Their step
// times come back in completion and go into the closing log line.
void TMainWindow::CompleteScan(TScanCompletion completion) {
    if (fSession.IsClosing())
        return;
    uint64_t start = GetTickCount64();
    fScanProgressTimer->stop();
    fStatusPanels->ScanProgressBar->SetMarquee(false);
    fStatusPanels->ScanProgressBar->setValue(0);
    TScanState& state = fSession.GetState();
    state.MftReading = false;
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan()) {
        // The master file table is asked about first, because such a scan is a direct one as well
        // and would otherwise be logged under a FAT name.
        const char* mode = state.LastScanUsedMft ? "MFT"
                           : state.LastScanUsedDirect
                               ? (state.LastDirectFileSystem == vfsExFat ? "exFAT" : "FAT32")
                               : "Win32";
        LogDiagnostic("ScanFinished", "Path=" + Quoted(scan->GetFullPath()) + "; Mode=" + mode +
                                          "; Folders=" + FormatCount(scan->GetTotalFolderNumber()) +
                                          "; Files=" + FormatCount(scan->GetTotalFileNumber()) +
                                          "; Failures=" + FormatCount(scan->GetFailCount()) +
                                          "; FilterKind=" + std::to_string(fSession.GetViewFilter().Kind));
        // Runs before UpdateScanStatus because it can add an error, which the status should then
        // include.
        LogSuspiciousEmptyScan(*scan);
    }
    UpdateScanStatus();
    const uint64_t treeStart = GetTickCount64();
    // The sorting comes before RestoreAfterRescan, so that the restored view meets the rows in
    // their final order.
    fFolderTree->CheckResortInitializedNodes();
    const uint64_t finalTreeMs = GetTickCount64() - treeStart;
    fFolderTree->RestoreAfterRescan();
    UpdateCommandStates();

    if (completion.RunFollowUpWork) {
        ++fCompletedScanCount;
        TIndexedRootFolder* scan = fSession.GetCurrentScan();
        // A direct scan that has not shown its processing state gets it now, ahead of the
        // completion. Discovery is passed as false because the completion below carries that
        // decision itself.
        if (state.LastScanUsedDirect && scan && !fSession.IsProcessingStateShown(fSession.GetGeneration()))
            ShowProcessingState(scan->GetFullPath(), fSession.GetGeneration(), false);
        completion.DiscoversDrive =
            scan && scan->GetTarget().IsFixedDriveRoot() && !fSession.GetViewFileFilter();
        // Copied now because the session's own value is reset at the end of this method.
        completion.PreserveOverview = fSession.GetPreserveOverview();
    }
    fSession.NotifyScanCompleted(completion);
    // The times exist only after NotifyScanCompleted, when the observers have run their steps.
    const uint64_t comparisonMs = completion.GetStepMs("Comparison");
    const uint64_t overviewMs = completion.GetStepMs("Overview");
    LogDiagnostic("ScanFinished",
                  "Post-scan UI work completed in " + ElapsedMs(start, GetTickCount64()) +
                      " ms; FinalTree=" + std::to_string(finalTreeMs) +
                      " ms; Overview=" + std::to_string(comparisonMs + overviewMs) +
                      " ms; AutomaticComparison=" + std::to_string(comparisonMs) +
                      " ms; OverviewRefresh=" + std::to_string(overviewMs) +
                      " ms; Discovery=" + std::to_string(completion.GetStepMs("Discoveries")) + " ms");
    // The decision to keep the overview holds for one scan; the next start makes its own.
    fSession.SetPreserveOverview(false);
}

void TMainWindow::btnRefreshClick() {
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan())
        ScanFolder(scan->GetFullPath());
}

void TMainWindow::btnStopClick() {
    // A scan asked for and not started yet stops too: what was shown before stays.
    ++fScanRequest;
    // Cancels the look at the disk, so its answer no longer starts a scan, and then stops a task
    // that is already running. Both can be called when there is nothing to stop.
    if (fScanSetUp)
        fScanSetUp->Cancel();
    fScanStop->StopByUser();
}

void TMainWindow::btnRestartAsAdminClick() {
    // One password prompt at a time.
    if (fElevation->IsWaiting())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::vector<std::string> arguments;
    // One argument, the scan's path, or an empty one without a scan.
    arguments.push_back(scan ? scan->GetFullPath() : std::string());
    // The window goes on while the prompt is up; its answer closes it or says why not.
    fElevation->Start(GetModuleFileName(), std::move(arguments), [this](const TElevatedStartAnswer& started) {
        // The window may have closed for good while the password prompt was up; its answer then
        // has nothing left to act on.
        if (fRealClose)
            return;
        if (started.Started) {
            close();
            return;
        }
        // A dismissed password prompt was the user's choice; anything else says why.
        if (started.Error == ERROR_CANCELLED)
            return;
        LogDiagnostic("Elevation", "Restart as administrator failed. Error=" + std::to_string(started.Error));
        fServices.ShowError(this, "Restart As Administrator",
                            RestartAsAdministratorFailureText(started.Error));
    });
}

} // namespace bh
