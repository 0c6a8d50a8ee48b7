/*
 * Places the overview pane beside the folder tree in a splitter and carries data both ways between
 * it and the window. The refresh controller has the host as its presenter and reports through
 * methods that pass the results to the pane; the pane's own requests come back as events and go to
 * the shell, the comparison, the saved scans or the refresh. The session's scan notices share a
 * processing flag that decides whether rows are warmed and whether a stopped scan is shown as
 * cancelled. The pane is created after the host, so the paths to it check for it first.
 */
#include "main/widgets/overview_host.h"

#include "apps/icons/installed_app_icon_cache.h"
#include "apps/widgets/installed_apps_controller.h"
#include "cleanup/widgets/windows_cleanup_feature.h"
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
// ShowOverviewPane and ApplyTheme find the button in the command bar by this name, which
// InstallCommands gives it.
constexpr const char* kOverviewPaneName = "btnOverviewPane";

} // namespace

// Takes the state of both discoveries in one go. The loading flags and errors travel with the
// lists, so an empty list can be told from one that is still being read or has failed.
TOverviewDiscoveryInputs CollectDiscoveryInputs(const TInstalledAppsController& apps,
                                                const TWindowsCleanupFeature& windowsCleanup) {
    return {.InstalledApps = apps.GetInstalledApps(),
            .InstalledAppsLoading = apps.IsDiscovering(),
            .InstalledAppsError = apps.GetInstalledAppsError(),
            .WindowsCleanupItems = windowsCleanup.GetItems(),
            .WindowsCleanupLoading = windowsCleanup.IsDiscovering(),
            .WindowsCleanupError = windowsCleanup.GetError()};
}

// Builds the splitter and an empty, hidden host; CreatePane fills it later and ShowOverviewPane
// brings it up. The message receiver is set up here too, and it ignores icon changes once the
// session is closing.
TOverviewHost::TOverviewHost(TScanSession& session, IShell& shell,
                             TOverviewRefreshRequests& overviewRefreshes, QWidget* form, QWidget* treeHost,
                             const std::string& storedWidth)
    : fSession(session), fShell(shell),
      fRefresh(std::make_unique<TOverviewRefreshController>(session, shell, overviewRefreshes)),
      fIconMessages([this](const TMessage& message) {
          if (message.Msg == WM_INSTALLED_APP_ICONS_CHANGED && !fSession.IsClosing())
              RepaintOverviewInstalledApps();
      }) {
    fRefresh->SetPresenter(this);
    fSplitter = new QSplitter(Qt::Horizontal, form);
    fSplitter->setObjectName(QStringLiteral("OverviewSplitter"));
    fSplitter->setHandleWidth(ScaleToDpi(kOverviewSplitterWidth, kDpi));
    fSplitter->setChildrenCollapsible(false);
    fSplitter->setOpaqueResize(true);
    // The tree goes in first and the pane second: setSizes and sizes().value(1) further down rely
    // on the pane having index 1.
    fSplitter->addWidget(treeHost);
    fHost = new QWidget(fSplitter);
    fHost->setObjectName(QStringLiteral("OverviewHost"));
    fHost->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(fHost);
    layout->setContentsMargins(0, 0, 0, 0);
    fSplitter->addWidget(fHost);
    // Left to itself the splitter gives extra width to the tree; the pane's share is set by
    // ApplyOverviewPaneWidth.
    fSplitter->setStretchFactor(0, 1);
    fSplitter->setStretchFactor(1, 0);
    const int32_t width = ScaleToDpi(OverviewWidthFromOption(storedWidth), kDpi);
    fHost->setMinimumWidth(ScaleToDpi(kOverviewMinimumWidth, kDpi));
    fHost->resize(width, fHost->height());
    // The wished width is kept apart from the actual one, so a narrow window can squeeze the pane
    // without the wish being lost.
    fDesiredWidth = width;
    fHost->hide();
    // The splitter spans the form's client width: its resizes are the form's.
    fSplitter->installEventFilter(this);
    // A move signalled while ApplyOverviewPaneWidth sets the sizes itself is not the user's, and
    // must not replace the wished width.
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
    // isHidden() asks about the host itself, unlike isVisible(), which is also false while the
    // form around it has not been shown yet.
    return !fHost->isHidden();
}

