// The overview pane's host in the main window: the pane beside the folder
// tree with its events, showing and hiding it, its width when the window
// changes, the refresh started from the pane and its end, and the pane's
// command states.

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "platform/exceptions.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"

#include <QAction>
#include <QToolButton>

namespace bh {

namespace {

constexpr const char* kOverviewPaneName = "btnOverviewPane";

} // namespace

void TMainWindow::CreateOverviewPane(QWidget* TreeHost) {
    fOverviewHost =
        std::make_unique<TOverviewHost>(this, TreeHost, GetOptions().GetOption("ScanOverviewWidth"));
    // The pane knows nothing of the window: each of its commands comes back through one of these
    // callbacks. They capture the window itself, so the pane must not call them once the window is
    // gone.
    fOverviewHost->CreatePane({
        .OnComparisonSelected =
            [this](const std::string& fileName) {
                // The exception ends here because the callback is run from the pane's user
                // interface, where nobody above could handle it. A failed change of comparison is
                // logged and the window goes on.
                try {
                    SelectComparison(fileName);
                } catch (...) {
                    LogDiagnostic("ComparisonLoad", "Could not change the comparison: " +
                                                        DescribeException(std::current_exception()));
                }
            },
        .OnSave = [this] { btnSaveScanClick(); },
        .OnManageScans = [this] { menuManageScansClick(); },
        .OnRefresh =
            [this] {
                // OverviewRefreshRequested cleans up after itself and throws again, so this is the
                // place where a failed refresh ends up in the log.
                try {
                    OverviewRefreshRequested();
                } catch (...) {
                    LogDiagnostic("ScanOverview", "Could not refresh the overview: " +
                                                      DescribeException(std::current_exception()));
                }
            },
        .OnHideRequested = [this] { ShowOverviewPane(false); },
    });
    // Goes through the common method so that the toolbar button is checked too, if it exists by
    // now.
    ShowOverviewPane(true);
}

void TMainWindow::ApplyOverviewTheme() {
    if (fOverviewHost)
        fOverviewHost->ApplyTheme();
}

void TMainWindow::ShowOverviewPane(bool Visible) {
    if (!fOverviewHost)
        return;
    fOverviewHost->ShowOverviewPane(Visible, FileTreeView);
    // The button follows the pane whichever way the change came, including the pane's own request
    // to hide. It is found by its object name and may be absent.
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        button->setChecked(Visible);
}

void TMainWindow::OverviewRefreshRequested() {
    TIndexedRootFolder* scan = GetCurrentScan();
    // A refresh is refused without a word while the window closes, a scan runs, or other work is
    // still reading or replacing the data it would start from. Past this point there is a scan,
    // and none of these jobs is under way.
    if (IsMainWindowClosing() || !scan || fSession.HasScanTask() || IsOverviewAnalysisBusy() ||
        HasRunningPrintQueueDiscovery() || IsComparisonLoading() || IsComparisonChoiceLoadBusy() ||
        fSession.IsScanTreeBusy() || fSession.IsCleanupRefreshActive() ||
        fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) ||
        fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders))
        return;
    if (IScanOverviewPane* pane = fOverviewHost->GetPane())
        pane->SetBackgroundStatus({});
    // Set before any work starts, so that a step finishing early already finds the refresh marked
    // as active and can end it.
    fOverviewHost->SetManualOverviewRefreshActive(true);
    const std::string root = scan->GetFullPath();
    // Installed applications are searched for only on a whole fixed drive shown without a filter;
    // a scan of a single folder or a filtered one does not cover them.
    const bool discover = scan->GetTarget().IsFixedDriveRoot() && !fViewFilters->GetCurrentFilter();
    try {
        if (discover)
            BeginInstalledAppDiscovery(root);
        BeginComparisonChoiceLoad(root, true);
        RefreshOverviewPane(true, false, false);
        if (discover)
            StartDriveDiscoveries(root);
        UpdateActionStates();
    } catch (...) {
        // Something may have started before the exception, so the refresh is ended by the usual
        // method: the mark goes now if everything is idle, and otherwise stays until the running
        // work is done.
        CompleteManualOverviewRefresh();
        throw;
    }
    // If nothing was left running in the background, this ends the refresh at once. Otherwise the
    // call returns early and a later call, made when the work has ended, clears the mark.
    CompleteManualOverviewRefresh();
}

void TMainWindow::CompleteManualOverviewRefresh() {
    if (!fOverviewHost || !fOverviewHost->IsManualOverviewRefreshActive())
        return;
    // The parts of a refresh finish in no fixed order. Each end can call this method, and only the
    // call that finds them all idle goes on.
    if (IsOverviewAnalysisBusy() || IsComparisonChoiceLoadBusy() || HasRunningPrintQueueDiscovery())
        return;
    fOverviewHost->SetManualOverviewRefreshActive(false);
}

void TMainWindow::UpdateOverviewPaneStates(bool busy) {
    // Both the host and its pane can be missing, for example when states are updated while the
    // window is being built.
    IScanOverviewPane* pane = fOverviewHost ? fOverviewHost->GetPane() : nullptr;
    if (!pane)
        return;
    QAction* save = fSavedScans->GetSaveScanAction();
    // The pane's save button mirrors the menu action, so the rule for when saving is possible is
    // kept in one place.
    pane->SetSaveEnabled(save && save->isEnabled());
    pane->SetRefreshState(GetCurrentScan() && !IsMainWindowClosing(), busy);
    // A running scan counts as loading too, since the choices offered belong to the scan that is
    // about to be replaced.
    pane->SetComparisonChoicesLoading(IsComparisonChoiceLoadBusy() || fSession.HasScanTask());
    pane->SetManageScansEnabled(CanChangeComparison());
}

} // namespace bh
