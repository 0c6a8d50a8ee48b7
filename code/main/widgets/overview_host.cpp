#include "main/widgets/overview_host.h"

#include "apps/icons/installed_app_icon_cache.h"
#include "foundation/diagnostic_log.h"
#include "main/overview_pane_width.h"
#include "main/widgets/app_icons.h"
#include "overview/widgets/overview_pane.h"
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
    : fSession(Session), fShell(Shell),
      fRefresh(std::make_unique<TOverviewRefreshController>(Session, Shell)),
      fIconMessages([this](const TMessage& message) {
          if (message.Msg == WM_INSTALLED_APP_ICONS_CHANGED && !fSession.IsClosing())
              RepaintOverviewInstalledApps();
      }) {
    fRefresh->SetPresenter(this);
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

TOverviewHost::~TOverviewHost() {
    // The refreshes' work ends before the pane it reports to.
    fRefresh.reset();
}

bool TOverviewHost::IsPaneVisible() const {
    return !fHost->isHidden();
}

void TOverviewHost::SetFeatures(TComparisonController* Comparison, TSavedScansController* SavedScans) {
    fComparison = Comparison;
    fSavedScans = SavedScans;
    fRefresh->SetServices(RefreshServices());
}

TOverviewRefreshServices TOverviewHost::RefreshServices() {
    TOverviewRefreshServices services;
    TComparisonController* comparison = fComparison;
    if (comparison) {
        services.ReferenceScan = [comparison] {
            return static_cast<const TSavedScan*>(comparison->GetReferenceScan());
        };
        services.IsComparisonLoading = [comparison] { return comparison->IsComparisonLoading(); };
        services.RefreshComparisonChoices = [this, comparison](bool force) {
            TIndexedRootFolder* scan = fSession.GetCurrentScan();
            if (!fSession.CanFollowUpScan())
                return;
            if (force)
                comparison->BeginComparisonChoiceLoad(scan->GetFullPath(), true);
            else
                comparison->RefreshComparisonChoices();
        };
    }
    services.UpdateRateLink = [this] {
        if (fPane)
            fPane->SetRateBrenhavelLinkAvailable(fServices.IsRateLinkOffered &&
                                                 fServices.IsRateLinkOffered());
    };
    services.Discoveries = [this] {
        return fServices.Discoveries ? fServices.Discoveries() : TOverviewDiscoveryInputs{};
    };
    services.DiscoveriesRunning = [this] {
        return fServices.DiscoveriesRunning && fServices.DiscoveriesRunning();
    };
    services.BeginInstalledAppOverviewUpdate = [this] {
        if (fServices.BeginInstalledAppOverviewUpdate)
            fServices.BeginInstalledAppOverviewUpdate();
    };
    services.AutomaticDuplicatesKept = [this](const TKeptAutomaticDuplicates& kept) {
        if (fServices.AutomaticDuplicatesKept)
            fServices.AutomaticDuplicatesKept(kept);
    };
    return services;
}

void TOverviewHost::CreatePane(TOverviewPaneEvents Events, TOverviewHostServices Services) {
    auto* pane = new TScanOverviewPane(fHost);
    fHost->layout()->addWidget(pane);
    fPane = pane;
    fServices = std::move(Services);
    TOverviewPaneServices paneServices = fServices.Pane;
    // Rows of applications ask the icon cache with the host as the one to tell.
    if (fServices.InstalledAppIcon) {
        auto lookup = fServices.InstalledAppIcon;
        TMessageReceiverRef notify = fIconMessages.GetRef();
        paneServices.IconLookup = [lookup, notify](const TInstalledAppIconSource& source, int32_t pixelSize) {
            return lookup(source, pixelSize, notify);
        };
    }
    fPane->SetServices(std::move(paneServices));
    fEvents = std::move(Events);
    if (!fEvents.OnNavigate)
        fEvents.OnNavigate = [this](QWidget*, const std::string& path) { fShell.RevealPathInTree(path); };
    fPane->SetEvents(fEvents);
    fPane->SetRateBrenhavelLinkAvailable(fServices.IsRateLinkOffered && fServices.IsRateLinkOffered());
    fPane->ApplyTheme();
}

void TOverviewHost::ReleaseFeatures() {
    SetFeatures(nullptr, nullptr);
    fServices = {};
    fEvents = {};
    if (fPane) {
        fPane->SetServices({});
        fPane->SetEvents({});
    }
}

void TOverviewHost::SetActionHandler(TOverviewActionEvent OnAction) {
    fEvents.OnAction = std::move(OnAction);
    if (fPane)
        fPane->SetEvents(fEvents);
}

void TOverviewHost::RepaintOverviewInstalledApps() {
    if (fPane)
        fPane->RefreshInstalledAppIcons();
}

void TOverviewHost::ApplyInstalledAppsUpdate(const TScanOverviewResult& Result) {
    if (fPane)
        fPane->ApplyInstalledAppsUpdate(&Result);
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
    // The pane takes a share of what a window wider than the default gains.
    const int32_t width = range.Clamp(
        UseDesiredWidth ? OverviewWidthInClient(fDesiredWidth, fSplitter->width(), kDpi) : fHost->width());
    const int32_t available = std::max(1, fSplitter->width() - handle);
    fApplyingWidth = true;
    fSplitter->setSizes({std::max(0, available - width), width});
    fApplyingWidth = false;
}

void TOverviewHost::OverviewSplitterMoved() {
    ApplyOverviewPaneWidth(false);
    fDesiredWidth =
        OverviewChosenWidth(fSplitter->sizes().value(1, fHost->width()), fSplitter->width(), kDpi);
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

// ---- The refreshes reach the pane -----------------------------------------------------

void TOverviewHost::BeginOverviewRefresh(const TIndexedRootFolder* Scan, int32_t PresentationGeneration,
                                         TExistingRows Existing, TOverviewRefreshScope Scope) {
    if (!fPane)
        return;
    fScanProcessing = false;
    // A scan of the view's file filter holds only the files it lets through.
    fPane->BeginOverviewRefresh(
        {.Scan = Scan,
         .PresentationGeneration = PresentationGeneration,
         .Existing = Existing,
         .Scope = Scope,
         .FilterCaption = Scan && Scan->GetFileFilter() ? fSession.GetViewFilter().Caption : std::string()});
}

void TOverviewHost::ApplyOverviewProgress(TOverviewProgressStage Stage, const TScanOverviewResult* Result,
                                          TExistingRows Existing) {
    if (fPane)
        fPane->ApplyOverviewProgress(Stage, Result, Existing);
}

void TOverviewHost::ApplyOverview(const TScanOverviewResult* Result) {
    if (fPane)
        fPane->ApplyOverview(Result);
}

void TOverviewHost::SetOverviewRefreshError(const std::string& ErrorMessage, TExistingRows Existing,
                                            TOverviewRefreshScope Scope) {
    if (fPane)
        fPane->SetOverviewRefreshError(ErrorMessage, Existing, Scope);
}

void TOverviewHost::CancelOverviewRefresh() {
    if (fPane)
        fPane->CancelOverviewRefresh();
}

void TOverviewHost::SetRefreshingOverview(bool Refreshing) {
    if (fPane) {
        if (Refreshing)
            fPane->SetBackgroundStatus({});
        fPane->SetRefreshingOverview(Refreshing);
    }
}

std::vector<std::string> TOverviewHost::GetComparisonExcludedPaths() const {
    return fPane ? fPane->GetComparisonExcludedPaths() : std::vector<std::string>{};
}

void TOverviewHost::BeginPossibleDuplicateRefresh(TExistingRows Existing) {
    if (fPane)
        fPane->BeginPossibleDuplicateRefresh(Existing);
}

void TOverviewHost::ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& Result,
                                                     int32_t ResultGeneration) {
    if (fPane)
        fPane->ApplyPossibleDuplicateCandidates(Result, ResultGeneration);
}

void TOverviewHost::SetPossibleDuplicateRefreshError(const std::string& ErrorMessage) {
    if (fPane)
        fPane->SetPossibleDuplicateRefreshError(ErrorMessage);
}

// ---- Following the session --------------------------------------------------------------

void TOverviewHost::OnScanCancelling(const TScanCancel& Cancel) {
    fRefresh->OnScanCancelling(Cancel);
}

void TOverviewHost::OnScanStarting(TScanStart& Start) {
    if (!fPane)
        return;
    fScanProcessing = true;
    fPane->BeginScanProcessing(
        {.RootPath = Start.Path,
         .PresentationGeneration = fSession.GetPresentationGeneration(),
         .MetadataRead = Start.MetadataRead,
         .Existing = Start.PreserveOverview ? TExistingRows::Preserve : TExistingRows::Replace});
}

void TOverviewHost::OnVolumeRead(const TVolumeRead& Read) {
    if (fPane && Read.ProcessingStateDue && Read.Generation == fSession.GetGeneration())
        fPane->MarkMftReadComplete(fSession.GetPresentationGeneration());
}

void TOverviewHost::OnScanCompleted(TScanCompletion& Completion) {
    // A scan that stopped before its results shows that it was cancelled.
    if (!Completion.RunFollowUpWork && fScanProcessing && fPane && !fSession.IsClosing()) {
        fScanProcessing = false;
        fPane->CancelScanProcessing();
    }
    fRefresh->OnScanCompleted(Completion);
}

void TOverviewHost::OnStopTreeAnalyses() {
    fRefresh->OnStopTreeAnalyses();
}

void TOverviewHost::OnHousekeeping() {
    // One row made ahead of time per tick while a scan runs.
    if (fPane && fScanProcessing && fSession.HasScanTask())
        fPane->WarmOverviewRows();
    fRefresh->OnHousekeeping();
}

void TOverviewHost::OnClosing() {
    fRefresh->OnClosing();
}

void TOverviewHost::OnBackgroundWorkEnded() {
    fRefresh->OnBackgroundWorkEnded();
}

void TOverviewHost::OnOverviewRefreshWanted(const TOverviewRefresh& Refresh) {
    fRefresh->OnOverviewRefreshWanted(Refresh);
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
    const bool busy = fSession.IsOverviewRefreshBusy();
    QAction* save = fSavedScans ? fSavedScans->GetSaveScanAction() : nullptr;
    fPane->SetSaveEnabled(save && save->isEnabled());
    fPane->SetRefreshState(fSession.CanFollowUpScan(), busy);
    fPane->SetComparisonChoicesLoading((fComparison && fComparison->IsComparisonChoiceLoadBusy()) ||
                                       fSession.HasScanTask());
    fPane->SetManageScansEnabled(fComparison && fComparison->CanChangeComparison());
}

} // namespace bh
