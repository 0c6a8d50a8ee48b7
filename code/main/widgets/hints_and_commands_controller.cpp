/*
 * Runs the main window's smaller commands: the suggestion panel, the hint shown before a scan, the
 * application error list, the data export, and the log, help and about buttons. Slow work, such as
 * reading the settings stores, asking the software centre, opening the log or writing an export,
 * runs as a background job whose result a second function then brings to the widgets. Outside
 * operations go through replaceable services; those without a default are tested before use. An
 * export passes from StartDataExport through ExportChosen, ExportTo and RunExportWorker to
 * FinishExport, and fExporting is set from ExportTo until FinishExport. The widgets come from
 * separate Create and Attach calls, so methods used before or between these calls test their
 * pointers first.
 */
#include "main/widgets/hints_and_commands_controller.h"

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "main/drive_capacity.h"
#include "main/export_command.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/desktop_shell.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "ui/feature_hints.h"
#include "ui/review_prompt.h"
#include "ui/theme_state.h"
#include "ui/usage_counters.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QDynamicPropertyChangeEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace bh {

namespace {

constexpr const char* kHelpPageUrl = "https://www.tollerbyworks.com/brenhavel/help";
constexpr const char* kExportCaption = "Export";
constexpr const char* kXlsxFilter = "Excel workbook (*.xlsx)";
constexpr const char* kCsvFilter = "CSV UTF-8 (*.csv)";
constexpr uint32_t kOpenTimeoutMs = 3000;
// How long opening the log waits for the lines logged before the click.
constexpr std::chrono::milliseconds kLogLinesWait{2000};

// The owner may leave an action unset, and calling an empty std::function throws
// std::bad_function_call.
void Run(const std::function<void()>& proc) {
    if (proc)
        proc();
}

// One row serves both the making of a button and the reloading of its icon in ApplyTheme, so a new
// kind of export needs only a row here to get both.
struct TExportButton {
    TScanDataExportKind Kind;
    const char* Caption;
    const char* Hint;
    TAppIcon Icon;
};

// The buttons are added to the tab in this order. Kind is also the index into fExportButtons, so a
// kind may occur once only: a second row would replace the first button's pointer, and ApplyTheme
// would no longer reach that button.
const TExportButton kExportButtons[] = {
    {dekFileTree, "File Tree", "Export the current file tree to an Excel workbook or CSV file",
     TAppIcon::aiExportTable},
    {dekLargestFiles, "Largest Files", "Export files sorted by allocated size", TAppIcon::aiExport},
    {dekNewestFiles, "Newest Files", "Export files sorted by creation date", TAppIcon::aiExport},
    {dekModifiedFiles, "Modified Files", "Export files sorted by modified date", TAppIcon::aiExport},
    {dekDuplicates, "Duplicates", "Export duplicate files using the current duplicate search settings",
     TAppIcon::aiExport},
};

// The choice comes through `chosen` and not as a result, so a caller must not count on having it
// when this returns.
void AskExportFileNameWithPicker(QWidget* owner, const std::string& title, const std::string& folder,
                                 const std::string& proposedName,
                                 std::function<void(const TExportFileChoice& choice)> chosen) {
    PickPath(owner,
             {.Mode = TPathPickerMode::SaveFile,
              .Title = title,
              .InitialFolder = folder,
              .FileName = proposedName,
              .NameFilters = {kXlsxFilter, kCsvFilter},
              .DefaultSuffix = "xlsx"},
             [chosen = std::move(chosen)](const TPickedPath& picked) {
                 // Filter is the position in NameFilters above: 1 is the CSV entry, and any other
                 // value gives a workbook. Reordering the filters means changing this test too.
                 chosen({.FileName = picked.Path, .Format = picked.Filter == 1 ? defCsv : defXlsx});
             });
}

} // namespace

// All that one export carries between the threads. ExportTo fills it before the worker starts, the
// worker then writes Result, Cancelled or ErrorMessage, and FinishExport reads them once the
// worker has handed over, so the fields need no lock. The worker's closure shares ownership and
// keeps it alive.
struct THintsAndCommandsController::TExportRun {
    TScanDataExportOptions ExportOptions;
    TScanDataExportFunc Export;
    TIndexedRootFolder* Scan = nullptr;
    int32_t Generation = 0;
    // Taken before the worker starts, so the closing message can name the folder without going
    // back to the tree.
    std::string FolderPath; // of ExportOptions.Root
    std::shared_ptr<TFileOpProgressDialog> Progress;
    TScanDataExportResult Result;
    bool Cancelled = false;
    std::string ErrorMessage;
};

