#pragma once
// The saved-scan commands of the main window: "Save current scan.." with its
// dialog and background save, and "Manage saved scans..." with its window.
// The window owns the controller and answers its questions as the host.

#include "savedscans/widgets/saved_scans_host.h"

#include <QPointer>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace bh {

struct TSavedScansServices {
    // The Save Scan dialog: true with the chosen display name and file name.
    std::function<bool(QWidget* Owner, const std::string& InitialName, const std::string& InitialFileName,
                       const std::string& DefaultFolder, std::string& DisplayName, std::string& FileName)>
        ExecuteSaveScanDialog;
    // The Manage Saved Scans window: true when a scan was chosen with Open.
    std::function<bool(QWidget* Owner, const std::string& ScanFolder, std::string& SelectedFileName,
                       bool& AutomaticSnapshotsEnabled, bool& StorageChanged)>
        ExecuteManageScans;

    // The real dialog and window for every one left empty.
    void FillDefaults();
};

class TSavedScansController {
public:
    explicit TSavedScansController(ISavedScansHost& Host, TSavedScansServices Services = {});
    TSavedScansController(const TSavedScansController&) = delete;
    TSavedScansController& operator=(const TSavedScansController&) = delete;

    void SetServices(TSavedScansServices Services);

    // "Save current scan.." and the sub-menu "Previously Saved Scans" with
    // "Manage saved scans..." in the Compare-to drop-down.
    void AddCompareToCommands(QMenu* CompareToMenu);
    QAction* GetSaveScanAction() const { return fSaveScanAction; }
    QAction* GetManageScansAction() const { return fManageScansAction; }
    void UpdateActionStates();

    // "Save current scan..": asks for a name and a file, saves the shown scan
    // on a tree reader and publishes it. Returns when the save is over; the
    // window repaints meanwhile but takes no user input.
    void SaveScan();
    bool IsSaving() const { return fSaving; }
    // "Manage saved scans...".
    void ManageSavedScans();

private:
    void UpdateManageScansState();

    ISavedScansHost& fHost;
    TSavedScansServices fServices;
    QPointer<QAction> fSaveScanAction;
    QPointer<QAction> fManageScansAction;
    bool fSaving = false;
};

// Waits for the task while queued calls run and the windows repaint; user
// input waits until the task ended. Shows the wait cursor meanwhile.
void WaitForTaskWithoutUserInput(const ITaskPtr& Task);

} // namespace bh
