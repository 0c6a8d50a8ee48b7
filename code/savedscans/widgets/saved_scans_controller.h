#pragma once
// The saved-scan commands of the main window's Compare-to drop-down: "Save
// current scan.." with its dialog and background save, "Open scan...", the
// compatible saved scans under "Previously Saved Scans" and "Manage saved
// scans..." with its window, and what follows when the stored scans changed.

#include "foundation/unawaited_work.h"
#include "platform/thread_pool.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QIcon>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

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
    // The drop-down shows at once with what the saved-scans folder last
    // answered, and follows its new answer, read on the folder's mount thread.
    void InstallCompareToMenu(QMenu* compareToMenu);
    // A read of the saved-scans folder for the drop-down has not answered yet.
    bool IsReadingSavedScans() const { return fFolderReads.IsRunning(); }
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
    // stored scans; OnComplete runs when that is over. Whether the reference's
    // file went is asked on its mount first.
    void RefreshAfterSavedScanManagement(TThreadProc onComplete);

private:
    void RefreshKnowingTheReference(bool referenceGone, TThreadProc onComplete);
    // The dialog closed: the save starts with the choice, or ends without one.
    void SaveChosen(const std::shared_ptr<TSaveScanRun>& run, const std::optional<TSaveScanChoice>& choice);
    void SaveEnded(const TSaveScanRun& run);
    // What the saved-scans folder answered: whether it holds a saved scan,
    // and those compatible with the scan shown then.
    struct TFolderRead {
        bool Read = false;
        bool Any = false;
        std::string ScanRoot;
        uint32_t VolumeSerial = 0;
        std::string VolumeRoot;
        std::vector<TScanHeader> CompareTo;
    };
    // The drop-down opens: it shows the last answer, and asks the folder again.
    void CompareToMenuOpening();
    void FolderRead(const TFolderRead& read);
    void UpdateManageScansState();
    // "Previously Saved Scans" lists the compatible saved scans of the last answer.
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
    TFolderRead fLastRead;
    // Last: their answers, which use the rest, end first.
    TUnawaitedWork<TFolderRead> fFolderReads{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
    // True: the reference's file went.
    TUnawaitedWork<bool> fReferenceLooks{{.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
};

} // namespace bh