// Fills only what the caller left empty, so a single service can be replaced. ExportScanData and
// ShowAboutBox get no default, and UpdateCommandVisibility hides their commands while they are
// empty. FolderTree, ComparisonReference and DuplicateCriteria may stay empty as well: ExportTo
// tests them.
void THintsAndCommandsServices::FillDefaults() {
    if (!AskExportFileName)
        AskExportFileName = AskExportFileNameWithPicker;
    if (!OpenDocument)
        OpenDocument = [](const std::string& path) {
            return OpenWithDefaultApplication(path) == ERROR_SUCCESS;
        };
    // Unlike OpenDocument this waits for the opening. The log button calls it inside its
    // background job, where the wait does not hold up the window.
    if (!OpenLog)
        OpenLog = [](const std::string& path) { return OpenUriAndWait(path, kOpenTimeoutMs); };
    if (!ShowInFileManager)
        ShowInFileManager = [](const std::string& path) {
            // The bh:: is needed: inside this member function the plain name finds the member
            // being assigned here, not the free function. The two store review defaults below need
            // it for the same reason.
            return bh::ShowInFileManager(path) == ERROR_SUCCESS;
        };
    if (!OpenWebPage)
        OpenWebPage = [](const std::string& url) { return OpenWithDefaultApplication(url) == ERROR_SUCCESS; };
    if (!IsStoreReviewAvailable)
        IsStoreReviewAvailable = [] { return bh::IsStoreReviewAvailable(); };
    if (!OpenStoreReviewPage)
        OpenStoreReviewPage = [] { return bh::OpenStoreReviewPage(); };
    ErrorListServices.FillDefaults();
    if (!ListScheduledScanTasks)
        // The scheduled scans list their tasks here once they exist.
        ListScheduledScanTasks = [] { return std::vector<std::string>(); };
}

THintsAndCommandsController::THintsAndCommandsController(TScanSession& session, IShell& shell,
                                                         THintsAndCommandsServices services)
    : fSession(session), fShell(shell), fServices(std::move(services)) {
    fServices.FillDefaults();
}

QWidget* THintsAndCommandsController::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

// The hint hidden here does not come back after the scan, because fFeatureHintShownThisSession
// stays set.
void THintsAndCommandsController::OnScanStarting(TScanStart&) {
    HideFeatureHint();
}

// A published snapshot has done what the save and compare hint suggests, so that hint goes. If any
// hint was already shown this session, ShowNextFeatureHint then returns without picking another.
void THintsAndCommandsController::OnAutomaticSnapshotSettled(const TSnapshotSettled& settled) {
    if (settled.Published)
        HideSaveCompareHint();
    ShowNextFeatureHint(settled.Published, settled.Detail);
}

THintsAndCommandsController::~THintsAndCommandsController() {
    // The window deletes itself when closed, so the pointer may be empty by now. A window still
    // open has to go with this object, because its file selection handler captures `this`.
    if (fFileErrorsWindow)
        delete fFileErrorsWindow.data();
}

void THintsAndCommandsController::SetServices(THintsAndCommandsServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
    // The software centre is asked again, of the new service.
    fStoreReviewQuestion.Overtake();
    // The answer and the flag must be reset together. IsStoreReviewKnownAvailable asks only while
    // no answer is known and the flag is down, so a flag left up would keep it at false for good.
    fStoreReviewAvailable.reset();
    fStoreReviewAsked = false;
    UpdateCommandVisibility();
}

TDialogResult THintsAndCommandsController::ShowBox(const std::string& caption, const std::string& text,
                                                   TMessageBoxIcon icon, TMessageBoxButtons buttons) {
    return ShowOwnedMessageBox(Owner(), caption, text, icon, buttons);
}

// ---- Building ----

TFeatureHintPanel* THintsAndCommandsController::CreateFeatureHintPanel(QWidget* parent) {
    // The three handlers capture `this`, so the panel must not call them once this object is gone.
    fFeatureHintPanel = new TFeatureHintPanel(parent);
    fFeatureHintPanel->OnAction = [this] { FeatureHintActionClick(); };
    fFeatureHintPanel->OnLater = [this] { FeatureHintLaterClick(); };
    fFeatureHintPanel->OnClose = [this] { FeatureHintCloseClick(); };
    return fFeatureHintPanel;
}

void THintsAndCommandsController::CreateStartScanningDetail(QLabel* startHint) {
    fStartHint = startHint;
    QFont font = startHint->font();
    font.setBold(true);
    // 13 pixels at 96 dpi, scaled with whole numbers: at 144 dpi this gives 13 * 144 / 96 = 19.
    font.setPixelSize(13 * startHint->logicalDpiY() / 96);
    startHint->setFont(font);
    // The margins that place its text follow its size: they must not make the window larger.
    startHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fStartScanningDetail =
        new QLabel(QStringLiteral("Click Scan above to choose a drive or folder."), startHint);
    fStartScanningDetail->setObjectName(QStringLiteral("StartScanningDetail"));
    // The form's font, not the hint's (every attribute set, so none is inherited from the hint).
    QFont formFont = startHint->window()->font();
    formFont.setBold(false);
    // Setting the size to its own value has an effect: a QFont records which attributes were set
    // explicitly, and Qt takes the others from the parent widget, here the bold hint.
    formFont.setPointSizeF(formFont.pointSizeF());
    fStartScanningDetail->setFont(formFont);
    fStartScanningDetail->setAlignment(Qt::AlignCenter);
    fStartScanningDetail->setAttribute(Qt::WA_TranslucentBackground);
    // From here on, changes of the hint's size, visibility and `ready` property reach eventFilter.
    // The direct layout call covers the size the hint already has.
    startHint->installEventFilter(this);
    LayoutStartScanningHint();
}

