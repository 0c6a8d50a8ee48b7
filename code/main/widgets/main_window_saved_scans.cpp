// Saved scans in the main window: the Compare-to drop-down's "Save current
// scan.." and "Manage saved scans...", what the saved-scans controller asks
// of the window, and what follows when the stored scans changed.

#include "foundation/diagnostic_log.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/main_window.h"
#include "platform/exceptions.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"

#include <QMenu>
#include <QToolButton>

namespace bh {

namespace {

// Set on the button when it is created and used to find it again when the theme changes, so both
// places must share it.
constexpr const char* kCompareButtonName = "btnViewCompare";
constexpr const char* kRefreshErrorTitle = "Saved scan refresh";
constexpr const char* kRefreshErrorLead = "Could not completely refresh Brenhavel saved-scan storage.";

} // namespace

void TMainWindow::CreateSavedScansCommands(TBrenhavelToolBar* Tab) {
    auto* menuCompareTo = new QMenu(this);
    menuCompareTo->setObjectName(QStringLiteral("menuCompareTo"));
    fSavedScans->AddCompareToCommands(menuCompareTo);
    // No click handler is passed: the button only opens the menu that the saved-scans controller
    // has filled.
    QToolButton* button = fCommandBar->AddLargeButton(
        Tab, QStringLiteral("Compared to scan..."), QStringLiteral("Compared to scan..."),
        LoadAppIcon(TAppIcon::aiCompare), nullptr, menuCompareTo);
    button->setObjectName(QString::fromUtf8(kCompareButtonName));
}

void TMainWindow::ApplySavedScansCommandsTheme() {
    // The icon is loaded again because the picture fits the theme it was loaded under. The button
    // may not exist yet.
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(kCompareButtonName)))
        button->setIcon(LoadAppIcon(TAppIcon::aiCompare));
}

void TMainWindow::btnSaveScanClick() {
    fSavedScans->SaveScan();
}

void TMainWindow::ManageSavedScans() {
    fSavedScans->ManageSavedScans();
}

void TMainWindow::menuManageScansClick() {
    ManageSavedScans();
}

bool TMainWindow::CanChangeComparison() const {
    // Another comparison may be chosen only when nothing is replacing, reading or loading the data
    // it would work on. The overview pane uses the same answer to enable its command for managing
    // scans.
    return !IsMainWindowClosing() && !fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) &&
           !fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders) && !fSession.HasScanTask() &&
           !IsComparisonLoading() && !IsComparisonChoiceLoadBusy() && !fSession.HasActiveTreeReaders();
}

TIndexedRootFolder* TMainWindow::ShownScan(int32_t& Generation) {
    Generation = GetScanGeneration();
    return GetCurrentScan();
}

bool TMainWindow::IsFileFilterInEffect() {
    return HasFileFilter();
}

bool TMainWindow::IsClosing() {
    return IsMainWindowClosing();
}

// Starts a background save that reads the scan tree under a lease for the given scan and
// generation. A null result means the lease was refused and no task was started, so the caller has
// to check for it.
ITaskPtr TMainWindow::StartSaveTreeReader(TIndexedRootFolder* Scan, int32_t Generation,
                                          TThreadProc CancelProc, TThreadProc Proc) {
    ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(Scan, Generation);
    if (!lease)
        return nullptr;
    try {
        lease->SetCancellation(std::move(CancelProc));
    } catch (...) {
        // If the cancellation cannot be set, no task will ever end the lease. It is completed
        // here, as the session would otherwise go on counting a reader that does not exist.
        lease->Complete();
        throw;
    }
    ITaskPtr task = fSession.StartTreeReaderTask(lease, std::move(Proc));
    // The new reader changes what is allowed, for instance CanChangeComparison, so the commands
    // are updated right away.
    UpdateActionStates();
    return task;
}

void TMainWindow::CountScanSaved() {
    IncrementUsageCounter("NumScansSaved");
}

// Only the one folder is refreshed, and the overview with it. The completion is moved into the
// request and runs through the queue rather than from here.
void TMainWindow::RefreshSavedScansFolder(const std::string& Folder, TThreadProc OnComplete) {
    QueueReviewRefresh({.Paths = {Folder},
                        .OnComplete = std::move(OnComplete),
                        .ErrorTitle = kRefreshErrorTitle,
                        .ErrorLead = kRefreshErrorLead,
                        .RefreshOverview = true});
}

void TMainWindow::WaitForAutomaticSnapshot() {
    WaitForAutomaticSnapshotTask();
}

void TMainWindow::OpenSavedScanAsReference(const std::string& FileName) {
    OpenSavedScan(FileName);
}

void TMainWindow::RefreshAfterSavedScanManagement(TThreadProc OnComplete) {
    // Asked once at the start, because clearing the comparison below would change the answer and
    // the last step still needs it.
    const bool referenceGone = IsReferenceScanFileGone();
    TIndexedRootFolder* scan = GetCurrentScan();
    if (scan) {
        try {
            // A failure to reload the choices is only logged; the steps after it, and above all
            // OnComplete, must still happen.
            BeginComparisonChoiceLoad(scan->GetFullPath(), true);
        } catch (const std::exception& e) {
            LogDiagnostic("ComparisonChoices",
                          std::string("Could not refresh saved scans after scan management: ") +
                              ExceptionClassName(e) + ": " + e.what());
        }
    }
    // An empty name clears the comparison, since the file it was made with no longer exists.
    if (referenceGone)
        SelectComparison({});
    BuildRecentScansMenu();
    if (scan) {
        std::string folder;
        // When the folder for the current scan cannot be determined, the general saved-scans
        // folder is refreshed in its place.
        try {
            folder = GetSavedScanFolder();
        } catch (const std::exception&) {
            folder = GetSavedScansFolder();
        }
        // OnComplete is handed over to the refresh here. The return keeps it from being called a
        // second time below, after it was moved from.
        RefreshSavedScansFolder(folder, std::move(OnComplete));
        return;
    }
    // Without a scan no refresh is queued, so the completion runs directly, before this method
    // returns.
    if (OnComplete)
        OnComplete();
    // Skipped when the reference was gone, because that path has already changed the comparison
    // through SelectComparison.
    if (!referenceGone)
        RefreshOverviewPane(/*Preserve=*/true, /*ComparisonOnly=*/false, /*DiscoveryOnly=*/false);
}

} // namespace bh
