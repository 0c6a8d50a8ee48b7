#include "main/widgets/main_window.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/lambda_timer.h"
#include "foundation/options.h"
#include "main/startup.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <thread>
#include <utility>

namespace bh {

namespace {

constexpr int kTimerIntervalMs = 500;
constexpr uint32_t kCommandLineDelayMs = 10;
constexpr uint32_t kActionsDropDownRetryMs = 500;
// How long a note of the folder tree stays in the status bar.
constexpr int kNoteShownMs = 20000;
// How long the close waits, all in all, for work that may still end well
// (a cache enumeration, a folder read, the readers, the features' work).
constexpr int kCloseWaitMs = 500;

} // namespace

TMainWindow::TMainWindow(std::vector<std::string> arguments, TMainWindowServices services, QWidget* parent)
    : QMainWindow(parent), fArguments(std::move(arguments)), fServices([&services] {
          services.FillDefaults();
          return std::move(services);
      }()),
      fSession({.ReadFreeSpace = fServices.ReadFreeSpace,
                .AddLifetimeSpaceSavings = fServices.AddLifetimeSpaceSavings,
                .RefreshFolders = fServices.RefreshFolders}),
      fSelf(std::make_shared<TMainWindow*>(this)) {
    FormCreate();
}

TMainWindow::~TMainWindow() {
    // The path box loses the focus while the window goes: its handlers must not run then.
    fStatusPanels->edtCurrentPath->OnExit = nullptr;
    // A measurement, a scan's set-up or pkexec's answer that arrives from now on is dropped.
    fDriveCapacity.reset();
    fScanSetUp.reset();
    fElevation.reset();
    // Without a real close (a window that was never closed) the scan still
    // has to stop; a task asked to stop ends before the tree it reads and the
    // window it tells go. The event loop has ended: nothing runs meanwhile
    // (the program leaves work that does not end to the process's end, see
    // TScanSession::HasWorkLeftRunning).
    fScanStop->StopAtWindowEnd();
    FormDestroy();
    fSelf.reset();
}

void TMainWindow::QueueOnMainThread(TThreadProc proc) {
    std::weak_ptr<TMainWindow*> self = fSelf;
    GetUiThread()->Queue([self, proc = std::move(proc)] {
        if (self.lock())
            proc();
    });
}

// ---- Building the window -------------------------------------------------------------------

void TMainWindow::FormCreate() {
    fWindowPlacementCaptured = false;
    fSession.GetState().SetLastScanWay(false, false, vfsUnknown);
    setWindowTitle(QString::fromStdString(GetApplicationTitle()));
    setWindowIcon(LoadAppIcon(TAppIcon::aiProgram));
    resize(1100, 720);
    CreateCommandBar();
    CreateCentralArea();
    CreateStatusBar();
    CreateShortcuts();

    fScanProgressTimer = new QTimer(this);
    fScanProgressTimer->setInterval(kTimerIntervalMs);
    connect(fScanProgressTimer, &QTimer::timeout, this, [this] { tmrScanProgressTimer(); });
    fUiStateTimer = new QTimer(this);
    fUiStateTimer->setInterval(kTimerIntervalMs);
    connect(fUiStateTimer, &QTimer::timeout, this, [this] { UiStateTimerTimer(); });
    fUiStateTimer->start();
    fScanSetUp = std::make_unique<TDiskWait>(this);
    fElevation = std::make_unique<TElevatedStart>(fServices.LaunchElevated);
    fDriveCapacity = std::make_unique<TDriveCapacityProbe>([this] { ShowDriveCapacity(); },
                                                           fServices.MeasureDriveCapacity);

    RestoreWindowPlacement();
    GetOptions().CheckLoad();
    fScanMenu->GetRecentFiles() = GetOptions().RecentFiles();
    fFeatures = std::make_unique<TMainWindowFeatures>(
        fSession, *this,
        TShellParts{.Window = this,
                    .CentralLayout = qobject_cast<QVBoxLayout*>(centralWidget()->layout()),
                    .InfoBar = fInfoBar,
                    .InfoBarLabel = fInfoBarLabel,
                    .StartHint = fStartHint,
                    .ScanTab = fScanTab,
                    .ViewTab = fViewTab,
                    .FolderTree = fFolderTree.get(),
                    .StatusBar = fStatusPanels.get(),
                    .OverviewHost = fOverviewHost.get(),
                    .ScanMenu = fScanMenu.get(),
                    .Services = &fServices,
                    .ShellObserver = this,
                    .OverviewRefreshes = &fOverviewRefreshes,
                    .RescanShownScan = [this] { btnRefreshClick(); },
                    .OpenSchedules = [this] { btnScheduleScanClick(); }});
    fScanStop = std::make_unique<TScanStopController>(fSession, static_cast<IScanStopView&>(*this));
    fScanMenu->StartMountTableWatch();
    ApplyTheme();
    ShowStartHint("Ready to scan", true);
    UpdateScanStatus();
    UpdateCommandStates();
}

void TMainWindow::CreateCommandBar() {
    fCommandBar = new TCommandBar(this);
    fScanTab = fCommandBar->AddCommandTab(QStringLiteral("Scan"));
    TBrenhavelToolBar* scanTab = fScanTab;

    auto* menu = new QMenu(this);
    QAction* selectFolder =
        menu->addAction(LoadAppIcon(TAppIcon::aiSelectFolder), QStringLiteral("Select folder..."));
    connect(selectFolder, &QAction::triggered, this, [this] { SelectFolderToScan(); });
    fScanMenu = std::make_unique<TScanMenu>(
        menu, TScanMenuServices{.ScanFolder = [this](const std::string& path) { ScanFolder(path); },
                                .ListDriveRoots = fServices.ListDriveRoots,
                                .WatchMountTable = fServices.WatchMountTable});
    connect(menu, &QMenu::aboutToShow, this, [this] { fScanMenu->CheckRebuild(); });

    fBtnScan =
        fCommandBar->AddLargeButton(scanTab, QStringLiteral("Scan"), QStringLiteral("Scan a drive or folder"),
                                    LoadAppIcon(TAppIcon::aiScan), nullptr, menu);
    fBtnRefresh =
        fCommandBar->AddLargeButton(scanTab, QStringLiteral("Refresh"), QStringLiteral("Refresh"),
                                    LoadAppIcon(TAppIcon::aiRefresh), [this] { btnRefreshClick(); });
    fBtnStop = fCommandBar->AddLargeButton(scanTab, QStringLiteral("Stop"), QStringLiteral("Stop"),
                                           LoadAppIcon(TAppIcon::aiStop), [this] { btnStopClick(); });
    fBtnStop->setEnabled(false);
    scanTab->addSeparator();
    fColumnsMenu = new QMenu(this);
    fBtnColumns = fCommandBar->AddLargeButton(scanTab, QStringLiteral("Columns"), QStringLiteral("Columns"),
                                              LoadAppIcon(TAppIcon::aiColumns), nullptr, fColumnsMenu);
    scanTab->addSeparator();
    fBtnSchedules =
        fCommandBar->AddLargeButton(scanTab, QStringLiteral("Schedules"), QStringLiteral("Schedules"),
                                    LoadAppIcon(TAppIcon::aiSchedules), [this] { btnScheduleScanClick(); });
    fBtnRestartAsAdmin = fCommandBar->AddLargeButton(
        scanTab, QStringLiteral("Restart As Administrator"), QStringLiteral("Restart As Administrator"),
        LoadAppIcon(TAppIcon::aiRestartAsAdmin), [this] { btnRestartAsAdminClick(); });
    fBtnCollapse = fCommandBar->AddLargeButton(
        scanTab, QStringLiteral("Collapse Folder Tree"), QStringLiteral("Collapse Folder Tree"),
        LoadAppIcon(TAppIcon::aiCollapseTree), [this] { fFolderTree->CollapseAll(); });
    fViewTab = fCommandBar->AddCommandTab(QStringLiteral("View"));
}

void TMainWindow::CreateCentralArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fCommandBar);

    fInfoBar = new QWidget(central);
    auto* infoLayout = new QHBoxLayout(fInfoBar);
    infoLayout->setContentsMargins(8, 4, 8, 4);
    fInfoBarLabel = new QLabel(fInfoBar);
    infoLayout->addWidget(fInfoBarLabel);
    fInfoBar->setAutoFillBackground(true);
    fInfoBar->hide();
    layout->addWidget(fInfoBar);

    // The folder tree's place; until it exists the start hint speaks there.
    auto* treeHost = new QWidget(central);
    treeHost->setObjectName(QStringLiteral("FileTreeHost"));
    treeHost->setAutoFillBackground(true);
    auto* hostLayout = new QVBoxLayout(treeHost);
    fStartHint = new QLabel(treeHost);
    fStartHint->setAlignment(Qt::AlignCenter);
    QFont hintFont = fStartHint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 1.5);
    fStartHint->setFont(hintFont);
    hostLayout->addWidget(fStartHint);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    fFolderTree = std::make_unique<TFolderTree>(
        fSession, *this, treeHost, fColumnsMenu,
        TFolderTreeEvents{
            .UpdateStatus = [this] { UpdateScanStatus(); },
            .UpdatePathBox = [this](bool force) { UpdateCurrentPathBox(force); },
            .CompleteScan = [this](TScanCompletion completion) { CompleteScan(std::move(completion)); },
            .Close = [this] { close(); },
            .ShowNote = [this](const std::string& text) { ShowNote(text); },
            .OpenFile = fServices.OpenFile,
            .ShowProperties = fServices.ShowProperties,
            .RescanRoot =
                [this] {
                    if (fBtnRefresh->isEnabled())
                        fBtnRefresh->click();
                },
            .StopScanThen = [this](std::function<void()> then) { fScanStop->StopThen(std::move(then)); }});
    fOverviewHost = std::make_unique<TOverviewHost>(fSession, *this, fOverviewRefreshes, this, treeHost,
                                                    GetOptions().GetOption("ScanOverviewWidth"));
    layout->addWidget(fOverviewHost->GetSplitter(), 1);
    setCentralWidget(central);
}