void THintsAndCommandsController::CreateExportCommands(TCommandBar* bar) {
    fCommandBar = bar;
    fExportTab = bar->AddCommandTab(QStringLiteral("Export"));
    for (const TExportButton& button : kExportButtons) {
        // A copy for the click handler, so each button starts its own kind of export.
        const TScanDataExportKind kind = button.Kind;
        fExportButtons[kind] = bar->AddLargeButton(fExportTab, QString::fromLatin1(button.Caption),
                                                   QString::fromLatin1(button.Hint), LoadAppIcon(button.Icon),
                                                   [this, kind] { StartDataExport(kind); });
    }
    UpdateCommandVisibility();
}

void THintsAndCommandsController::CreateHelpCommands(TCommandBar* bar) {
    TBrenhavelToolBar* tab = bar->AddCommandTab(QStringLiteral("Help"));
    fAboutButton =
        bar->AddLargeButton(tab, QStringLiteral("About Brenhavel"), QStringLiteral("About Brenhavel"),
                            LoadAppIcon(TAppIcon::aiAbout), [this] { btnAboutClick(); });
    bar->AddLargeButton(tab, QStringLiteral("Help"), QStringLiteral("Help"), LoadAppIcon(TAppIcon::aiHelp),
                        [this] { btnHelpClick(); });
    bar->AddLargeButton(tab, QStringLiteral("View Log"),
                        QStringLiteral("Open the Brenhavel diagnostic log\n"
                                       "Includes scan, cleanup, and troubleshooting details"),
                        LoadAppIcon(TAppIcon::aiViewLog), [this] { btnViewDiagnosticLogClick(); });
    UpdateCommandVisibility();
}

// Called when either set of commands is created and again when the services change, so the widgets
// may or may not exist yet. The Export tab depends on ExportScanData and the About button on
// ShowAboutBox.
void THintsAndCommandsController::UpdateCommandVisibility() {
    if (fCommandBar && fExportTab) {
        const int tab = fCommandBar->indexOf(fExportTab);
        // indexOf gives -1 for a tab that is not in the bar.
        if (tab >= 0)
            fCommandBar->setTabVisible(tab, static_cast<bool>(fServices.ExportScanData));
    }
    if (fAboutButton)
        TCommandBar::SetButtonVisible(fAboutButton, static_cast<bool>(fServices.ShowAboutBox));
}

// Gives the status bar a way to count the errors and takes its Refresh in return. Refresh is
// copied, so the status bar must have set it before this call; one set later would not be noticed
// here.
void THintsAndCommandsController::AttachStatusBar(TScanStatusBar& statusBar) {
    QLabel* errorsLabel = statusBar.lblErrors;
    statusBar.ApplicationErrorCount = [this] { return GetApplicationErrorCount(); };
    fRefreshStatusBar = statusBar.Refresh;
    fErrorsLabel = errorsLabel;
    QFont font = errorsLabel->font();
    font.setUnderline(true);
    errorsLabel->setFont(font);
    errorsLabel->setCursor(Qt::PointingHandCursor);
    errorsLabel->installEventFilter(this);
}

void THintsAndCommandsController::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    if (fFeatureHintPanel)
        fFeatureHintPanel->ApplyTheme();
    if (fStartHint)
        SetWidgetTextColor(fStartHint, ToQColor(palette.TextColor));
    if (fStartScanningDetail)
        SetWidgetTextColor(fStartScanningDetail, ToQColor(palette.GrayTextColor));
    if (fErrorsLabel)
        ApplyTextColor(fErrorsLabel, 3);
    // Kinds whose button has not been created are passed over, so the theme may be applied before
    // CreateExportCommands.
    for (const TExportButton& button : kExportButtons)
        if (QToolButton* tool = fExportButtons[button.Kind])
            tool->setIcon(LoadAppIcon(button.Icon));
}

void THintsAndCommandsController::LayoutFeatureHintPanel(int clientWidth) {
    if (fFeatureHintPanel)
        fFeatureHintPanel->LayoutPanel(clientWidth, fFeatureHintPanel->logicalDpiX());
}