// Either pointer may be null. The services are built anew because the comparison callbacks hold
// the pointer they were made with, and the refresh controller would otherwise go on using the old
// one.
void TOverviewHost::SetFeatures(TComparisonController* comparison, TSavedScansController* savedScans) {
    fComparison = comparison;
    fSavedScans = savedScans;
    fRefresh->SetServices(RefreshServices());
}

// The comparison callbacks are present only with a comparison. The others read fServices when
// called, so they can be made before CreatePane and still work after a release, answering with
// empty inputs or false.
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
            // The scan's path is touched only after the session has agreed to follow-up work. A
            // forced refresh loads the choices for that path; otherwise the comparison decides for
            // itself what to refresh.
            if (!fSession.CanFollowUpScan())
                return;
            if (force)
                comparison->BeginComparisonChoiceLoad(scan->GetFullPath(), true);
            else
                comparison->RefreshComparisonChoices();
        };
    }
    services.UpdateRateLink = [this] { UpdateRateLinkAvailability(); };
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

// The services are stored first, since the icon lookup and the rate link are taken from them.
// Handlers the caller left empty are then filled with the host's own, and the complete set stays
// in fEvents for SetActionHandler to send again.
void TOverviewHost::CreatePane(TOverviewPaneEvents events, TOverviewHostServices services) {
    auto* pane = new TScanOverviewPane(fHost);
    fHost->layout()->addWidget(pane);
    fPane = pane;
    fServices = std::move(services);
    TOverviewPaneServices paneServices = fServices.Pane;
    // Rows of applications ask the icon cache with the host as the one to tell.
    if (fServices.InstalledAppIcon) {
        // The closure holds copies of the lookup and of the receiver reference and does not use
        // the host. When icons change, the message reaches fIconMessages, which has the pane
        // refresh its application icons.
        auto lookup = fServices.InstalledAppIcon;
        TMessageReceiverRef notify = fIconMessages.GetRef();
        paneServices.IconLookup = [lookup, notify](const TInstalledAppIconSource& source, int32_t pixelSize) {
            return lookup(source, pixelSize, notify);
        };
    }
    fPane->SetServices(std::move(paneServices));
    fEvents = std::move(events);
    if (!fEvents.OnNavigate)
        fEvents.OnNavigate = [this](QWidget*, const std::string& path) { fShell.RevealPathInTree(path); };
    if (!fEvents.OnComparisonSelected)
        fEvents.OnComparisonSelected = [this](const std::string& fileName) { SelectComparison(fileName); };
    if (!fEvents.OnSave)
        fEvents.OnSave = [this] {
            if (fSavedScans)
                fSavedScans->SaveScan();
        };
    if (!fEvents.OnManageScans)
        fEvents.OnManageScans = [this] {
            if (fSavedScans)
                fSavedScans->ManageSavedScans();
        };
    if (!fEvents.OnRefresh)
        fEvents.OnRefresh = [this] { RefreshFromPane(); };
    if (!fEvents.OnHideRequested)
        fEvents.OnHideRequested = [this] { HideOverviewPane(); };
    fPane->SetEvents(fEvents);
    UpdateRateLinkAvailability();
    fPane->ApplyTheme();
}

void TOverviewHost::UpdateRateLinkAvailability() {
    // Without a callback to ask, the link counts as not available.
    if (fPane)
        fPane->SetRateBrenhavelLinkAvailable(fServices.IsRateLinkOffered && fServices.IsRateLinkOffered());
}

// Must run while the features still exist: they are held by plain pointers and captured in
// callbacks. Afterwards the refresh controller, the host and the pane hold none of them, while the
// pane itself stays in place.
void TOverviewHost::ReleaseFeatures() {
    SetFeatures(nullptr, nullptr);
    fServices = {};
    fEvents = {};
    if (fPane) {
        fPane->SetServices({});
        fPane->SetEvents({});
    }
}