void TMainWindow::CreateStatusBar() {
    fStatusPanels = std::make_unique<TScanStatusBar>();
    QStatusBar* bar = statusBar();
    fStatusPanels->edtCurrentPath = new TPathBox(bar);
    fStatusPanels->edtCurrentPath->OnEnter = [this] { edtCurrentPathEnter(); };
    fStatusPanels->edtCurrentPath->OnEscape = [this] { edtCurrentPathEscape(); };
    fStatusPanels->edtCurrentPath->OnExit = [this] { UpdateCurrentPathBox(true); };
    fStatusPanels->lblFolders = new QLabel(bar);
    fStatusPanels->lblFiles = new QLabel(bar);
    fStatusPanels->DriveCapacityBar = new TStatusTextProgressBar(bar);
    fStatusPanels->ScanProgressBar = new TStatusTextProgressBar(bar);
    fStatusPanels->lblErrors = new QLabel(bar);
    fStatusPanels->lblWatchLimit = new QLabel(QStringLiteral("Some folders do not follow changes"), bar);
    fStatusPanels->lblWatchLimit->setToolTip(
        QStringLiteral("The system's limit on watched folders is reached (fs.inotify.max_user_watches): "
                       "changes in folders beyond it show after Refresh."));
    fStatusPanels->lblFolders->setMinimumWidth(110);
    fStatusPanels->lblFiles->setMinimumWidth(110);
    fStatusPanels->DriveCapacityBar->setMinimumWidth(260);
    fStatusPanels->ScanProgressBar->setMinimumWidth(240);
    fStatusPanels->lblErrors->hide();
    fStatusPanels->lblWatchLimit->hide();
    fStatusPanels->Refresh = [this] { UpdateScanStatus(); };
    bar->addWidget(fStatusPanels->edtCurrentPath, 3);
    bar->addWidget(fStatusPanels->lblFolders);
    bar->addWidget(fStatusPanels->lblFiles);
    bar->addWidget(fStatusPanels->DriveCapacityBar, 2);
    bar->addWidget(fStatusPanels->ScanProgressBar, 2);
    bar->addWidget(fStatusPanels->lblErrors);
    bar->addWidget(fStatusPanels->lblWatchLimit);
}

