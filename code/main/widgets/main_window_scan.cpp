// The scan command: from a path to the running scan task, its queued steps,
// its completion and its cancellation.

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "main/folder_entry_count.h"
#include "main/scan_workers.h"
#include "main/startup.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/closing_flag.h"
#include "session/log_text.h"
#include "session/scan_errors.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace bh {

namespace {

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

// The view filter's wildcard for the log, "<none>" without one.
std::string FilterMask(const IFileFilterPtr& filter) {
    return filter ? filter->GetWildCard() : std::string("<none>");
}

std::string Ms(uint64_t from, uint64_t to) {
    return std::to_string(static_cast<int64_t>(to - from));
}

} // namespace

bool TMainWindow::IsSameScanPath(const std::string& scanPath) const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return scan && SameScanPath(scan->GetFullPath(), scanPath);
}

void TMainWindow::ScanFolder(const std::string& path) {
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh))
        return;
    auto request = std::make_shared<TScanRequest>();
    request->ScanRequestTick = GetTickCount();
    // The folder and its volume are found once, here; the task, the readers
    // and the tree take them from the request.
    request->Target = fServices.DescribeScanTarget(path);
    TScanTarget& target = request->Target;
    const std::string& scanPath = target.RootPath;
    bool localDriveRoot = target.IsLocalDriveRoot();
    if (localDriveRoot && !fServices.EnsureVolumeAccessible(this, target))
        return;

    TScanVolumeIdentity identity;
    if (localDriveRoot) {
        identity = {target.MountPoint, target.SerialNumber};
    } else if (IsSameScanPath(scanPath)) {
        identity = fSession.GetState().GetVolumeIdentity();
    }

    std::string fileSystemName = localDriveRoot ? target.FileSystemName : std::string();
    TScanWayChoice choice = ChooseScanWay(localDriveRoot, fileSystemName);
    fSession.GetState().SetLastScanWay(choice.UsesMft(), choice.UsesDirect(), choice.DirectFileSystem);
    LogDiagnostic("ScanFolder",
                  "Starting scan. Requested=" + Quoted(path) + "; Normalized=" + Quoted(scanPath) +
                      "; FileSystem=" + Quoted(fileSystemName) +
                      "; UseDirect=" + TrueFalse(choice.UsesDirect()) +
                      "; FilterKind=" + std::to_string(static_cast<int>(GetCurrentFilterKind())) +
                      "; FilterMask=" + Quoted(FilterMask(fViewFilters->GetCurrentFilter())));
    LogDiagnostic("ScanFolder", "Disk speed. " + DescribeDiskSpeed(target));

    if (choice.UsesDirect() && !fServices.IsElevated()) {
        bool closeWindow = false;
        if (!AskElevationForDirectScan(scanPath, fileSystemName, choice, closeWindow))
            return;
        if (closeWindow) {
            close();
            return;
        }
    }
    LogDiagnostic("ScanFolder",
                  std::string("Scan mode selected. UseDirect=") + TrueFalse(choice.UsesDirect()) +
                      "; FileSystem=" + Quoted(GetVolumeFileSystemName(choice.DirectFileSystem)));

    CancelComparisonLoad();
    RememberTreeForRescan();
    TIndexedRootFolder* previous = GetCurrentScan();
    bool preserveOverview = previous && IsSameScanPath(scanPath) && identity.Serial != 0 &&
                            identity.Serial == previous->GetVolumeSerialNumber() &&
                            !fViewFilters->GetCurrentFilter() && !previous->GetFileFilter();

    uint64_t cancelStart = GetTickCount64();
    CancelRunningScan();
    request->CancelCurrentScanMs = static_cast<uint32_t>(GetTickCount64() - cancelStart);
    if (fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) || IsMainWindowClosing())
        return;

    HideFeatureHint();
    fSession.SetResultsPublished(false);
    fSession.SetPreserveOverview(preserveOverview);
    fTreeRootCount = 0;
    ReconcileComparisonReference(scanPath, identity.Serial, identity.Root);

    fSession.AdvancePresentationGeneration();
    request->ScanGeneration = fSession.GetState().ScanGeneration;
    request->DirectFileSystem = choice.DirectFileSystem;
    request->FileFilter = fViewFilters->GetCurrentFilter();
    request->CollectChildEntryCounts = !request->FileFilter;
    request->AutomaticSnapshotWaitMs = WaitForAutomaticSnapshotTask();

    // The tree's nodes and held changes go before the scan they show.
    ClearTree();
    fSession.GetDeferredChanges().DropScan(GetCurrentScan());
    RetireScan(fSession.GetState().TakeCurrentScan());
    fSession.GetState().SetVolumeIdentity({});
    ClearDiscoveryResults();

    fStatusPanels->lblErrors->hide();
    fBtnStop->setEnabled(true);
    fSession.GetState().ScanStartTick = GetTickCount64();
    fSession.GetState().ScanFinishTick = 0;
    fSession.GetState().ResetReaderCounters();
    fSession.GetState().MftReading = choice.UsesDirect();
    if (choice.UsesMft())
        ShowStartHint("Reading the NTFS master file table...", false);
    else if (choice.UsesDirect())
        ShowStartHint("Reading " + fileSystemName + " file system metadata...", false);
    else
        ShowStartHint("Processing files...", false);
    fStatusPanels->ScanProgressBar->setValue(0);
    fStatusPanels->ScanProgressBar->SetMarquee(true);

    request->LaunchLifetime = std::make_shared<TComparisonLoadLifetime>();
    try {
        TScanWay way = choice.Way;
        fSession.SetScanTask(
            TThreadPool::Default().CreateTask([this, request, way] { RunScanWorker(*this, request, way); }));
        fSession.GetScanTask()->Start();
        request->ScanLaunchAcceptedAt = GetTickCount();
        request->LaunchLifetime->Accept();
    } catch (...) {
        request->LaunchLifetime->Abandon();
        ResetScanStartState();
        LogDiagnostic("ScanFolder", "Could not start scan task. Path=" + Quoted(scanPath) + "; " +
                                        DescribeException(std::current_exception()));
        throw;
    }
    fScanProgressTimer->start();
    std::weak_ptr<TMainWindow*> self = fSelf;
    GetUiThread()->Queue([self] {
        if (auto window = self.lock())
            (*window)->RefreshScanProgressNow();
    });
    UpdateActionStates();
}

