#pragma once
// The host of the overview pane beside the folder tree: the panel, the
// splitter between it and the tree, the pane in it with its events, the
// width the user chose and its limits, the "Overview Pane" button, the
// pane's command states, and the overview's refreshes: after a scan, when a
// feature asks for one, and the one started from the pane, whose indicator
// stays on until the work it started ended.

#include "main/widgets/scan_overview_pane.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

class QSplitter;
class QWidget;

namespace bh {

class TBrenhavelToolBar;
class TComparisonController;
class TSavedScansController;

class TOverviewHost : public QObject, public IScanSessionObserver {
    Q_OBJECT
public:
    // The splitter takes the tree's host on its left; the window lays it out.
    // StoredWidth is the option "ScanOverviewWidth".
    TOverviewHost(TScanSession& Session, IShell& Shell, QWidget* Form, QWidget* TreeHost,
                  const std::string& StoredWidth);

    QSplitter* GetSplitter() const { return fSplitter; }
    QWidget* GetHostPanel() const { return fHost; }
    IScanOverviewPane* GetPane() const { return fPane; }
    int32_t GetDesiredWidth() const { return fDesiredWidth; }
    bool IsPaneVisible() const;

    // What the pane's states and its comparison list follow.
    void SetFeatures(TComparisonController* Comparison, TSavedScansController* SavedScans);
    // Creates the pane in the host with its events and themes it.
    void CreatePane(TOverviewPaneEvents Events);
    // "Overview Pane" on the tab: shows or hides the pane; the focus goes to FocusTarget.
    void InstallCommands(TBrenhavelToolBar* Tab, QWidget* FocusTarget);
    // Shows the host and the splitter at the chosen width, or hides them
    // (moving the focus out of the pane to the tree first).
    void ShowOverviewPane(bool Visible);
    // The host's width within its limits: the chosen width or the current one.
    void ApplyOverviewPaneWidth(bool UseDesiredWidth);
    void OverviewSplitterMoved();
    // The room beside the tree changed (the form was resized).
    void FormResized();
    void ApplyTheme();

    // The refresh the pane's button asks for: everything the overview shows is read again.
    void OverviewRefreshRequested();
    // The pane's indicator ends once nothing the refresh started runs.
    void CompleteManualOverviewRefresh();
    bool IsManualOverviewRefreshActive() const { return fManualOverviewRefreshActive; }
    void SetManualOverviewRefreshActive(bool Active);
    // The overview follows the scan; until the overview's analyses exist,
    // its comparison choices do.
    void RefreshOverviewPane(const TOverviewRefresh& Refresh);

    // ---- IScanSessionObserver ----
    void OnScanCompleted(TScanCompletion& Completion) override;
    void OnHousekeeping() override;
    void OnUpdateCommandStates() override;
    void OnComparisonChanged(TComparisonChange Change) override;
    void OnOverviewRefreshWanted(const TOverviewRefresh& Refresh) override;
    void OnBackgroundWorkEnded() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TScanSession& fSession;
    IShell& fShell;
    TComparisonController* fComparison = nullptr;
    TSavedScansController* fSavedScans = nullptr;
    QSplitter* fSplitter;
    QWidget* fHost;
    IScanOverviewPane* fPane = nullptr;
    QPointer<QWidget> fFocusTarget;
    int32_t fDesiredWidth = 0;
    bool fManualOverviewRefreshActive = false;
    // A width set by the window itself is not the user's choice.
    bool fApplyingWidth = false;
};

} // namespace bh