// Call this after CreatePane, which replaces fEvents as a whole and would drop a handler set
// earlier. The full set is sent, so the pane keeps its other handlers.
void TOverviewHost::SetActionHandler(TOverviewActionEvent onAction) {
    fEvents.OnAction = std::move(onAction);
    if (fPane)
        fPane->SetEvents(fEvents);
}

void TOverviewHost::RepaintOverviewInstalledApps() {
    if (fPane)
        fPane->RefreshInstalledAppIcons();
}

void TOverviewHost::ApplyInstalledAppsUpdate(const TScanOverviewResult& result) {
    if (fPane)
        fPane->ApplyInstalledAppsUpdate(&result);
}

void TOverviewHost::ApplyPrintQueueUpdate(const TPrintQueueDiscoveryResult& discovery) {
    if (fPane)
        fPane->ApplyPrintQueueUpdate(discovery);
}

void TOverviewHost::ApplyDatabaseStorageUpdate(const std::vector<TDatabaseStorageInfo>& items) {
    if (fPane)
        fPane->ApplyDatabaseStorageUpdate(items);
}

void TOverviewHost::RefreshLifetimeSavings() {
    if (fPane)
        fPane->RefreshLifetimeSavings();
}

void TOverviewHost::SetBackgroundStatus(const std::string& text) {
    if (fPane)
        fPane->SetBackgroundStatus(text);
}

void TOverviewHost::SelectComparison(const std::string& fileName) {
    if (!fComparison)
        return;
    // Reached from an event of the pane, and Qt does not support exceptions thrown through its
    // event handling, so a failure ends here as a log entry.
    try {
        fComparison->SelectComparison(fileName);
    } catch (...) {
        LogDiagnostic("ComparisonLoad",
                      "Could not change the comparison: " + DescribeException(std::current_exception()));
    }
}

void TOverviewHost::RefreshFromPane() {
    // Caught for the same reason as in SelectComparison.
    try {
        OverviewRefreshRequested();
    } catch (...) {
        LogDiagnostic("ScanOverview",
                      "Could not refresh the overview: " + DescribeException(std::current_exception()));
    }
}

// Checking the button here does not show the pane, since setChecked emits no clicked signal; that
// takes a call of ShowOverviewPane.
void TOverviewHost::InstallCommands(TBrenhavelToolBar* tab, QWidget* focusTarget) {
    fFocusTarget = focusTarget;
    QToolButton* overview = fShell.GetCommandBar().AddLargeButton(
        tab, QStringLiteral("Overview Pane"), QStringLiteral("Show or hide the overview pane"),
        LoadAppIcon(TAppIcon::aiOverviewPane), nullptr);
    overview->setObjectName(QString::fromUtf8(kOverviewPaneName));
    overview->setCheckable(true);
    overview->setChecked(true);
    connect(overview, &QToolButton::clicked, this,
            [this, overview] { ShowOverviewPane(overview->isChecked()); });
}