// Watches the errors label and the start hint. Only the left click on the errors label is consumed
// by returning true. The start hint's events are passed on, since the label has to handle its own
// resizing and showing.
bool THintsAndCommandsController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fErrorsLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblErrorsClick();
        return true;
    }
    if (watched == fStartHint && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        LayoutStartScanningHint();
    // The detail line shows with "Ready to scan" only.
    if (watched == fStartHint && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "ready")
        SetStartScanningDetailVisible(fStartHint->property("ready").toBool());
    return QObject::eventFilter(watched, event);
}

// ---- The start hint ----

// The hint's text and the detail line sit together in the middle of the tree's place.
void THintsAndCommandsController::LayoutStartScanningHint() {
    if (!fStartHint || !fStartScanningDetail)
        return;
    // Falls back to 96 where no usable resolution is reported, which leaves the sizes below
    // unscaled.
    const int ppi = fStartHint->logicalDpiY() > 0 ? fStartHint->logicalDpiY() : 96;
    auto scaled = [ppi](int n) { return n * ppi / 96; };
    const int margin = scaled(24);
    const int hintHeight = scaled(24);
    const int detailHeight = scaled(20);
    const int height = fStartHint->height();
    const int width = fStartHint->width();
    // At 96 ppi and a height of 244, top is (244 - 24 - 20) / 2 = 100. The margins of 100 and 120
    // leave the hint's text 24 pixels, and the detail line follows at 124. At a height of 30 the
    // sum would be -7, so top becomes 0 and the lower margin 6. The detail line also keeps a
    // minimum width: a hint 100 wide leaves 52 between the margins, but the line still gets 100.
    const int top = std::max(0, (height - hintHeight - detailHeight) / 2);
    fStartHint->setContentsMargins(0, top, 0, std::max(0, height - top - hintHeight));
    fStartScanningDetail->setGeometry(margin, top + hintHeight, std::max(scaled(100), width - 2 * margin),
                                      detailHeight);
    fStartScanningDetail->raise();
}

void THintsAndCommandsController::SetStartScanningDetailVisible(bool visible) {
    if (fStartScanningDetail)
        fStartScanningDetail->setVisible(visible);
}

// ---- The feature hints ----

void THintsAndCommandsController::ShowNextFeatureHint(bool snapshotSaved,
                                                      const std::string& saveCompareDetail) {
    // One hint a session at most, and one pick at a time. The pick itself runs in the background,
    // so ShowPickedFeatureHint repeats the tests of the panel and the session flag when the result
    // arrives.
    if (!fFeatureHintPanel || !fFeatureHintPanel->isHidden() || fFeatureHintShownThisSession ||
        fHintPicks.IsRunning())
        return;
    // A suggestion needs a scan to refer to: none is made without one, after a cancelled one, in
    // the difference view, or when neither a folder nor a file was found.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan || scan->GetCancelled() || fSession.IsDifferenceView() ||
        (scan->GetTotalFolderNumber() == 0 && scan->GetTotalFileNumber() == 0))
        return;
    // Read before the job starts and handed over by value. The job captures copies and not `this`,
    // so it keeps its own task listing service even if SetServices replaces the services while it
    // runs.
    const bool legacyDismissed = GetOptions().GetOption("SnapshotCompareHintDismissed") == "1";
    // The stores lie in the user's settings folders, which may be on a mount that does not answer.
    fHintPicks.Start(
        [snapshotSaved, legacyDismissed, storeReview = fStoreReviewAvailable.value_or(false),
         listScheduled = fServices.ListScheduledScanTasks]() -> THintPick {
            TFeatureHintUsage usage;
            usage.SnapshotSaved = snapshotSaved;
            // Without the counters there is nothing to choose by, and the empty pick makes
            // ShowPickedFeatureHint show nothing.
            if (!ReadUsageCounters(usage))
                return {};
            const TFeatureHintSession& session = ProcessFeatureHintSession();
            THintPick pick;
            TFeatureHintContext context;
            context.Now = NowLocal();
            std::string review;
            // An unreadable state and an empty one are kept apart: the return value tells whether
            // the state could be read, and any text in `review` counts as an answer already given.
            context.ReviewStateKnown = GetReviewPromptState(session, review);
            context.ReviewPromptAnswered = !review.empty();
            // A failed listing must not cost the user the hint: it is logged, ScheduledScansExist
            // keeps its initial value and the pick goes on.
            try {
                context.ScheduledScansExist = !listScheduled().empty();
            } catch (const std::exception& e) {
                LogDiagnostic("FeatureHints", "Could not determine scheduled-scan usage: " +
                                                  ExceptionClassName(e) + ": " + e.what());
            }
            // A function and not a plain value, so the pick records whether the review hint was
            // considered at all. It gives the availability known when the job started, false if
            // there was none. It refers to the local `pick` and so must not be called after the
            // job returns.
            context.StoreReviewAvailable = [&pick, storeReview] {
                pick.StoreReviewConsulted = true;
                return storeReview;
            };
            pick.Picked = ReserveNextFeatureHint(session, usage, context, legacyDismissed, pick.Kind);
            return pick;
        },
        [this, saveCompareDetail](const THintPick& pick) { ShowPickedFeatureHint(pick, saveCompareDetail); });
}