void TMainWindow::ApplyTheme() {
    TThemePalette palette = GetThemePalette();
    if (QWidget* host = findChild<QWidget*>(QStringLiteral("FileTreeHost")))
        SetWidgetBackground(host, ToQColor(palette.WindowColor));
    for (TBrenhavelToolBar* bar : fCommandBar->findChildren<TBrenhavelToolBar*>()) {
        bar->setAutoFillBackground(true);
        SetWidgetBackground(bar, ToQColor(palette.PanelColor));
    }
    SetWidgetBackground(fInfoBar, ToQColor(palette.InfoBarColor));
    SetWidgetTextColor(fInfoBarLabel, ToQColor(palette.TextColor));
    ApplyTextColor(fStatusPanels->lblErrors, 3);
    fBtnScan->setIcon(LoadAppIcon(TAppIcon::aiScan));
    fBtnRefresh->setIcon(LoadAppIcon(TAppIcon::aiRefresh));
    fBtnStop->setIcon(LoadAppIcon(TAppIcon::aiStop));
    fBtnSchedules->setIcon(LoadAppIcon(TAppIcon::aiSchedules));
    fBtnRestartAsAdmin->setIcon(LoadAppIcon(TAppIcon::aiRestartAsAdmin));
    fBtnColumns->setIcon(LoadAppIcon(TAppIcon::aiColumns));
    fBtnCollapse->setIcon(LoadAppIcon(TAppIcon::aiCollapseTree));
    if (fFeatures)
        fFeatures->ApplyTheme();
    QMenu* scanMenu = fScanMenu->GetMenu();
    if (!scanMenu->actions().isEmpty())
        scanMenu->actions().front()->setIcon(LoadAppIcon(TAppIcon::aiSelectFolder));
    fScanMenu->RefreshIcons();
    fFolderTree->GetView()->ApplyTheme();
    ApplyExplorerTheme(this);
    UpdateScanStatus();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (fFirstShown)
        return;
    fFirstShown = true;
    FormShow();
}