// The question before a direct read in an unelevated process. False ends
// the command; closeWindow asks the caller to close after an elevated copy started.
bool TMainWindow::AskElevationForDirectScan(const std::string& scanPath, const std::string& fileSystemName,
                                            TScanWayChoice& choice, bool& closeWindow) {
    bool alwaysStart = IsAlwaysStartAsAdministrator();
    bool wasAlways = alwaysStart;
    QMessageBox::StandardButton answer = fServices.ShowElevationPrompt(this, fileSystemName, alwaysStart);
    if (answer == QMessageBox::Yes) {
        SetAlwaysStartAsAdministrator(alwaysStart);
        DWORD errorCode = ERROR_SUCCESS;
        // The path travels as one argument of the vector: no quoting to get wrong.
        if (fServices.LaunchElevated(GetModuleFileName(), {scanPath}, errorCode)) {
            LogDiagnostic("ScanFolder", "Restarting as administrator for direct metadata scan.");
            closeWindow = true;
            return true;
        }
        if (alwaysStart)
            fServices.ShowElevationFailure(this, errorCode);
        LogDiagnostic("ScanFolder",
                      "Restart as administrator declined or failed. Falling back to Win32 scan.");
    } else if (answer == QMessageBox::No) {
        if (wasAlways && !alwaysStart)
            SetAlwaysStartAsAdministrator(false);
        LogDiagnostic("ScanFolder", "User selected non-admin scan. Falling back to Win32 scan.");
    } else {
        return false;
    }
    choice = TScanWayChoice{};
    fSession.GetState().SetLastScanWay(false, false, vfsUnknown);
    return true;
}

void TMainWindow::ResetScanStartState() {
    fSession.SetScanTask(nullptr);
    fSession.GetState().ScanStartTick = 0;
    fSession.GetState().ScanFinishTick = 0;
    fSession.GetState().ResetReaderCounters();
    fSession.GetState().MftReading = false;
    fSession.SetResultsPublished(false);
    fSession.SetPreserveOverview(false);
    fScanProgressTimer->stop();
    fStatusPanels->ScanProgressBar->SetMarquee(false);
    fStatusPanels->ScanProgressBar->setValue(0);
    fStatusPanels->ScanProgressBar->SetText(QString());
    ShowStartHint("Ready to scan", true);
    UpdateActionStates();
}

void TMainWindow::CancelRunningScan() {
    bool cleanupRefreshActive = fSession.IsCleanupRefreshActive();
    CancelFileTransformLeases();
    fSession.CancelTreeReaders();
    JoinFileTransformTasks();
    fSession.WaitForTreeReaders();
    CancelOverviewAnalysis();
    ClearComparisonChoices();
    CancelDiscoveries();

    // The generation moves on before the scan is marked cancelled: a task that
    // publishes its root meanwhile sees one or the other (PublishScanRoot).
    int32_t generation = fSession.AdvanceGeneration();
    InvalidateReviews(generation);
    if (TIndexedRootFolder* scan = GetCurrentScan())
        scan->SetCancelled(true);
    if (fSession.HasScanTask()) {
        WaitForTask(fSession.GetScanTask());
        if (TIndexedRootFolder* scan = GetCurrentScan())
            scan->SetCancelled(true);
    }

    bool closeAfterRefresh = cleanupRefreshActive && fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh);
    bool published = fSession.AreResultsPublished();
    fSession.SetScanTask(nullptr);
    fSession.SetResultsPublished(false);
    fSession.CancelCleanupRefresh();
    if (!published) {
        CompleteScan(false, false);
        if (closeAfterRefresh)
            GetUiThread()->PostMessage(fMessages.GetRef(), {WM_CLOSE_AFTER_CLEANUP_REFRESH, 0, 0});
    }
}