void THintsAndCommandsController::ShowPickedFeatureHint(const THintPick& pick,
                                                        const std::string& saveCompareDetail) {
    // Called for its side effect: the first call starts the question to the software centre, so
    // that a later pick or the rate link can use the answer. This happens even when no hint was
    // picked.
    if (pick.StoreReviewConsulted)
        IsStoreReviewKnownAvailable();
    if (!pick.Picked || !fFeatureHintPanel || !fFeatureHintPanel->isHidden() ||
        fFeatureHintShownThisSession || fSession.IsClosing())
        return;
    // Set before the panel is shown, because the panel's three buttons act on this kind.
    fCurrentFeatureHint = pick.Kind;
    fFeatureHintPanel->SetHint(GetFeatureHintMessage(pick.Kind, saveCompareDetail),
                               GetFeatureHintDefinition(pick.Kind).ActionCaption);
    LayoutFeatureHintPanel(fFeatureHintPanel->parentWidget() ? fFeatureHintPanel->parentWidget()->width()
                                                             : fFeatureHintPanel->width());
    // Hiding the panel does not lower this flag, so putting a hint off does not make room for
    // another one.
    fFeatureHintShownThisSession = true;
    fFeatureHintPanel->show();
}

void THintsAndCommandsController::HideFeatureHint() {
    if (fFeatureHintPanel)
        fFeatureHintPanel->hide();
}

// fCurrentFeatureHint keeps its value after the panel is hidden, so both the visibility and the
// kind have to be tested.
void THintsAndCommandsController::HideSaveCompareHint() {
    if (fFeatureHintPanel && !fFeatureHintPanel->isHidden() && fCurrentFeatureHint == fhSaveCompare)
        HideFeatureHint();
}

void THintsAndCommandsController::SetFeatureHintState(TFeatureHintKind kind, TFeatureHintState state) {
    if (!UpdateFeatureHintState(ProcessFeatureHintSession(), kind, state))
        LogDiagnostic("FeatureHints", "Could not update suggestion state.");
}

// May be called for a hint that is not on display: its state is stored in any case, and the panel
// is hidden only if it shows this very hint.
void THintsAndCommandsController::AcknowledgeFeatureHint(TFeatureHintKind kind) {
    SetFeatureHintState(kind, fhsAcknowledged);
    if (fFeatureHintPanel && !fFeatureHintPanel->isHidden() && fCurrentFeatureHint == kind)
        HideFeatureHint();
}

// The hints differ in when their state is stored. Finding duplicates is acknowledged at once,
// schedules by the command they open, and the review only after its page has opened. The save and
// search hints are just hidden here, with no state written.
void THintsAndCommandsController::FeatureHintActionClick() {
    switch (fCurrentFeatureHint) {
    case fhSaveCompare:
        HideFeatureHint();
        Run(fServices.Actions.SaveScan);
        break;
    case fhFindDuplicates:
        AcknowledgeFeatureHint(fhFindDuplicates);
        Run(fServices.Actions.OpenFindFilesTab);
        break;
    case fhSearchFiles:
        HideFeatureHint();
        Run(fServices.Actions.OpenSearchPanel);
        break;
    case fhScheduleScans:
        // The Schedules command acknowledges the hint, which hides the panel.
        Run(fServices.Actions.OpenSchedules);
        break;
    case fhLeaveReview:
        // The answer arrives later, so the current hint is compared again before it is hidden. If
        // the page could not be opened, the panel stays and its button can be used again.
        OpenStoreReviewPage([this](bool opened) {
            if (!opened)
                return;
            SetFeatureHintState(fhLeaveReview, fhsUsed);
            if (fCurrentFeatureHint == fhLeaveReview)
                HideFeatureHint();
        });
        break;
    }
}

// Stores nothing, unlike the close button, so the hint's saved state stays as it was.
void THintsAndCommandsController::FeatureHintLaterClick() {
    HideFeatureHint();
}

// Marks the hint as dismissed for good measure beyond this session's flag. The review hint has a
// second record, the prompt state that the hint picking reads to see whether the question was
// answered, so closing it writes both.
void THintsAndCommandsController::FeatureHintCloseClick() {
    SetFeatureHintState(fCurrentFeatureHint, fhsDismissed);
    if (fCurrentFeatureHint == fhLeaveReview &&
        !SetReviewPromptState(ProcessFeatureHintSession(), kReviewPromptDismissed))
        LogDiagnostic("FeatureHints", "Could not update suggestion state.");
    HideFeatureHint();
}

