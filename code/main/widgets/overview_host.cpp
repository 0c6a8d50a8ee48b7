#include "main/widgets/overview_host.h"

#include "foundation/diagnostic_log.h"
#include "main/overview_pane_width.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/placeholder_overview_pane.h"
#include "platform/exceptions.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/theme_colors.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace bh {

namespace {

// Lengths are Qt's device-independent pixels: S(x) = x.
constexpr int32_t kDpi = 96;
constexpr const char* kOverviewPaneName = "btnOverviewPane";

} // namespace

TOverviewHost::TOverviewHost(TScanSession& Session, IShell& Shell, QWidget* Form, QWidget* TreeHost,
                             const std::string& StoredWidth)
    : fSession(Session), fShell(Shell) {
    fSplitter = new QSplitter(Qt::Horizontal, Form);
    fSplitter->setObjectName(QStringLiteral("OverviewSplitter"));
    fSplitter->setHandleWidth(ScaleToDpi(kOverviewSplitterWidth, kDpi));
    fSplitter->setChildrenCollapsible(false);
    fSplitter->setOpaqueResize(true);
    fSplitter->addWidget(TreeHost);
    fHost = new QWidget(fSplitter);
    fHost->setObjectName(QStringLiteral("OverviewHost"));
    fHost->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(fHost);
    layout->setContentsMargins(0, 0, 0, 0);
    fSplitter->addWidget(fHost);
    fSplitter->setStretchFactor(0, 1);
    fSplitter->setStretchFactor(1, 0);
    const int32_t width = ScaleToDpi(OverviewWidthFromOption(StoredWidth), kDpi);
    fHost->setMinimumWidth(ScaleToDpi(kOverviewMinimumWidth, kDpi));
    fHost->resize(width, fHost->height());
    fDesiredWidth = width;
    fHost->hide();
    // The splitter spans the form's client width: its resizes are the form's.
    fSplitter->installEventFilter(this);
    connect(fSplitter, &QSplitter::splitterMoved, this, [this] {
        if (!fApplyingWidth)
            OverviewSplitterMoved();
    });
}

bool TOverviewHost::IsPaneVisible() const {
    return !fHost->isHidden();
}

void TOverviewHost::SetFeatures(TComparisonController* Comparison, TSavedScansController* SavedScans) {
    fComparison = Comparison;
    fSavedScans = SavedScans;
}

void TOverviewHost::CreatePane(TOverviewPaneEvents Events) {
    auto* pane = new TPlaceholderOverviewPane(fHost);
    fHost->layout()->addWidget(pane);
    fPane = pane;
    fPane->SetEvents(std::move(Events));
    fPane->ApplyTheme();
}

void TOverviewHost::InstallCommands(TBrenhavelToolBar* Tab, QWidget* FocusTarget) {
    fFocusTarget = FocusTarget;
    QToolButton* overview = fShell.GetCommandBar().AddLargeButton(
        Tab, QStringLiteral("Overview Pane"), QStringLiteral("Show or hide the overview pane"),
        LoadAppIcon(TAppIcon::aiOverviewPane), nullptr);
    overview->setObjectName(QString::fromUtf8(kOverviewPaneName));
    overview->setCheckable(true);
    overview->setChecked(true);
    connect(overview, &QToolButton::clicked, this,
            [this, overview] { ShowOverviewPane(overview->isChecked()); });
}

void TOverviewHost::ShowOverviewPane(bool Visible) {
    if (auto* button = fShell.GetCommandBar().findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        button->setChecked(Visible);
    if (!Visible) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && fHost->isAncestorOf(focused) && fFocusTarget && fFocusTarget->isEnabled() &&
            fFocusTarget->isVisible())
            fFocusTarget->setFocus();
        fHost->hide();
        return;
    }
    fHost->show();
    ApplyOverviewPaneWidth(true);
}

void TOverviewHost::ApplyOverviewPaneWidth(bool UseDesiredWidth) {
    if (fHost->isHidden())
        return;
    const int32_t handle = fSplitter->handleWidth();
    const TOverviewWidthRange range = OverviewWidthRange(fSplitter->width(), handle, kDpi);
    fHost->setMinimumWidth(range.Minimum);
    fHost->setMaximumWidth(range.Maximum);
    const int32_t width = range.Clamp(UseDesiredWidth ? fDesiredWidth : fHost->width());
    const int32_t available = std::max(1, fSplitter->width() - handle);
    fApplyingWidth = true;
    fSplitter->setSizes({std::max(0, available - width), width});
    fApplyingWidth = false;
}

void TOverviewHost::OverviewSplitterMoved() {
    ApplyOverviewPaneWidth(false);
    fDesiredWidth = fSplitter->sizes().value(1, fHost->width());
}