void TOverviewHost::ShowOverviewPane(bool visible) {
    // Keeps the button in step when the call did not come from it.
    if (auto* button = fShell.GetCommandBar().findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        button->setChecked(visible);
    if (!visible) {
        // The focus is moved before the host is hidden, as Qt would otherwise pick the next widget
        // itself. It moves only if it lies inside the pane and the target can take it.
        QWidget* focused = QApplication::focusWidget();
        if (focused && fHost->isAncestorOf(focused) && fFocusTarget && fFocusTarget->isEnabled() &&
            fFocusTarget->isVisible())
            fFocusTarget->setFocus();
        fHost->hide();
        return;
    }
    fHost->show();
    // Has to follow show(), because the width is not applied to a hidden host.
    ApplyOverviewPaneWidth(true);
}

// With true the width comes from the wished one, fitted to the present window; with false the
// width the host has now is kept. Either way it is brought into the allowed range.
void TOverviewHost::ApplyOverviewPaneWidth(bool useDesiredWidth) {
    if (fHost->isHidden())
        return;
    const int32_t handle = fSplitter->handleWidth();
    const TOverviewWidthRange range = OverviewWidthRange(fSplitter->width(), handle, kDpi);
    // The limits are also set on the widget, so that a drag of the handle stops at them.
    fHost->setMinimumWidth(range.Minimum);
    fHost->setMaximumWidth(range.Maximum);
    // The pane takes a share of what a window wider than the default gains.
    const int32_t width = range.Clamp(
        useDesiredWidth ? OverviewWidthInClient(fDesiredWidth, fSplitter->width(), kDpi) : fHost->width());
    // With a splitter of 1000, a handle of 5 and a pane of 300, 995 remain and the sizes are 695
    // and 300. The lower bounds keep the numbers from turning negative before the splitter has a
    // real width.
    const int32_t available = std::max(1, fSplitter->width() - handle);
    fApplyingWidth = true;
    fSplitter->setSizes({std::max(0, available - width), width});
    fApplyingWidth = false;
}

// The width is limited first and read back afterwards, so the wish records what the splitter
// really shows. The splitter's width goes in as well, because the wish is fitted to the window
// again on each later resize.
void TOverviewHost::OverviewSplitterMoved() {
    ApplyOverviewPaneWidth(false);
    fDesiredWidth =
        OverviewChosenWidth(fSplitter->sizes().value(1, fHost->width()), fSplitter->width(), kDpi);
}

// Starts from the wished width, which a resize never changes, so a window made narrow and then
// wide again gives the pane its old width back.
void TOverviewHost::FormResized() {
    if (!fHost->isHidden())
        ApplyOverviewPaneWidth(true);
}

bool TOverviewHost::eventFilter(QObject* watched, QEvent* event) {
    // The splitter already has its new width when this event arrives. The event is passed on, as
    // the splitter needs it for its own layout.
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
    // The button keeps the icon it was given, so it has to be loaded again for a new theme.
    if (auto* button = fShell.GetCommandBar().findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        button->setIcon(LoadAppIcon(TAppIcon::aiOverviewPane));
}

// ---- The refreshes reach the pane -----------------------------------------------------

void TOverviewHost::BeginOverviewRefresh(const TIndexedRootFolder* scan, int32_t presentationGeneration,
                                         TExistingRows existing, TOverviewRefreshScope scope) {
    if (!fPane)
        return;
    // The results are on their way now: OnScanCompleted must no longer cancel the display, and
    // OnHousekeeping stops warming rows.
    fScanProcessing = false;
    // A scan of the view's file filter holds only the files it lets through.
    fPane->BeginOverviewRefresh(
        {.Scan = scan,
         .PresentationGeneration = presentationGeneration,
         .Existing = existing,
         .Scope = scope,
         .FilterCaption = scan && scan->GetFileFilter() ? fSession.GetViewFilter().Caption : std::string()});
}

void TOverviewHost::ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                                          TExistingRows existing) {
    // Without a pane the report is dropped, not kept for later; the same goes for the methods
    // below.
    if (fPane)
        fPane->ApplyOverviewProgress(stage, result, existing);
}

void TOverviewHost::ApplyOverview(const TScanOverviewResult* result) {
    if (fPane)
        fPane->ApplyOverview(result);
}

void TOverviewHost::SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                            TOverviewRefreshScope scope) {
    if (fPane)
        fPane->SetOverviewRefreshError(errorMessage, existing, scope);
}

void TOverviewHost::CancelOverviewRefresh() {
    if (fPane)
        fPane->CancelOverviewRefresh();
}

void TOverviewHost::ShowScannedTotal(const TIndexedRootFolder& scan) {
    // The total shown is the allocated size, not the sum of the file lengths.
    if (fPane)
        fPane->UpdateScannedTotal(scan.GetTotalAllocatedFolderSize());
}