// Does not wait: the result is false until the answer has arrived. The exchange raises the flag
// within the test itself, so repeated calls start a single question. The answer then calls
// fOnRateLinkChanged, which lets the link's owner ask again.
bool THintsAndCommandsController::IsStoreReviewKnownAvailable() {
    if (!fStoreReviewAvailable && !std::exchange(fStoreReviewAsked, true))
        fStoreReviewQuestion.Start(fServices.IsStoreReviewAvailable, [this](const bool& available) {
            fStoreReviewAvailable = available;
            if (fOnRateLinkChanged && !fSession.IsClosing())
                fOnRateLinkChanged();
        });
    return fStoreReviewAvailable.value_or(false);
}

// True only when a scan has run and the software centre is known to be available. The first calls
// can therefore give false while the answers are on their way, and fOnRateLinkChanged reports the
// change.
bool THintsAndCommandsController::IsRateLinkOffered() {
    // The count of scans only grows: once one ran, the settings need not be
    // read again. They are read off the UI thread; the link follows the answer.
    if (!fScanRan && !fScansRanReads.IsRunning())
        fScansRanReads.Start(
            [] {
                TFeatureHintUsage usage;
                return ReadUsageCounters(usage) && usage.NumScansRan >= 1;
            },
            [this](const bool& ran) {
                // A negative answer is not kept: with 0 scans counted fScanRan stays false and the
                // next call reads the counters again, while a count of 1 settles it.
                if (!ran || fScanRan)
                    return;
                fScanRan = true;
                // Until the software centre is known, its answer tells the link.
                if (IsStoreReviewKnownAvailable() && fOnRateLinkChanged && !fSession.IsClosing())
                    fOnRateLinkChanged();
            });
    return fScanRan && IsStoreReviewKnownAvailable();
}

// Tested again because SetServices may have reset the availability since the link was offered.
void THintsAndCommandsController::OverviewRateRequested() {
    if (!IsRateLinkOffered())
        return;
    OpenStoreReviewPage([](bool opened) {
        LogDiagnostic("WhatChangedReview", opened ? "Microsoft Store review URI was accepted by Windows."
                                                  : "Microsoft Store review URI was rejected by Windows.");
    });
}

// `opened` is called for success and failure alike and without a test, so it must not be empty. It
// runs before the failure box, so the caller's follow-up does not wait for the user to close the
// box.
void THintsAndCommandsController::OpenStoreReviewPage(std::function<void(bool opened)> opened) {
    fDesktopActions.Start(
        fServices.OpenStoreReviewPage, [this, opened = std::move(opened)](const bool& done) {
            // The hints' state is written here, on the UI thread, never by the opening's own.
            if (done)
                RecordStoreReviewPageOpened(ProcessFeatureHintSession());
            opened(done);
            if (!done && fSession.AcceptsResults())
                ShowBox("Software centre unavailable",
                        "The review page in the software centre could not be opened.", mbiError);
        });
}

// ---- The application errors ----

void THintsAndCommandsController::RecordApplicationError(const std::string& caption,
                                                         const std::string& summary,
                                                         const std::string& details) {
    fApplicationErrors.push_back({caption, summary, details});
    LogDiagnostic(caption, summary + "\r\n" + details);
    // An open window gets the complete lists again, the scan's failed folders included, so it does
    // not fall behind the status bar.
    if (fFileErrorsWindow) {
        TIndexedRootFolder* scan = fSession.GetCurrentScan();
        fFileErrorsWindow->ShowErrorList(scan ? scan->GetFailedFolders() : std::vector<TScanError>(),
                                         fApplicationErrors);
    }
    // Comes after the error was added, because the refreshed status bar asks this object for the
    // count.
    Run(fRefreshStatusBar);
}

void THintsAndCommandsController::lblErrorsClick() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const std::vector<TScanError> errors = scan ? scan->GetFailedFolders() : std::vector<TScanError>();
    if (errors.empty() && fApplicationErrors.empty())
        return;
    // One window is reused while it is open. It deletes itself on closing, which empties the
    // pointer, and the next click then builds a new one.
    if (!fFileErrorsWindow) {
        fFileErrorsWindow = new TdlgNameList(Owner(), fServices.ErrorListServices);
        fFileErrorsWindow->setAttribute(Qt::WA_DeleteOnClose);
        fFileErrorsWindow->SetOnSelectFile(
            [this](const std::string& path) { fShell.RevealPathInTree(path); });
    }
    fFileErrorsWindow->ShowErrorList(errors, fApplicationErrors);
    fFileErrorsWindow->raise();
    fFileErrorsWindow->activateWindow();
}

// ---- The export ----