void TMainWindow::RetireScan(std::unique_ptr<TIndexedRootFolder> scan) {
    fSession.GetRetirement().RetireScan(std::move(scan));
}

bool TMainWindow::IsScanCancelled(const TScanRequest& request) {
    return IsMainWindowClosing() || request.ScanGeneration != fSession.GetState().ScanGeneration;
}

void TMainWindow::ScanRootInitialized(const TScanRequestPtr& request) {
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
    LogDiagnostic("ScanError", "Path=" + Quoted(folderName) + "; Message=" + Quoted(errorMessage));
    QueueOnMainThread([this, request, folderName, errorMessage] {
        if (IsScanCancelled(*request))
            return;
        fServices.ShowError(this, "Scan error", "Error scanning " + folderName + "\n" + errorMessage);
    });
}

void TMainWindow::CountScan() {
    IncrementUsageCounter("NumScansRan");
}

void TMainWindow::ShowScanRoot(const TScanRequestPtr& request) {
    if (IsScanCancelled(*request))
        return;
    AddRecentFolder(request->Target.RootPath);
    HideStartHint();
    fTreeRootCount = 1;
    fTreeModel->SetRootEntry(GetCurrentScan());
    FileTreeView->SetNodeExpanded(fTreeModel->GetRootNode(), true);
    UpdateScanStatus();
}

void TMainWindow::RunPostReadStep(const TScanRequestPtr& request, bool masterFileTable) {
    const TScanTarget& target = request->Target;
    ShowPostMftState(target.RootPath, request->ScanGeneration);
    if (!masterFileTable || IsScanCancelled(*request) || request->FileFilter || !target.IsFixedDriveRoot())
        return;
    LogDiagnostic("InstalledApps", "Starting installed-application discovery after the MFT read for " +
                                       Quoted(target.RootPath) + ".");
    try {
        BeginInstalledAppDiscovery(target.RootPath);
    } catch (...) {
        LogDiagnostic("InstalledApps",
                      "Could not start post-MFT discovery: " + DescribeException(std::current_exception()));
    }
}

void TMainWindow::DeliverScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) {
    if (request->ScanGeneration != fSession.GetState().ScanGeneration)
        return;
    fSession.SetResultsPublished(true);
    LogDiagnostic("ScanFinished", "Completion callback queue wait " +
                                      std::to_string(static_cast<uint32_t>(GetTickCount() - finishQueuedAt)) +
                                      " ms.");
    CompleteScan(true, true);
}

void TMainWindow::ShowPostMftState(const std::string& path, int32_t generation) {
    if (!fSession.TakeProcessingStateNotice(generation))
        return;
    uint64_t start = GetTickCount64();
    LogDiagnostic("ScanOverview", "Showing post-MFT processing state for " + Quoted(path) + ".");
    try {
        BeginComparisonChoiceLoad(path);
    } catch (...) {
        LogDiagnostic("ComparisonChoices",
                      "Could not start saved-scan discovery: " + DescribeException(std::current_exception()));
    }
    try {
        StartAutomaticComparison();
    } catch (...) {
        LogDiagnostic("ComparisonLoad", "Could not preload automatic comparison: " +
                                            DescribeException(std::current_exception()));
    }
    LogDiagnostic("ScanOverview",
                  "Post-MFT processing state applied in " + Ms(start, GetTickCount64()) + " ms.");
}

void TMainWindow::LogSuspiciousEmptyScan(TIndexedRootFolder& scan) {
    if (scan.GetFileFilter() || scan.GetTotalFolderNumber() != 0 || scan.GetTotalFileNumber() != 0 ||
        scan.GetFailCount() != 0)
        return;
    std::string path = scan.GetFullPath();
    std::string failure;
    int64_t count = CountFolderEntries(path, failure);
    if (count < 0)
        LogDiagnostic("ScanFinished", "Could not enumerate " + Quoted(path) + " for diagnostics: " + failure);
    LogDiagnostic("ScanFinished", "Suspicious empty scan detected for " + Quoted(path) +
                                      ". Immediate entry count=" + std::to_string(count));
    if (count > 0)
        RecordScanError(fSession.GetState(), nullptr, scan.GetTarget(), path, kUnexpectedlyEmptyScanError,
                        "");
}