void TOverviewHost::SetRefreshingOverview(bool refreshing) {
    if (fPane) {
        // A new refresh clears the old background status first; the end of one leaves the status
        // as it is.
        if (refreshing)
            fPane->SetBackgroundStatus({});
        fPane->SetRefreshingOverview(refreshing);
    }
}

std::vector<std::string> TOverviewHost::GetComparisonExcludedPaths() const {
    return fPane ? fPane->GetComparisonExcludedPaths() : std::vector<std::string>{};
}

void TOverviewHost::BeginPossibleDuplicateRefresh(TExistingRows existing) {
    if (fPane)
        fPane->BeginPossibleDuplicateRefresh(existing);
}

void TOverviewHost::ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                                     int32_t resultGeneration) {
    if (fPane)
        fPane->ApplyPossibleDuplicateCandidates(result, resultGeneration);
}

void TOverviewHost::SetPossibleDuplicateRefreshError(const std::string& errorMessage) {
    if (fPane)
        fPane->SetPossibleDuplicateRefreshError(errorMessage);
}

// ---- Following the session --------------------------------------------------------------

void TOverviewHost::OnScanStarting(TScanStart& start) {
    if (!fPane)
        return;
    // Stays set until BeginOverviewRefresh takes over or OnScanCompleted finds that no results
    // will follow.
    fScanProcessing = true;
    fPane->BeginScanProcessing(
        {.RootPath = start.Path,
         .PresentationGeneration = fSession.GetPresentationGeneration(),
         .MetadataRead = start.MetadataRead,
         .Existing = start.PreserveOverview ? TExistingRows::Preserve : TExistingRows::Replace});
}

void TOverviewHost::OnVolumeRead(const TVolumeRead& read) {
    // A report from a scan that has been replaced is ignored: one of generation 4 does nothing
    // once the session is at 5. The pane is given the presentation generation, which the session
    // counts separately.
    if (fPane && read.ProcessingStateDue && read.Generation == fSession.GetGeneration())
        fPane->MarkMftReadComplete(fSession.GetPresentationGeneration());
}

void TOverviewHost::OnScanCompleted(TScanCompletion& completion) {
    // A scan that stopped before its results shows that it was cancelled.
    if (!completion.RunFollowUpWork && fScanProcessing && fPane && !fSession.IsClosing()) {
        // Cleared so that the cancel happens once. When follow-up work is to run, the flag is left
        // for BeginOverviewRefresh to clear.
        fScanProcessing = false;
        fPane->CancelScanProcessing();
    }
}

void TOverviewHost::OnHousekeeping() {
    // One row made ahead of time per tick while a scan runs.
    if (fPane && fScanProcessing && fSession.HasScanTask())
        fPane->WarmOverviewRows();
}

void TOverviewHost::OnComparisonChanged(TComparisonChange change) {
    if (!fPane || !fComparison)
        return;
    // Only these two changes concern the pane; others pass without effect.
    if (change == TComparisonChange::ccLoading)
        fPane->SetComparisonLoading(fComparison->IsComparisonLoading());
    else if (change == TComparisonChange::ccChoices)
        fPane->PopulateComparisons(fComparison->GetShownChoices(), fComparison->GetShownChoiceSelection());
}

void TOverviewHost::OnUpdateCommandStates() {
    if (!fPane)
        return;
    const bool busy = fSession.IsOverviewRefreshBusy();
    // The pane's save button follows the state of the action, so both agree; without the saved
    // scans it is disabled.
    QAction* save = fSavedScans ? fSavedScans->GetSaveScanAction() : nullptr;
    fPane->SetSaveEnabled(save && save->isEnabled());
    fPane->SetRefreshState(fSession.CanFollowUpScan(), busy);
    // A running scan also counts as loading, so the choices are not offered as settled before it
    // ends.
    fPane->SetComparisonChoicesLoading((fComparison && fComparison->IsComparisonChoiceLoadBusy()) ||
                                       fSession.HasScanTask());
    fPane->SetManageScansEnabled(fComparison && fComparison->CanChangeComparison());
}

} // namespace bh