void TMainWindow::FormShow() {
    fScanStop->Stop();
    fCommandBar->setCurrentIndex(0);
    TCommandBar::SetButtonVisible(fBtnRestartAsAdmin, !fServices.IsElevated());
    fFolderTree->BuildColumnsMenu();
    fFolderTree->ApplySort(ftcAllocatedSize, sdDescending);
    std::weak_ptr<TMainWindow*> self = fSelf;
    TLambdaTimer::RunOnTimer(kCommandLineDelayMs, [self] {
        if (auto window = self.lock())
            (*window)->HandleCommandLine();
    });
    ApplyTheme();
}

void TMainWindow::HandleCommandLine() {
    if (fCommandLineHandled)
        return;
    fCommandLineHandled = true;
    fScanMenu->CheckRebuild();
    if (!fArguments.empty() && SameTextAscii(fArguments[0], "--manage-schedules")) {
        if (fArguments.size() >= 3 && SameTextAscii(fArguments[1], "--pending-schedule"))
            fPendingScheduleData = fArguments[2];
        btnScheduleScanClick();
        return;
    }
    if (fArguments.empty()) {
        TryShowActionsDropDown();
        return;
    }
    // The folder named may lie on a mount that does not answer: it is looked
    // at off the UI thread, relative to the folder the program started in.
    const std::string folder = MakePathAbsolute(fArguments[0]);
    fScanSetUp->Ask(folder, [this, path = folder]() -> TDiskWait::TAnswer {
        if (DirectoryExists(path))
            return [this, path] { ScanFolder(path); };
        return [this] { TryShowActionsDropDown(); };
    });
}

