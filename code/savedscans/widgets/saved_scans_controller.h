#pragma once
// The saved-scan commands of the main window's Compare-to drop-down: "Save
// current scan.." with its dialog and background save, "Open scan...", the
// compatible saved scans under "Previously Saved Scans" and "Manage saved
// scans..." with its window, and what follows when the stored scans changed.

#include "platform/thread_pool.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QIcon>
#include <QPointer>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace bh {

class TComparisonController;
struct TSaveScanRun;
class TOverviewRefreshRequests;

struct TSavedScansServices {
    // The Save Scan dialog, answering once it closed.
    TSaveScanDialogFunc OpenSaveScanDialog{};
    // The Manage Saved Scans window: true when a scan was chosen with Open.
    std::function<bool(QWidget* owner, const std::string& scanFolder, std::string& selectedFileName,
                       bool& automaticSnapshotsEnabled, bool& storageChanged)>
        ExecuteManageScans{};
    // The icon of a saved scan's root in "Previously Saved Scans"; none: no icon.
    std::function<QIcon(const std::string& rootFolder)> RootIcon;

    // The real dialog and window for every one left empty (RootIcon stays empty).
    void FillDefaults();
};

class TSavedScansController : public IScanSessionObserver {
public:
    TSavedScansController(TScanSession& session, IShell& shell, TComparisonController& comparison,
                          TOverviewRefreshRequests& overviewRefreshes, TSavedScansServices services = {});
    TSavedScansController(const TSavedScansController&) = delete;
    TSavedScansController& operator=(const TSavedScansController&) = delete;

    void SetServices(TSavedScansServices services);

    // Fills the Compare-to drop-down: "Open scan...", "Save current scan..",
    // and the sub-menu "Previously Saved Scans" with "Manage saved scans...".
    void InstallCompareToMenu(QMenu* compareToMenu);
    QAction* GetSaveScanAction() const { return fSaveScanAction; }
    QAction* GetManageScansAction() const { return fManageScansAction; }
    void OnUpdateCommandStates() override;

    // "Save current scan..": asks for a name and a file, then saves the shown
    // scan on a tree reader and publishes it. Returns once the dialog opened;
    // the save starts when it closed with Save, its end is told from the
    // event loop, and another save waits for it.
    void SaveScan();
    bool IsSaving() const { return fSaving; }
    // "Manage saved scans...": while an automatic snapshot runs, the window
    // opens once the snapshot ended.
    void ManageSavedScans();
    bool IsManageWaiting() const { return fManageWaiting; }
    // The comparison choices, the reference and the menus follow the changed
    // stored scans; OnComplete runs when that is over.
    void RefreshAfterSavedScanManagement(TThreadProc onComplete);

private:
    // The dialog closed: the save starts with the choice, or ends without one.
    void SaveChosen(const std::shared_ptr<TSaveScanRun>& run, const std::optional<TSaveScanChoice>& choice);
    void SaveEnded(const TSaveScanRun& run);
    void UpdateManageScansState();
    // "Previously Saved Scans" lists the compatible saved scans as the drop-down opens.
    void BuildPreviouslySavedScans();
    // The tree and the overview read the saved-scans folder again; OnComplete (may be empty) follows.
    void RefreshSavedScansFolder(const std::string& folder, TThreadProc onComplete);
    QWidget* Owner() const;

    TScanSession& fSession;
    TOverviewRefreshRequests& fOverviewRefreshes;
    IShell& fShell;
    TComparisonController& fComparison;
    TSavedScansServices fServices;
    QPointer<QMenu> fPreviouslySaved;
    QPointer<QAction> fSaveScanAction;
    QPointer<QAction> fManageScansAction;
    bool fSaving = false;
    bool fManageWaiting = false;
    // The weak reference of the save's and the snapshot's ends.
    std::shared_ptr<TSavedScansController*> fSelf;
};

} // namespace bh