void THintsAndCommandsController::StartDataExport(TScanDataExportKind kind) {
    // fExporting is not yet set while the file dialog is open, so ExportChosen and ExportTo repeat
    // these tests later.
    if (!MayStartExport() || IsExporting())
        return;
    // Counts the request, even if the user then cancels the dialog. A kind without a counter gives
    // null and is not counted.
    if (const char* counter = ExportUsageCounter(kind))
        IncrementUsageCounter(counter);
    // The choice may arrive after this object has been destroyed; the guarded pointer is then null
    // and the choice is dropped.
    QPointer<THintsAndCommandsController> self(this);
    fServices.AskExportFileName(Owner(), "Export " + std::string(ExportKindName(kind)), GetDocumentsFolder(),
                                ProposedExportFileName(kind, NowLocalSystemTime()),
                                [self, kind](const TExportFileChoice& choice) {
                                    if (self)
                                        self->ExportChosen(kind, choice);
                                });
}

// An empty name means that nothing was chosen and ends the export without a message.
void THintsAndCommandsController::ExportChosen(TScanDataExportKind kind, const TExportFileChoice& choice) {
    if (choice.FileName.empty() || IsExporting())
        return;
    bool changed = false;
    const std::string fileName = ApplyExportExtension(choice.FileName, choice.Format, changed);
    if (!changed) {
        ExportTo(kind, fileName, choice.Format);
        return;
    }
    // The dialog asked about the name it was given, not about this one.
    const TScanDataExportFormat format = choice.Format;
    if (!fExportWait)
        fExportWait.emplace(Owner());
    // Works in two steps: the outer function looks for the file, which can take long on a slow
    // disk, and the function it returns acts on the answer, since it may show a box and start the
    // export. Any reply but Yes leaves the existing file alone.
    fExportWait->Ask(fileName, [this, kind, fileName, format]() -> TDiskWait::TAnswer {
        const bool exists = FileExists(fileName);
        return [this, kind, fileName, format, exists] {
            if (exists && ShowBox("Confirm Save As",
                                  "The file already exists.\r\n\r\n" + fileName + "\r\n\r\nReplace it?",
                                  mbiQuestion, mbbYesNo) != idYes)
                return;
            ExportTo(kind, fileName, format);
        };
    });
}

void THintsAndCommandsController::ExportTo(TScanDataExportKind kind, const std::string& fileName,
                                           TScanDataExportFormat format) {
    // Tested again, because the file dialog and the question about replacing leave time for the
    // state to change.
    if (!MayStartExport())
        return;
    QWidget* owner = Owner();
    const std::string kindName = ExportKindName(kind);
    auto run = std::make_shared<TExportRun>();
    // The run keeps its own copy, so replacing the services does not affect an export under way.
    run->Export = fServices.ExportScanData;
    TScanDataExportOptions& options = run->ExportOptions;
    options.Kind = kind;
    options.Format = format;
    options.FileName = fileName;
    options.SheetName = ExportSheetName(kind);
    const TFolderTreePresentation tree =
        fServices.FolderTree ? fServices.FolderTree() : TFolderTreePresentation{};
    options.ReferenceScan = fServices.ComparisonReference ? fServices.ComparisonReference() : nullptr;
    options.DifferenceView = fSession.IsDifferenceView();
    options.HideFilteredTreeEntries = tree.HidesEmptyFolders;
    if (kind == dekFileTree) {
        options.TreeColumns = ExportTreeColumns(tree.DisplayOrder);
        options.TreeSortColumn = ExportTreeColumnOf(tree.SortColumn);
        options.TreeSortDescending = tree.SortDescending;
    } else if (kind == dekDuplicates) {
        // The service returns the criteria and also receives DuplicateFileMask to fill in. With no
        // service or no criteria, files count as duplicates by name and size.
        if (fServices.DuplicateCriteria)
            options.DuplicateMatches = fServices.DuplicateCriteria(options.DuplicateFileMask);
        if (options.DuplicateMatches.IsEmpty())
            options.DuplicateMatches = TDuplicateMatches{dmName, dmSize};
        // A list of no duplicates is said, not saved.
        options.WhenEmpty = TEmptyExport::WriteNothing;
    }

    run->Scan = fSession.GetCurrentScan();
    run->Generation = fSession.GetGeneration();
    if (!run->Scan)
        return;
    // The file tree is exported from the scan's root whatever is selected. The other kinds cover
    // the selected folder, or the whole scan when none is selected.
    options.Root = kind == dekFileTree   ? static_cast<TIndexedFolder*>(run->Scan)
                   : tree.SelectedFolder ? tree.SelectedFolder
                                         : static_cast<TIndexedFolder*>(run->Scan);
    if (!options.Root)
        return;
    run->FolderPath = options.Root->GetFullPath();
    run->Progress = TFileOpProgressDialog::Create(owner);
    TProgressDialog* dialog = run->Progress->GetProgressDialog();
    dialog->SetTitle("Export " + kindName);
    dialog->SetLine1("Preparing " + kindName, false);
    dialog->SetLine2(fileName, true);
    dialog->SetTextCancel("Cancelling...");
    dialog->SetModal(true);
    dialog->Execute(owner);
    ITaskPtr task;
    // The modal progress dialog is already up, so every way out without a running task must stop
    // it: the handler for exceptions and the test for a null task below. Once a task runs,
    // FinishExport does it.
    try {
        // The cancelling function holds the progress object directly and not through `run`, whose
        // pointer FinishExport clears.
        task = fSession.StartTreeReader(
            run->Scan, run->Generation, [progress = run->Progress] { progress->Cancel(); },
            [this, run] { RunExportWorker(run); });
        if (task)
            fShell.UpdateCommandStates();
    } catch (...) {
        run->Progress->Stop();
        throw;
    }
    if (!task) {
        run->Progress->Stop();
        return;
    }
    // Set only once the task has started. FinishExport cannot clear it too early, because it runs
    // on the UI thread, which is still busy here. The commands are updated again since the update
    // above ran before the flag was set.
    fExporting = true;
    fShell.UpdateCommandStates();
}