bool TMainWindow::IsScanMenuReady() const {
    if (!fBtnScan || !fBtnScan->isVisible() || !fBtnScan->window()->isVisible())
        return false;
    // Until the window is on screen a window manager may still place it: the
    // button's screen position is not known before.
    const QWindow* handle = fBtnScan->window()->windowHandle();
    return handle && handle->isExposed();
}

void TMainWindow::TryShowActionsDropDown() {
    // A closed (or going) window shows no menu: the retries end with the
    // close, and with the first scan asked for meanwhile.
    if (fRealClose || !fScanSetUp || fSession.GetCurrentScan() || fSession.HasScanTask() ||
        fScanSetUp->IsWaiting())
        return;
    if (IsScanMenuReady()) {
        try {
            fScanMenu->CheckRebuild();
            fScanMenu->GetMenu()->popup(fBtnScan->mapToGlobal(QPoint(0, fBtnScan->height())));
        } catch (...) {
            LogDiagnostic("ScanMenu",
                          "Could not show the scan menu: " + DescribeException(std::current_exception()));
        }
        return;
    }
    // Tried again on the UI thread's timer: no pool thread sleeps for it.
    std::weak_ptr<TMainWindow*> self = fSelf;
    TLambdaTimer::RunOnTimer(kActionsDropDownRetryMs, [self] {
        if (auto window = self.lock())
            (*window)->TryShowActionsDropDown();
    });
}

// The picker's looks at a typed folder wait on its mount, never here: the
// scan starts when the picker gives its answer.
void TMainWindow::SelectFolderToScan() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::weak_ptr<TMainWindow*> self = fSelf;
    fServices.SelectFolder(this, scan ? scan->GetFullPath() : std::string("/"),
                           [self](const std::string& folder) {
                               if (auto window = self.lock(); window && !folder.empty())
                                   (*window)->ScanFolder(folder);
                           });
}

// "Schedules": the Scheduled Scans window; a schedule handed over on the
// command line is saved there once.
void TMainWindow::btnScheduleScanClick() {
    const std::string pending = std::exchange(fPendingScheduleData, std::string());
    fFeatures->OpenSchedules(pending);
    fScanMenu->CheckRebuild();
}

// The window's keys, whichever control has the focus.
void TMainWindow::CreateShortcuts() {
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this), &QShortcut::activated, this, [this] {
        if (!fStatusPanels->edtCurrentPath->isEnabled())
            return;
        fStatusPanels->edtCurrentPath->setFocus();
        fStatusPanels->edtCurrentPath->selectAll();
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this,
            [this] { fFeatures->ShowSearchPanel(); });
}

bool TMainWindow::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        bool handled = QMainWindow::event(event);
        ApplyTheme();
        return handled;
    }
    return QMainWindow::event(event);
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (fFeatures && centralWidget())
        fFeatures->LayoutForWidth(centralWidget()->width());
}

// ---- IShell ---------------------------------------------------------------------------------

TWindowHandle TMainWindow::GetOwner() {
    return WindowHandleOf(this);
}

bool TMainWindow::RevealPathInTree(const std::string& path) {
    return fFolderTree->SelectPath(path);
}

bool TMainWindow::RefreshScanFolders(TFolderRefreshRequest request) {
    return fSession.GetFolderRefresher().RefreshScanFolders(std::move(request));
}

void TMainWindow::QueueReviewRefresh(TReviewRefreshRequest request) {
    fSession.GetFolderRefresher().QueueReviewRefresh(std::move(request));
}

void TMainWindow::RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders) {
    fFolderTree->RemoveVanishedFolders(folders);
}

