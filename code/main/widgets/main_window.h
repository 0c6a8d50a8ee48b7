#pragma once
// The one main window of the interactive program: the shell the features
// plug into. It holds the session of the running scan, the command bar with
// its "Scan" tab, the folder tree, the overview pane's host, the status bar
// and the two 500 ms timers; it runs the scan command, tells the session
// each step of the scan's way, and closes once nothing that must not be cut
// runs. The scan's stop, and what waits for it, is its stop controller's
// (main/scan_stop_controller.h), which the window shows through
// IScanStopView. The features (main_window_features.h) do the rest. Results
// come back to the UI thread only as queued calls; a queued body first
// returns when the closing flag is set or its captured generation is stale.

#include "foundation/posted_calls.h"
#include "main/drive_capacity_probe.h"
#include "main/elevated_start.h"
#include "main/scan_stop_controller.h"
#include "main/scan_way.h"
#include "main/widgets/main_window_services.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace bh {

class TBrenhavelToolBar;
class TDiskWait;
class TFolderTree;
class TMainWindowFeatures;
class TOverviewHost;
class TScanMenu;
struct TScanStatusBar;

class TMainWindow : public QMainWindow,
                    public IShell,
                    private IScanHost,
                    private IScanSessionObserver,
                    private IScanStopView {
    Q_OBJECT
public:
    // `arguments` are the program's arguments without the executable.
    explicit TMainWindow(std::vector<std::string> arguments, TMainWindowServices services = {},
                         QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Starts a scan of the path once its folder and volume were found, off
    // the UI thread (a mount that does not answer holds only that look,
    // which shows that it waits and can be cancelled).
    void ScanFolder(const std::string& path);
    // The look at the path before a scan, for the tests.
    TDiskWait& GetScanSetUp() { return *fScanSetUp; }
    // The starts of an elevated copy, whose password prompt the window does not wait for (tests).
    TElevatedStart& GetElevation() { return *fElevation; }
    // The stop of the scan's work, and what waits for it.
    TScanStopController& GetScanStop() const { return *fScanStop; }
    void SaveWindowOptions();

    void btnRefreshClick();
    void btnRestartAsAdminClick();
    void btnStopClick();
    void btnScheduleScanClick();

    // The parts of the shell, for the program and the tests.
    TScanSession& GetSession() { return fSession; }
    TOverviewRefreshRequests& GetOverviewRefreshes() { return fOverviewRefreshes; }
    TMainWindowFeatures& GetFeatures() const { return *fFeatures; }
    TFolderTree& GetFolderTree() const { return *fFolderTree; }
    TOverviewHost& GetOverviewHost() const { return *fOverviewHost; }
    TScanMenu& GetScanMenu() const { return *fScanMenu; }
    TScanStatusBar* GetStatusBarPanels() const { return fStatusPanels.get(); }
    QLabel* GetStartHint() const { return fStartHint; }
    QToolButton* GetStopButton() const { return fBtnStop; }
    QToolButton* GetRefreshButton() const { return fBtnRefresh; }
    QToolButton* GetRestartAsAdminButton() const { return fBtnRestartAsAdmin; }
    QToolButton* GetCollapseButton() const { return fBtnCollapse; }
    bool GetCommandLineHandled() const { return fCommandLineHandled; }
    // Scans of a completed task that reached CompleteScan with follow-up work.
    int32_t GetCompletedScanCount() const { return fCompletedScanCount; }

    // ---- IShell ----
    TWindowHandle GetOwner() override;
    TCommandBar& GetCommandBar() override { return *fCommandBar; }
    void UpdateCommandStates() override;
    bool RevealPathInTree(const std::string& path) override;
    bool RefreshScanFolders(TFolderRefreshRequest request) override;
    void QueueReviewRefresh(TReviewRefreshRequest request) override;
    void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // ---- IScanHost, on the scan task ----
    TScanState& GetScanState() override { return fSession.GetState(); }
    bool IsScanCancelled(const TScanRequest& request) override { return fSession.IsScanCancelled(request); }
    void ScanRootInitialized(const TScanRequestPtr& request) override;
    void QueuePostReadStep(const TScanRequestPtr& request, bool masterFileTable) override;
    void QueueScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) override;
    void ShowScanErrorMessage(const TScanRequestPtr& request, const std::string& folderName,
                              const std::string& errorMessage) override;
    void CountScan() override;

    // ---- IScanSessionObserver: a released reader may let a deferred close or refresh go on ----
    void OnTreeReleased(TTreeReader reader) override;

    // ---- IScanStopView ----
    void ShowScanStopping(bool stopping) override;
    void CompleteStoppedScan() override { CompleteScan({}); }
    void CloseAgain() override { close(); }
    void ShowNote(const std::string& text) override;

    // Building the window (main_window.cpp).
    void FormCreate();
    void CreateCommandBar();
    void CreateCentralArea();
    void CreateStatusBar();
    void CreateShortcuts();
    void FormShow();
    void FormDestroy();
    void ApplyTheme();
    // Queues the call to the UI thread; it runs only while the window exists.
    void QueueOnMainThread(TThreadProc proc);

    // The command line and the Scan menu's folder picker.
    void HandleCommandLine();
    void TryShowActionsDropDown();
    bool IsScanMenuReady() const;
    void SelectFolderToScan();

    // The close: false while work that must not be cut runs (it is tried again then).
    bool FormClose();
    // The close may wait for work a moment more (its one wait is started
    // here); false once the moment passed and the close goes beside it.
    bool CloseMayWait();
    void CaptureWindowPlacement();
    void RestoreWindowPlacement();

    // The scan (main_window_scan.cpp).
    // Finds the folder and its volume off the UI thread, then StartScan.
    enum class TVolumeLook : uint8_t { vlFirst, vlRetried };
    void DescribeThenScan(const std::string& path, uint32_t requestTick, TVolumeLook look);
    // Whether a direct read may be asked for, or the elevated copy it asked
    // for did not start and a plain read follows.
    enum class TDirectRead : uint8_t { drMayAsk, drNotElevated };
    void StartScan(const std::string& path, TScanTarget target, uint32_t requestTick, TVolumeLook look,
                   TScanRequestNotice notice, TDirectRead direct = TDirectRead::drMayAsk);
    bool IsSameScanPath(const std::string& scanPath) const;
    // What the start does after the question before a direct read.
    enum class TElevationChoice : uint8_t { ecCancel, ecPlainRead, ecElevating };
    // ecElevating: an elevated copy is asked for; once pkexec answered, the
    // window closes when it started, else readPlainly() follows.
    TElevationChoice AskElevationForDirectScan(const std::string& scanPath, const std::string& fileSystemName,
                                               std::function<void()> readPlainly);
    void ResetScanStartState();
    void ShowScanRoot(const TScanRequestPtr& request);
    void DeliverScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt);
    void RunPostReadStep(const TScanRequestPtr& request, bool masterFileTable);
    // The processing state once the volume is read: at most once per scan.
    void ShowProcessingState(const std::string& path, int32_t generation, bool discoversDrive);
    void CompleteScan(TScanCompletion completion);
    void LogSuspiciousEmptyScan(TIndexedRootFolder& scan);

    // The status bar, the start hint and the timers (main_window_status.cpp).
    void tmrScanProgressTimer();
    void UiStateTimerTimer();
    void UpdateScanStatus();
    void UpdateScanProgressBar();
    void UpdateCurrentPathBox(bool force);
    // Asks for a new measurement of the volume of `path` (while the bar
    // shows) and shows the last answer.
    void UpdateDriveCapacityBar(const std::string& path);
    void ShowDriveCapacity();
    void edtCurrentPathEnter();
    void edtCurrentPathEscape();
    void ShowStartHint(const std::string& text, bool ready);
    void HideStartHint();

    const std::vector<std::string> fArguments;
    TMainWindowServices fServices;
    TScanSession fSession;
    // What the features tell whoever keeps the overview current; it outlives them.
    TOverviewRefreshRequests fOverviewRefreshes;
    // The window's queued calls hold a weak reference to this.
    std::shared_ptr<TMainWindow*> fSelf;
    TPostedCalls fPosted;

    TCommandBar* fCommandBar = nullptr;
    TBrenhavelToolBar* fScanTab = nullptr;
    TBrenhavelToolBar* fViewTab = nullptr;
    QToolButton* fBtnScan = nullptr;
    QToolButton* fBtnStop = nullptr;
    QToolButton* fBtnRefresh = nullptr;
    QToolButton* fBtnColumns = nullptr;
    QToolButton* fBtnSchedules = nullptr;
    QToolButton* fBtnRestartAsAdmin = nullptr;
    QToolButton* fBtnCollapse = nullptr;
    QMenu* fColumnsMenu = nullptr;
    QWidget* fInfoBar = nullptr;
    QLabel* fInfoBarLabel = nullptr;
    QLabel* fStartHint = nullptr;
    std::unique_ptr<TScanStatusBar> fStatusPanels;
    QTimer* fScanProgressTimer = nullptr;
    QTimer* fUiStateTimer = nullptr;
    std::unique_ptr<TDriveCapacityProbe> fDriveCapacity;
    std::unique_ptr<TDiskWait> fScanSetUp;
    // Each scan asked for, and each Stop: an answer of elevation for an older one starts no plain read.
    uint64_t fScanRequest = 0;
    std::unique_ptr<TElevatedStart> fElevation;
    std::unique_ptr<TScanMenu> fScanMenu;
    std::unique_ptr<TFolderTree> fFolderTree;
    std::unique_ptr<TOverviewHost> fOverviewHost;
    std::unique_ptr<TMainWindowFeatures> fFeatures;
    // Made after the features: it hears the session's notices after them.
    std::unique_ptr<TScanStopController> fScanStop;

    bool fFirstShown = false;
    bool fWindowPlacementCaptured = false;
    bool fCommandLineHandled = false;
    bool fRealClose = false;
    bool fCloseWaitStarted = false;
    bool fCloseGoesBesideWork = false;
    std::string fPendingScheduleData;
    // Nodes at the top of the folder tree: 1 once the scan root shows.
    int32_t fTreeRootCount = 0;
    int32_t fCompletedScanCount = 0;
};

} // namespace bh