// Runs on the task's thread and turns each outcome into a field of `run`. EAbort is caught first,
// so a cancelled export is not reported as an error.
void THintsAndCommandsController::RunExportWorker(const std::shared_ptr<TExportRun>& run) {
    try {
        run->Result = run->Export(run->ExportOptions, run->Progress);
    } catch (const EAbort&) {
        run->Cancelled = true;
    } catch (const std::exception& e) {
        run->ErrorMessage = e.what();
    }
    // Passing `*run` by reference is sound because the closure's shared pointer keeps the run
    // alive until FinishExport is done.
    GetUiThread()->Synchronize([this, run] { FinishExport(*run); });
}

void THintsAndCommandsController::FinishExport(TExportRun& run) {
    // The progress dialog goes and the commands come back before any box is shown, so the user
    // does not answer a message beneath a modal dialog.
    if (run.Progress) {
        run.Progress->Stop();
        run.Progress = nullptr;
    }
    fExporting = false;
    fShell.UpdateCommandStates();
    if (!run.ErrorMessage.empty()) {
        ShowBox(kExportCaption, "The export could not be completed.\r\n\r\n" + run.ErrorMessage, mbiError);
        return;
    }
    if (run.Cancelled)
        return;
    const int32_t skipped = run.Result.SkippedOnlineOnlyFileCount;
    // ExportTo asks for WriteNothing with duplicates only, hence a message about duplicates. No
    // file was written, so the method ends before trying to open one.
    if (run.Result.Outcome == TScanDataExportOutcome::NothingToWrite) {
        ShowBox(kExportCaption, NoDuplicatesToExportMessage(run.FolderPath, skipped), mbiInformation);
        return;
    }
    if (skipped > 0)
        ShowBox(kExportCaption, FormatOnlineOnlySkippedMessage(skipped), mbiInformation);
    // The file is already saved at this point, so a failed opening is reported as information and
    // not as an error.
    if (!fServices.OpenDocument(run.ExportOptions.FileName))
        ShowBox(kExportCaption,
                "The export was saved, but the desktop could not open it.\r\n\r\n" +
                    run.ExportOptions.FileName,
                mbiInformation);
}

// ---- The small commands ----

void THintsAndCommandsController::btnViewDiagnosticLogClick() {
    const std::string path = GetDiagnosticLogPath();
    // The job works on copies of the services and the path and does not touch this object; the
    // boxes are left to the second function.
    fLogOpening.Start(
        [open = fServices.OpenLog, show = fServices.ShowInFileManager, path] {
            FlushDiagnosticLog(kLogLinesWait);
            if (!FileExists(path))
                return TLogOpening::Missing;
            // Showing the log in its folder is tried only if it could not be opened, and either
            // one counts as success.
            return open(path) || show(path) ? TLogOpening::Shown : TLogOpening::NotShown;
        },
        [this, path](const TLogOpening& opening) {
            if (opening == TLogOpening::Shown || !fSession.AcceptsResults())
                return;
            if (opening == TLogOpening::Missing)
                ShowBox("Diagnostic log", "No diagnostic log has been created yet.\r\n\r\n" + path,
                        mbiInformation);
            else
                ShowBox("Cannot open diagnostic log",
                        "The desktop could not open the diagnostic log.\r\n\r\n" + path, mbiError);
        });
}

void THintsAndCommandsController::btnHelpClick() {
    fServices.OpenWebPage(kHelpPageUrl);
}

void THintsAndCommandsController::btnAboutClick() {
    if (!fServices.ShowAboutBox)
        return;
    std::function<void()> rate;
    // Asking also starts the checks if they have not run yet. An answer still on its way leaves
    // `rate` empty for this showing of the box.
    if (IsRateLinkOffered())
        rate = [this] { OverviewRateRequested(); };
    fServices.ShowAboutBox(nullptr, std::move(rate));
}

} // namespace bh