void TMainWindow::CompleteScan(bool takeAutomaticSnapshot, bool runFollowUpWork) {
    if (IsMainWindowClosing())
        return;
    uint64_t start = GetTickCount64();
    fScanProgressTimer->stop();
    fStatusPanels->ScanProgressBar->SetMarquee(false);
    fStatusPanels->ScanProgressBar->setValue(0);
    fSession.GetState().MftReading = false;
    uint64_t finalTreeMs = 0;
    if (TIndexedRootFolder* scan = GetCurrentScan()) {
        const char* mode = fSession.GetState().LastScanUsedMft ? "MFT"
                           : fSession.GetState().LastScanUsedDirect
                               ? (fSession.GetState().LastDirectFileSystem == vfsExFat ? "exFAT" : "FAT32")
                               : "Win32";
        LogDiagnostic("ScanFinished",
                      "Path=" + Quoted(scan->GetFullPath()) + "; Mode=" + mode +
                          "; Folders=" + FormatCount(scan->GetTotalFolderNumber()) +
                          "; Files=" + FormatCount(scan->GetTotalFileNumber()) +
                          "; Failures=" + FormatCount(scan->GetFailCount()) +
                          "; FilterKind=" + std::to_string(static_cast<int>(GetCurrentFilterKind())));
        LogSuspiciousEmptyScan(*scan);
    }
    UpdateScanStatus();
    uint64_t treeStart = GetTickCount64();
    CheckResortInitializedNodes();
    finalTreeMs = GetTickCount64() - treeStart;
    RestoreTreeAfterRescan();
    UpdateActionStates();

    uint64_t comparisonMs = 0, overviewMs = 0, discoveryMs = 0;
    if (runFollowUpWork) {
        ++fCompletedScanCount;
        TIndexedRootFolder* scan = GetCurrentScan();
        if (fSession.GetState().LastScanUsedDirect && scan &&
            !fSession.IsProcessingStateShown(fSession.GetGeneration()))
            ShowPostMftState(scan->GetFullPath(), fSession.GetState().ScanGeneration);
        bool discover = scan && scan->GetTarget().IsFixedDriveRoot() && !fViewFilters->GetCurrentFilter();
        uint64_t stepStart = GetTickCount64();
        try {
            StartAutomaticComparison();
        } catch (...) {
            LogDiagnostic("ComparisonLoad", "Could not start automatic comparison: " +
                                                DescribeException(std::current_exception()));
        }
        comparisonMs = GetTickCount64() - stepStart;
        stepStart = GetTickCount64();
        StartPostScanOverview(fSession.GetPreserveOverview());
        overviewMs = GetTickCount64() - stepStart;
        if (discover) {
            stepStart = GetTickCount64();
            LogDiagnostic("ScanOverview",
                          "Starting post-scan discovery work for " + Quoted(scan->GetFullPath()) + ".");
            StartDriveDiscoveries(scan->GetFullPath());
            discoveryMs = GetTickCount64() - stepStart;
        }
    }
    std::string reason;
    bool snapshotQueued = takeAutomaticSnapshot && QueueAutomaticSnapshot(reason);
    if (!snapshotQueued)
        ShowNextFeatureHint(false, reason);
    TryStartNextReviewRefresh();
    LogDiagnostic("ScanFinished", "Post-scan UI work completed in " + Ms(start, GetTickCount64()) +
                                      " ms; FinalTree=" + std::to_string(finalTreeMs) +
                                      " ms; Overview=" + std::to_string(comparisonMs + overviewMs) +
                                      " ms; AutomaticComparison=" + std::to_string(comparisonMs) +
                                      " ms; OverviewRefresh=" + std::to_string(overviewMs) +
                                      " ms; Discovery=" + std::to_string(discoveryMs) + " ms");
    fSession.SetPreserveOverview(false);
}

void TMainWindow::btnRefreshClick() {
    if (TIndexedRootFolder* scan = GetCurrentScan())
        ScanFolder(scan->GetFullPath());
}

void TMainWindow::btnStopClick() {
    CancelRunningScan();
}

void TMainWindow::btnRestartAsAdminClick() {
    TIndexedRootFolder* scan = GetCurrentScan();
    std::vector<std::string> arguments;
    // One argument, the scan's path, or an empty one without a scan.
    arguments.push_back(scan ? scan->GetFullPath() : std::string());
    DWORD errorCode = ERROR_SUCCESS;
    if (fServices.LaunchElevated(GetModuleFileName(), arguments, errorCode))
        close();
}

} // namespace bh