void TOverviewHost::FormResized() {
    if (!fHost->isHidden())
        ApplyOverviewPaneWidth(true);
}

bool TOverviewHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fSplitter && event->type() == QEvent::Resize)
        FormResized();
    return QObject::eventFilter(watched, event);
}

void TOverviewHost::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(fHost, ToQColor(palette.WindowColor));
    SetWidgetBackground(fSplitter, ToQColor(palette.BorderColor));
    fSplitter->setAutoFillBackground(true);
    if (fPane)
        fPane->ApplyTheme();
    if (auto* button = fShell.GetCommandBar().findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        button->setIcon(LoadAppIcon(TAppIcon::aiOverviewPane));
}

void TOverviewHost::SetManualOverviewRefreshActive(bool Active) {
    fManualOverviewRefreshActive = Active;
    if (fPane)
        fPane->SetRefreshingOverview(Active);
}

// ---- The overview's refreshes ----------------------------------------------------------

void TOverviewHost::RefreshOverviewPane(const TOverviewRefresh&) {
    if (!fSession.IsClosing() && fComparison)
        fComparison->RefreshComparisonChoices();
}

void TOverviewHost::OverviewRefreshRequested() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (fSession.IsClosing() || !scan || fSession.HasScanTask() ||
        fSession.IsWorkRunning(TWorkHold::whOverview) || fSession.IsScanTreeBusy() ||
        fSession.IsCleanupRefreshActive() || fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) ||
        fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders))
        return;
    if (fPane)
        fPane->SetBackgroundStatus({});
    SetManualOverviewRefreshActive(true);
    const std::string root = scan->GetFullPath();
    try {
        if (fComparison)
            fComparison->BeginComparisonChoiceLoad(root, true);
        fSession.NotifyOverviewRefreshWanted(
            {.Scope = TOverviewScope::osFull,
             .Presentation = TOverviewPresentation::opPreserve,
             .RediscoverDrive = scan->GetTarget().IsFixedDriveRoot() && !fSession.GetViewFileFilter()});
        fShell.UpdateCommandStates();
    } catch (...) {
        CompleteManualOverviewRefresh();
        throw;
    }
    CompleteManualOverviewRefresh();
}

void TOverviewHost::CompleteManualOverviewRefresh() {
    if (!fManualOverviewRefreshActive || fSession.IsWorkRunning(TWorkHold::whManualRefresh))
        return;
    SetManualOverviewRefreshActive(false);
}

// ---- Following the session --------------------------------------------------------------

void TOverviewHost::OnScanCompleted(TScanCompletion& Completion) {
    if (Completion.RunFollowUpWork)
        RefreshOverviewPane({.Scope = TOverviewScope::osFull,
                             .Presentation = Completion.PreserveOverview ? TOverviewPresentation::opPreserve
                                                                         : TOverviewPresentation::opReplace});
}

void TOverviewHost::OnHousekeeping() {
    CompleteManualOverviewRefresh();
}

void TOverviewHost::OnBackgroundWorkEnded() {
    CompleteManualOverviewRefresh();
}

void TOverviewHost::OnOverviewRefreshWanted(const TOverviewRefresh& Refresh) {
    RefreshOverviewPane(Refresh);
}

void TOverviewHost::OnComparisonChanged(TComparisonChange Change) {
    if (!fPane || !fComparison)
        return;
    if (Change == TComparisonChange::ccLoading)
        fPane->SetComparisonLoading(fComparison->IsComparisonLoading());
    else if (Change == TComparisonChange::ccChoices)
        fPane->PopulateComparisons(fComparison->GetShownChoices(), fComparison->GetShownChoiceSelection());
}

void TOverviewHost::OnUpdateCommandStates() {
    if (!fPane)
        return;
    const bool busy = fSession.HasScanTask() || fSession.IsWorkRunning(TWorkHold::whOverview) ||
                      fSession.HasActiveTreeReaders() || fSession.IsCleanupRefreshActive() ||
                      fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh) ||
                      fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders) ||
                      fSession.IsCloseWaitingFor(TCloseWait::cwRunningWork);
    QAction* save = fSavedScans ? fSavedScans->GetSaveScanAction() : nullptr;
    fPane->SetSaveEnabled(save && save->isEnabled());
    fPane->SetRefreshState(fSession.GetCurrentScan() && !fSession.IsClosing(), busy);
    fPane->SetComparisonChoicesLoading((fComparison && fComparison->IsComparisonChoiceLoadBusy()) ||
                                       fSession.HasScanTask());
    fPane->SetManageScansEnabled(fComparison && fComparison->CanChangeComparison());
}

} // namespace bh