void TMainWindow::ShowNote(const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text), kNoteShownMs);
}

// ---- The close ----------------------------------------------------------------------------

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (!fRealClose && !FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
}

bool TMainWindow::CloseMayWait() {
    if (fCloseGoesBesideWork)
        return false;
    if (!std::exchange(fCloseWaitStarted, true))
        QTimer::singleShot(kCloseWaitMs, this, [this] {
            if (fSession.IsClosing())
                return;
            LogDiagnostic("ScanLifecycle", "The window closes beside work that did not end in time.");
            fCloseGoesBesideWork = true;
            close();
        });
    return true;
}

// True for the real close; false while it waits a moment for work that may end well.
bool TMainWindow::FormClose() {
    if (IsCacheEnumerationActive() && CloseMayWait()) {
        fSession.SetCloseWait(TCloseWait::cwCacheEnumeration, true);
        return false;
    }
    fSession.SetCloseWait(TCloseWait::cwCacheEnumeration, false);
    // A cache deletion that did not end in the close's moment is left to the process's end.
    if (IsFileOperationActive() && !(fCloseGoesBesideWork && AreOnlyCacheDeletionsActive())) {
        fServices.ShowError(this, "Cleanup in progress",
                            "A cleanup or file operation is still in progress. Wait for it to finish before "
                            "closing Brenhavel.");
        return false;
    }
    if (fSession.IsCleanupRefreshActive() && CloseMayWait()) {
        fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, true);
        if (TIndexedRootFolder* scan = fSession.GetCurrentScan())
            scan->SetCancelled(true);
        UpdateCommandStates();
        return false;
    }
    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
    // Readers of the tree are asked to stop; the close goes on once they let
    // go, or after its moment without them: one that does not stop keeps the
    // tree it reads by its handle until the process ends.
    if (!fScanStop->MayCloseBesideReaders() && CloseMayWait())
        return false;
    fSession.SetCloseWait(TCloseWait::cwTreeReaders, false);
    if (fSession.IsWorkRunning(TWorkHold::whWindowClose) && CloseMayWait()) {
        fSession.SetCloseWait(TCloseWait::cwRunningWork, true);
        UpdateCommandStates();
        return false;
    }

    // What still runs is left to the process's end (TScanSession::HasWorkLeftRunning).
    fSession.SetCloseWait(TCloseWait::cwRunningWork, false);
    CaptureWindowPlacement();
    fRealClose = true;
    // The close replaces the shown scan with none.
    TScanReplacement replacement(fSession);
    fSession.SetClosing();
    // A scan asked for and not started yet starts no more.
    fScanSetUp->Cancel();
    fSession.NotifyClosing();
    // The scan task is asked to stop and kept until it ended; the window
    // goes now, whatever it reads.
    fScanStop->StopForClose();
    fSession.NotifyClosed();
    fUiStateTimer->stop();
    return true;
}

void TMainWindow::OnTreeReleased(TTreeReader reader) {
    if (reader != TTreeReader::trLeased)
        return;
    UpdateCommandStates();
    if (!fSession.IsClosing() && fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders) &&
        !fSession.HasActiveTreeReaders()) {
        fSession.SetCloseWait(TCloseWait::cwTreeReaders, false);
        close();
    } else if (!fSession.IsClosing()) {
        fSession.GetFolderRefresher().TryStartNextReviewRefresh();
    }
}

void TMainWindow::FormDestroy() {
    // The message loop has ended.
    fScanMenu->StopMountTableWatch();
    fSession.NotifyShutdown();
    // Calls still queued run now, while the window exists.
    while (GetUiThread()->ProcessQueuedCalls())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SaveWindowOptions();
    fSession.GetDeferredChanges().Clear();
    // The nodes and their loose-files entries go before the scan tree they show;
    // the features, and the window with them, leave the session before the
    // tree and the window's parts go.
    fFolderTree->Clear();
    fFeatures.reset();
    fFolderTree.reset();
}

} // namespace bh
