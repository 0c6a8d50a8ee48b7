#pragma once
// The host of the overview pane beside the folder tree: the panel, the
// splitter between it and the tree, the pane in it with its events, the
// width the user chose and its limits, the "Overview Pane" button, the
// pane's command states, and the controller of the overview's refreshes,
// which follows the session and the features' refresh requests itself; the
// host only hands it the pane and the refresh the pane's button asks for.

#include "foundation/ui_thread.h"
#include "overview/overview_presenter.h"
#include "overview/overview_refresh_controller.h"
#include "overview/widgets/scan_overview_pane.h"
#include "savedscans/comparison_observer.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QImage;
class QSplitter;
class QWidget;

namespace bh {

class TBrenhavelToolBar;
class TComparisonController;
class TInstalledAppsController;
class TSavedScansController;
class TWindowsCleanupFeature;

// What the pane asks of the features around it.
struct TOverviewHostServices {
    // An installed application's icon from the window's cache; notify hears when a late one is ready.
    std::function<const QImage*(const TInstalledAppIconSource& source, int32_t pixelSize,
                                const TMessageReceiverRef& notify)>
        InstalledAppIcon;
    // The rest of the pane's services (its report dialog, the lifetime savings).
    TOverviewPaneServices Pane;
    // Whether the pane offers its rating link.
    std::function<bool()> IsRateLinkOffered;
    // What the drive's discoveries found so far, for the calculation.
    std::function<TOverviewDiscoveryInputs()> Discoveries;
    std::function<bool()> DiscoveriesRunning;
    // A full refresh started: the installed applications' rows follow on a task of their own.
    std::function<void()> BeginInstalledAppOverviewUpdate;
    // The possible duplicates the window keeps for their rows changed.
    std::function<void(const TKeptAutomaticDuplicates& kept)> AutomaticDuplicatesKept;
};

// What the installed applications' and the Windows clean-up handlers'
// discoveries found so far, and whether they still run.
TOverviewDiscoveryInputs CollectDiscoveryInputs(const TInstalledAppsController& apps,
                                                const TWindowsCleanupFeature& windowsCleanup);

class TOverviewHost : public QObject,
                      public IScanSessionObserver,
                      public IComparisonObserver,
                      private IOverviewPresenter {
    Q_OBJECT
public:
    // The splitter takes the tree's host on its left; the window lays it out.
    // StoredWidth is the option "ScanOverviewWidth".
    TOverviewHost(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                  QWidget* form, QWidget* treeHost, const std::string& storedWidth);

    QSplitter* GetSplitter() const { return fSplitter; }
    QWidget* GetHostPanel() const { return fHost; }
    ~TOverviewHost() override;
    IScanOverviewPane* GetPane() const { return fPane; }
    int32_t GetDesiredWidth() const { return fDesiredWidth; }
    bool IsPaneVisible() const;

    // What the pane's states and its comparison list follow.
    void SetFeatures(TComparisonController* comparison, TSavedScansController* savedScans);
    // The features go: nothing of theirs is asked or called from now on.
    void ReleaseFeatures();
    // Creates the pane in the host with its events and services and themes it.
    // The events left empty go to the host: a row's path to the tree, the
    // comparison choice, "Save" and "Manage" to the features, the refresh and
    // the hiding to the host itself.
    void CreatePane(TOverviewPaneEvents events, TOverviewHostServices services);
    // The pane's events as given, and the handler of its rows' actions, which
    // may be given later.
    const TOverviewPaneEvents& GetPaneEvents() const { return fEvents; }
    void SetActionHandler(TOverviewActionEvent onAction);
    // The icon cache has new icons: the application rows draw again.
    void RepaintOverviewInstalledApps();
    // LARGE INSTALLED APPS shows the measured applications or their error.
    void ApplyInstalledAppsUpdate(const TScanOverviewResult& result);
    // What the features tell the pane; nothing while there is none.
    void ApplyPrintQueueUpdate(const TPrintQueueDiscoveryResult& discovery);
    void ApplyDatabaseStorageUpdate(const std::vector<TDatabaseStorageInfo>& items);
    // The savings line follows every credit, this instance's or another's.
    void RefreshLifetimeSavings();
    // The line of a background command's state ("" hides it).
    void SetBackgroundStatus(const std::string& text);
    // The pane offers its rating link as the services say.
    void UpdateRateLinkAvailability();
    TOverviewRefreshController& GetRefresh() { return *fRefresh; }
    // "Overview Pane" on the tab: shows or hides the pane; the focus goes to FocusTarget.
    void InstallCommands(TBrenhavelToolBar* tab, QWidget* focusTarget);
    // Shows the host and the splitter at the chosen width, or hides them
    // (moving the focus out of the pane to the tree first).
    void ShowOverviewPane(bool visible);
    void HideOverviewPane() { ShowOverviewPane(false); }
    // The host's width within its limits: the chosen width or the current one.
    void ApplyOverviewPaneWidth(bool useDesiredWidth);
    void OverviewSplitterMoved();
    // The room beside the tree changed (the form was resized).
    void FormResized();
    void ApplyTheme();

    // The refresh the pane's button asks for: everything the overview shows is read again.
    void OverviewRefreshRequested() { fRefresh->OverviewRefreshRequested(); }
    bool IsManualOverviewRefreshActive() const { return fRefresh->IsManualOverviewRefreshActive(); }

    // ---- IScanSessionObserver: the pane shows the scan's processing and the states ----
    void OnScanStarting(TScanStart& start) override;
    void OnVolumeRead(const TVolumeRead& read) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnHousekeeping() override;
    void OnUpdateCommandStates() override;

    // ---- IComparisonObserver: the pane shows the loading and the choices ----
    void OnComparisonChanged(TComparisonChange change) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- IOverviewPresenter: the refreshes reach the pane ----
    void BeginOverviewRefresh(const TIndexedRootFolder* scan, int32_t presentationGeneration,
                              TExistingRows existing, TOverviewRefreshScope scope) override;
    void ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                               TExistingRows existing) override;
    void ApplyOverview(const TScanOverviewResult* result) override;
    void SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                 TOverviewRefreshScope scope) override;
    void CancelOverviewRefresh() override;
    void ShowScannedTotal(const TIndexedRootFolder& scan) override;
    void SetRefreshingOverview(bool refreshing) override;
    std::vector<std::string> GetComparisonExcludedPaths() const override;
    void BeginPossibleDuplicateRefresh(TExistingRows existing) override;
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                          int32_t resultGeneration) override;
    void SetPossibleDuplicateRefreshError(const std::string& errorMessage) override;

    TOverviewRefreshServices RefreshServices();
    // The pane's own events: a failure is logged, the pane stays as it was.
    void SelectComparison(const std::string& fileName);
    void RefreshFromPane();

    TScanSession& fSession;
    IShell& fShell;
    TComparisonController* fComparison = nullptr;
    TSavedScansController* fSavedScans = nullptr;
    QSplitter* fSplitter;
    QWidget* fHost;
    IScanOverviewPane* fPane = nullptr;
    TOverviewPaneEvents fEvents;
    TOverviewHostServices fServices;
    std::unique_ptr<TOverviewRefreshController> fRefresh;
    // Icons the pane asked for arrive here.
    TMessageReceiver fIconMessages;
    // The pane shows a scan's processing that no result has replaced yet.
    bool fScanProcessing = false;
    QPointer<QWidget> fFocusTarget;
    int32_t fDesiredWidth = 0;
    // A width set by the window itself is not the user's choice.
    bool fApplyingWidth = false;
};

} // namespace bh
