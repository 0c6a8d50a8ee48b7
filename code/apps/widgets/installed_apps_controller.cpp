/*
 * Finds the applications of the scanned drive, uninstalls them or opens their managers, and brings
 * the scan tree and overview up to date afterwards. Scan events start, reuse or cancel a discovery
 * worker, whose result returns through the UI thread's queue; a generation number and a lifetime
 * object turn away late results, and a new start waits for a cancelled worker to end. An uninstall
 * asks the user, reads the free space, runs the uninstaller and refreshes the affected folders;
 * Steam removals are finished later, during housekeeping. It also opens file review lists and
 * fills the launcher menu.
 */
#include "apps/widgets/installed_apps_controller.h"

#include "apps/icons/installed_app_icon_source.h"
#include "apps/installed_app_discovery.h"
#include "apps/steam_uninstall_command.h"
#include "apps/store_package_uninstall.h"
#include "apps/widgets/installed_app_uninstall_dialog.h"
#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/drives.h"
#include "foundation/shell_actions.h"
#include "foundation/size_format.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/desktop_shell.h"
#include "platform/disk_space.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "platform/thread_id.h"
#include "platform/trash_folders.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "storage/analysis_target.h"
#include "storage/iis_configuration.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>
#include <QToolButton>
#include <cassert>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kUninstallErrorCaption = "Could not uninstall application";

// A link with a scheme of its own ("steam://...", "ms-settings:..."); never a
// path or a file link, which the desktop would open as a document.
bool IsOpenableLink(const std::string& target) {
    // The text before the first colon is the scheme. A target without a colon, such as "/games/a",
    // or with nothing before it is refused at once.
    const size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // The first character must be a letter; digits, "+", "-" and "." count only after it. So
        // "ms-settings:apps" passes, while "/opt/a:b" fails at its leading slash.
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    return !SameNames(target.substr(0, colon), "file", TNameComparison::AsciiCaseInsensitive);
}

std::string SchemeOf(const std::string& link) {
    return link.substr(0, link.find(':'));
}

// Mount points name the same drive with or without trailing slashes.
bool SameDriveRoots(const std::string& a, const std::string& b) {
    // Keeps one character at least, so "/" stays "/" and does not become empty. "/mnt/c//" and
    // "/mnt/c" both end as "/mnt/c"; upper and lower case still differ. The returned view points
    // into a or b, which outlive the comparison.
    auto trimmed = [](std::string_view path) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        return path;
    };
    return trimmed(a) == trimmed(b);
}

} // namespace

// Fills only the services left empty, so a caller can replace some and keep the usual ones for the
// rest. LauncherIcon gets no default here: RefreshGameLibraryButtonIcons falls back to the icon
// cache when it is empty.
void TInstalledAppsServices::FillDefaults() {
    if (!FindSchemeHandler)
        FindSchemeHandler = FindDesktopSchemeHandler;
    if (!OpenUri)
        OpenUri = OpenDesktopLink;
    if (!ShowInFileManager)
        ShowInFileManager = ShowInFileManagerUnawaited;
    if (!UninstallPackage)
        UninstallPackage = ShowInstalledAppUninstallDialog;
    if (!DiscoverApps)
        DiscoverApps = [](const std::string& root, TNameComparison rule, bool& windowsVolume,
                          const std::function<bool()>& isCancelled) {
            TAnalysisTargetPtr target = TAnalysisTarget::Create(root, rule);
            // Set before the version check, so the caller learns that this is a Windows volume
            // even when the list comes back empty.
            windowsVolume = target->IsWindowsVolume();
            if (!IsWindows10OrLater(*target))
                return std::vector<TInstalledAppInfo>{};
            return TInstalledAppService::DiscoverForDrive(target, isCancelled);
        };
    Monitor.FillDefaults();
}

TInstalledAppsController::TInstalledAppsController(TScanSession& session, IShell& shell,
                                                   TOverviewRefreshRequests& overviewRefreshes,
                                                   TInstalledAppsServices services,
                                                   TInstalledAppIconCacheOptions iconCache)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes),
      fSelf(std::make_shared<TInstalledAppsController*>(this)), fOverviewUpdate(session, overviewRefreshes),
      fDiskWait(WidgetOf(shell.GetOwner())),
      fIconCache(std::make_unique<TInstalledAppIconCache>(std::move(iconCache))),
      fIconMessages([this](const TMessage& message) {
          // Those who show applications' icons ask the cache again.
          if (message.Msg == WM_INSTALLED_APP_ICONS_CHANGED && !fSession.IsClosing())
              RefreshGameLibraryButtonIcons();
      }) {
    // Has to come before discovery or a launcher probe can run, since both call the services
    // without testing them for empty.
    SetServices(std::move(services));
    // The overview's refresh indicator stays on while the applications load or are measured.
    std::weak_ptr<TInstalledAppsController*> self = fSelf;
    fSession.AddRunningWork({.Name = "InstalledApps",
                             .IsRunning =
                                 [self] {
                                     // The session keeps this callback, so it holds the weak
                                     // handle rather than this: once the destructor has reset
                                     // fSelf, the lock fails and the answer is false.
                                     auto controller = self.lock();
                                     return controller && ((**controller).fInstalledAppsLoading ||
                                                           (**controller).fOverviewUpdate.IsRunning());
                                 },
                             .Holds = TWorkHold::whManualRefresh});
    // The controller's end waits for the discovery's task, which a mount may hold.
    fSession.AddRunningWork({.Name = "InstalledAppsDiscovery",
                             .IsRunning =
                                 [self] {
                                     auto controller = self.lock();
                                     // Asks fLastDiscoveryTask and not fDiscoveryTask, because
                                     // CancelDiscovery drops the latter while its worker may still
                                     // be running.
                                     return controller && IsTaskRunning((**controller).fLastDiscoveryTask);
                                 },
                             .Holds = TWorkHold::whWindowEnd});
}

QWidget* TInstalledAppsController::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

void TInstalledAppsController::RefreshOverview() {
    fOverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opPreserve});
}

void TInstalledAppsController::InstallCommands(TCommandBar& bar, const QIcon& gameLibrariesIcon) {
    TBrenhavelToolBar* tools = bar.AddCommandTab(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("ToolsTab"));
    // "Help" stays the last tab.
    for (int i = 0; i < bar.count(); ++i)
        if (bar.tabText(i) == QStringLiteral("Help")) {
            // With Help at index 2 and Tools added at 3, Tools moves to 2 and Help slides to 3.
            bar.tabBar()->moveTab(bar.indexOf(tools), i);
            // Without the break the loop would meet Help again at its new index 3 and move Tools
            // back behind it.
            break;
        }
    QToolButton* button =
        bar.AddLargeButton(tools, QStringLiteral("Game Libraries"),
                           QStringLiteral("Open an installed game launcher\nManage games and their storage"),
                           gameLibrariesIcon, {});
    button->setObjectName(QStringLiteral("btnGameLibraries"));
    // The menu callback is stored in fSetGroupVisible and can be called after the toolbar has
    // gone; the QPointer then reads as null and the call does nothing.
    QPointer<QToolButton> guarded(button);
    button->setMenu(CreateGameLibrariesMenu(bar.window(), [guarded](bool visible) {
        if (guarded)
            TCommandBar::SetButtonVisible(guarded, visible);
    }));
    button->setPopupMode(QToolButton::InstantPopup);
    // Probes the launchers each time the tab is selected, so one installed or removed in the
    // meantime shows correctly. With tools as the context object, the connection ends when the tab
    // is destroyed.
    QObject::connect(&bar, &QTabWidget::currentChanged, tools, [this, &bar, tools](int index) {
        if (bar.widget(index) == tools)
            UpdateGameLibraryButtons();
    });
}

// ---- Following the scan ----

void TInstalledAppsController::OnScanCancelling(const TScanCancel& cancel) {
    CancelDiscovery();
    // The review lists of a scan that stops refuse to delete from now on.
    if (QWidget* owner = Owner())
        for (TdlgNameList* review : owner->findChildren<TdlgNameList*>())
            review->InvalidateReview(cancel.Generation);
}

void TInstalledAppsController::OnScanStarting(TScanStart&) {
    ClearInstalledApps();
}

// Starts discovery early, while the scan goes on. A failure here is only logged:
// BeginInstalledAppDiscovery leaves fInstalledAppsDriveRoot empty when it fails, so
// OnScanCompleted does not take it for a running discovery and tries again.
void TInstalledAppsController::OnVolumeRead(const TVolumeRead& read) {
    if (!read.DrivesDiscoveryDue)
        return;
    LogDiagnostic("InstalledApps", "Starting installed-application discovery after the MFT read for \"" +
                                       read.RootPath + "\".");
    try {
        if (!fSession.IsClosing())
            BeginInstalledAppDiscovery(read.RootPath);
    } catch (...) {
        LogDiagnostic("InstalledApps",
                      "Could not start post-MFT discovery: " + DescribeException(std::current_exception()));
    }
}

// Starts discovery for a finished drive scan unless the one begun in OnVolumeRead covers the same
// drive. This is the last attempt for the scan, so a failure to start is shown to the user as well
// as logged.
void TInstalledAppsController::OnScanCompleted(TScanCompletion& completion) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!completion.RunFollowUpWork || !completion.DiscoversDrive || !scan)
        return;
    LogDiagnostic("ScanOverview", "Starting post-scan discovery work for \"" + scan->GetFullPath() + "\".");
    if (fSession.IsClosing())
        return;
    // The discovery started after the volume read belongs to this drive already.
    if (!fInstalledAppsDriveRoot.empty() && SameDriveRoots(fInstalledAppsDriveRoot, scan->GetFullPath())) {
        LogDiagnostic("ScanOverview", "Reusing installed-application discovery started with the scan.");
        return;
    }
    try {
        BeginInstalledAppDiscovery(scan->GetFullPath());
    } catch (...) {
        const std::string message = DescribeException(std::current_exception());
        LogDiagnostic("InstalledApps", "Could not start discovery: " + message);
        ShowInstalledAppsError(message);
    }
}

void TInstalledAppsController::OnOverviewRefreshWanted(const TOverviewRefresh& refresh) {
    // Rediscovers only when the request asks for it; other overview refreshes leave the known
    // applications as they are.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!refresh.RediscoverDrive || !scan || fSession.IsClosing())
        return;
    try {
        BeginInstalledAppDiscovery(scan->GetFullPath());
    } catch (...) {
        LogDiagnostic("InstalledApps",
                      "Could not start discovery: " + DescribeException(std::current_exception()));
    }
}

void TInstalledAppsController::OnFoldersRefreshed() {
    // The measured sizes no longer hold.
    fOverviewUpdate.InvalidateInstalledAppOverviewMeasurements();
}

void TInstalledAppsController::OnStopTreeAnalyses() {
    fOverviewUpdate.Stop();
}

void TInstalledAppsController::OnClosing() {
    fOverviewUpdate.Stop();
}

void TInstalledAppsController::OnHousekeeping() {
    CheckPendingSteamUninstalls();
}

void TInstalledAppsController::OnShutdown() {
    // The message loop has ended: no icon request starts from now on, and one
    // that does not end in time ends the program.
    fIconCache->Shutdown();
    CancelDiscovery();
    // An uninstall whose free space is still being read does not start while the window goes.
    fDiskWait.Cancel();
}

TInstalledAppsController::~TInstalledAppsController() {
    // Goes first so that messages still queued for the UI thread, which lock the weak handle, find
    // no controller and do nothing. The discovery is cancelled before the wait below, or the wait
    // could last for the whole discovery.
    fSelf.reset();
    fLauncherProbe.Overtake();
    CancelDiscovery();
    // The task calls the services it was given, which may go with this.
    WaitForDiscoveryTask();
}

// Replaces the services for later calls. A discovery already running keeps the copy of
// DiscoverApps it was started with.
void TInstalledAppsController::SetServices(TInstalledAppsServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
    // Copied only after FillDefaults, so the monitor gets its services with the defaults filled
    // in.
    fMonitor.SetServices(fServices.Monitor);
}

// ---- Discovery ----

void TInstalledAppsController::BeginInstalledAppDiscovery(const std::string& driveRoot) {
    // Drops the previous run and its results before anything else, so an early return leaves an
    // empty list and no drive root rather than data of another drive. At most one worker runs at a
    // time: if the cancelled one has not ended, the root is parked in fDiscoveryPendingRoot and
    // StartPendingInstalledAppDiscovery takes it up.
    CancelDiscovery();
    fInstalledApps.clear();
    fInstalledAppsError.clear();
    fInstalledAppsLoading = false;
    fInstalledAppsDriveRoot.clear();
    if (!fSession.CanStartFollowUp() || driveRoot.empty())
        return;
    const std::string root = driveRoot;
    // The cancelled task still runs: it starts this one when it has ended.
    if (fDiscoveryLifetime && !fDiscoveryLifetime->IsFinished()) {
        // A second request during the wait overwrites this one, so only the latest root is
        // started. The root and loading flag are set as for a real start, so OnScanCompleted
        // reuses the parked request and the refresh indicator stays on.
        fDiscoveryPendingRoot = root;
        fInstalledAppsDriveRoot = root;
        fInstalledAppsLoading = true;
        return;
    }
    fDiscoveryPendingRoot.clear();
    fInstalledAppsDriveRoot = root;
    auto lifetime = std::make_shared<TWindowsCleanupDiscoveryLifetime>();
    fDiscoveryLifetime = lifetime;
    fInstalledAppsLoading = true;
    // CancelDiscovery above has already raised the number, so a start moves it by two: a run with
    // 4 is cancelled at 5 and the new one carries 6. A result marked 4 no longer matches.
    const int32_t generation = ++fDiscoveryGeneration;
    // Holds the worker back until the start below has fully succeeded; after Abandon it skips the
    // discovery.
    auto launch = std::make_shared<TComparisonLoadLifetime>();
    const uint32_t queuedAt = GetTickCount();
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const TNameComparison rule = scan ? scan->GetComparison() : TNameComparison::Exact;
    std::weak_ptr<TInstalledAppsController*> self = fSelf;
    // The worker captures copies, shared objects and the weak handle, never this. It touches the
    // controller only inside calls queued to the UI thread, where the destructor cannot run
    // between the lock and the use.
    auto worker = [self, discover = fServices.DiscoverApps, launch, lifetime, generation, root, rule,
                   queuedAt] {
        if (launch->WaitForAcceptance()) {
            LogDiagnostic("InstalledApps", fmt::format("Discovery worker started after {} ms on thread {}.",
                                                       GetTickCount() - queuedAt, GetCurrentThreadId()));
            std::vector<TInstalledAppInfo> apps;
            std::string errorMessage;
            bool windowsVolume = false;
            try {
                // Discovery can poll the lifetime through this callback and stop early; a
                // cancelled run's list is not queued.
                apps = discover(root, rule, windowsVolume, [lifetime] { return lifetime->IsCancelled(); });
            } catch (...) {
                // A failed discovery still delivers its result, an empty list with this text, so
                // that the loading state ends and the overview can show the error.
                errorMessage = WorkerErrorText(std::current_exception());
                LogDiagnostic("InstalledApps", DescribeException(std::current_exception()));
            }
            if (!lifetime->IsCancelled())
                GetUiThread()->Queue([self, lifetime, generation, root, apps = std::move(apps), errorMessage,
                                      windowsVolume]() mutable {
                    auto controller = self.lock();
                    // Checked a second time because a cancel may arrive between the queueing above
                    // and this call.
                    if (controller && !lifetime->IsCancelled())
                        (**controller)
                            .ApplyInstalledAppDiscovery(generation, root, std::move(apps), errorMessage,
                                                        windowsVolume);
                });
        }
        // Must come before the IsCancelled test. BeginInstalledAppDiscovery cancels first and then
        // asks IsFinished; if it still sees an unfinished worker and parks a root, the test below
        // is bound to see the cancel and queue the follow-up. In the other order both sides could
        // miss each other and the parked root would never start.
        lifetime->MarkFinished();
        if (lifetime->IsCancelled() && !IsMainWindowClosing())
            GetUiThread()->Queue([self, lifetime] {
                if (auto controller = self.lock())
                    (**controller).StartPendingInstalledAppDiscovery(lifetime);
            });
    };
    try {
        fDiscoveryTask = TThreadPool::Default().CreateTask(std::move(worker));
        // A second reference that CancelDiscovery leaves alone, so the destructor can still wait
        // for a cancelled worker.
        fLastDiscoveryTask = fDiscoveryTask;
        fDiscoveryTask->Start();
        // Last step of the start: a throw from CreateTask or Start goes to the handler instead,
        // where the launch is abandoned.
        launch->Accept();
    } catch (...) {
        // Undoes the start as a whole. The lifetime is marked finished and released, so the next
        // attempt does not wait for a worker that will not report, and the cleared root keeps
        // OnScanCompleted from reusing this failed run. The exception goes on to the caller, which
        // decides whether to show it or only log it.
        launch->Abandon();
        lifetime->Cancel();
        lifetime->MarkFinished();
        fDiscoveryTask = nullptr;
        fDiscoveryLifetime = nullptr;
        fInstalledAppsLoading = false;
        fInstalledAppsError = WorkerErrorText(std::current_exception());
        fInstalledAppsDriveRoot.clear();
        throw;
    }
}

void TInstalledAppsController::ApplyInstalledAppDiscovery(int32_t generation, const std::string& driveRoot,
                                                          std::vector<TInstalledAppInfo> apps,
                                                          const std::string& errorMessage,
                                                          bool windowsVolume) {
    // Takes over a worker's result on the UI thread. Three things must hold: the session still
    // accepts results, the generation is the current one, and the drive is the one last asked for.
    // After ClearInstalledApps that root is empty, so a result for "/mnt/c" no longer matches.
    if (!fSession.AcceptsResults() || generation != fDiscoveryGeneration ||
        !SameDriveRoots(driveRoot, fInstalledAppsDriveRoot)) {
        // Sent even for a refused result, since those who wait for background work must learn that
        // this piece has ended.
        fOverviewRefreshes.NotifyBackgroundWorkEnded();
        return;
    }
    fDiscoveryTask = nullptr;
    // With the lifetime released, the next start need not wait for a worker whose result is
    // already in.
    fDiscoveryLifetime = nullptr;
    fDiscoveryPendingRoot.clear();
    fInstalledApps = std::move(apps);
    fInstalledAppsLoading = false;
    fInstalledAppsError = errorMessage;
    fInstalledAppsOnWindowsVolume = windowsVolume;
    LogDiagnostic("InstalledApps", fmt::format("Discovered {} installed applications for {}.",
                                               fInstalledApps.size(), driveRoot));
    // Measuring starts only now, because it reads the list, error and generation set above.
    fOverviewUpdate.BeginInstalledAppOverviewUpdate();
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
}

void TInstalledAppsController::StartPendingInstalledAppDiscovery(
    const IWindowsCleanupDiscoveryLifetimePtr& lifetime) {
    // Runs when a cancelled worker has ended. The lifetime must still be the controller's own, or
    // a late message from an older worker would start the parked root beside a newer run. An empty
    // pending root means that nothing was asked for since the cancel, or that the request was
    // withdrawn by another cancel.
    if (!fSession.CanStartFollowUp() || lifetime != fDiscoveryLifetime || !lifetime->IsFinished() ||
        fDiscoveryPendingRoot.empty())
        return;
    // Moved into a local first: BeginInstalledAppDiscovery takes its root by reference and clears
    // fDiscoveryPendingRoot through CancelDiscovery, so passing the member itself would hand it an
    // emptied string.
    const std::string root = std::exchange(fDiscoveryPendingRoot, {});
    fDiscoveryTask = nullptr;
    try {
        BeginInstalledAppDiscovery(root);
    } catch (...) {
        const std::string message = DescribeException(std::current_exception());
        LogDiagnostic("InstalledApps", "Could not start pending discovery: " + message);
        ShowInstalledAppsError(message);
    }
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

// Asks the worker to stop and returns without waiting. The higher generation also turns away a
// result that is already queued. fDiscoveryLifetime is kept on purpose: BeginInstalledAppDiscovery
// needs it to see whether the old worker has ended.
void TInstalledAppsController::CancelDiscovery() {
    fOverviewUpdate.InvalidateInstalledAppOverviewMeasurements();
    ++fDiscoveryGeneration;
    fDiscoveryPendingRoot.clear();
    if (fDiscoveryLifetime)
        fDiscoveryLifetime->Cancel();
    fDiscoveryTask = nullptr;
    fInstalledAppsLoading = false;
}

// Empties the shown state only and does not stop a worker. A result that is still under way is
// refused later, because the cleared root no longer matches its drive.
void TInstalledAppsController::ClearInstalledApps() {
    fInstalledApps.clear();
    fInstalledAppsError.clear();
    fInstalledAppsLoading = false;
    fInstalledAppsDriveRoot.clear();
    fInstalledAppsOnWindowsVolume = false;
}

void TInstalledAppsController::WaitForDiscoveryTask() {
    // Takes the task out of the member, so a second call has nothing to wait for.
    if (const ITaskPtr task = std::exchange(fLastDiscoveryTask, nullptr))
        try {
            task->Wait(INFINITE);
        } catch (...) {
            // Caught here because the destructor calls this, and an exception leaving a destructor
            // would end the program.
            LogDiagnostic("InstalledApps",
                          "The discovery task ended with: " + DescribeException(std::current_exception()));
        }
}

void TInstalledAppsController::SetOverviewSink(
    std::function<void(const TScanOverviewResult&)> apply,
    std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)> calculate) {
    // Inputs is called back for each set of inputs and reads the members at that moment, so the
    // measurement works on the current list and the generation it belongs to.
    fOverviewUpdate.SetServices({.Inputs =
                                     [this] {
                                         return TInstalledAppOverviewInputs{.Apps = fInstalledApps,
                                                                            .Error = fInstalledAppsError,
                                                                            .DiscoveryGeneration =
                                                                                fDiscoveryGeneration};
                                     },
                                 .Apply = std::move(apply),
                                 .Calculate = std::move(calculate)});
}

void TInstalledAppsController::BeginOverviewUpdateForFullRefresh() {
    // Nothing starts while applications load, since ApplyInstalledAppDiscovery begins a
    // measurement of its own when they arrive.
    if (!fOverviewUpdate.IsRunning() && !fInstalledAppsLoading)
        fOverviewUpdate.BeginInstalledAppOverviewUpdate();
}

// Puts a list in place without a discovery; the generation, the error and the loading flag stay as
// they were.
void TInstalledAppsController::SetInstalledApps(std::vector<TInstalledAppInfo> apps,
                                                const std::string& driveRoot, bool windowsVolume) {
    fInstalledApps = std::move(apps);
    fInstalledAppsDriveRoot = driveRoot;
    fInstalledAppsOnWindowsVolume = windowsVolume;
}

bool TInstalledAppsController::TryGetInstalledApp(const std::string& actionId,
                                                  TInstalledAppInfo& found) const {
    // Looks through each application and then its members before going on to the next; the first
    // match wins. The result is a copy, so it stays valid when a later discovery replaces the
    // list. When nothing matches, found is left untouched.
    for (const TInstalledAppInfo& app : fInstalledApps) {
        if (SameNames(app.ActionId, actionId, TNameComparison::AsciiCaseInsensitive)) {
            found = app;
            return true;
        }
        for (const TInstalledAppMemberInfo& member : app.Members) {
            if (!SameNames(member.ActionId, actionId, TNameComparison::AsciiCaseInsensitive))
                continue;
            found = {};
            // A member is presented as a Win32 application of its own, which makes
            // UninstallInstalledApp refuse it, whatever the kind of the application it belongs to.
            found.Kind = iakWin32;
            found.ActionId = member.ActionId;
            found.DisplayName = member.DisplayName;
            found.UninstallCommand = member.UninstallCommand;
            // Members have no paths of their own here, so the group's are used.
            // SharesInstallLocation records that these folders, and the size measured in them, do
            // not belong to this member alone.
            found.PrimaryPath = app.PrimaryPath;
            found.SizePaths = app.SizePaths;
            found.RefreshPaths = app.RefreshPaths;
            found.SharesInstallLocation = true;
            return true;
        }
    }
    return false;
}

// ---- Uninstall ----

std::string TInstalledAppsController::DriveNameOf(const std::string& path) const {
    // Tries the volume of the path, then the volume of the discovered drive, and at last that
    // drive's root as it stands. The result is empty only when no drive root is known either.
    std::string root = path.empty() ? std::string() : GetVolumePathName(path);
    if (root.empty() && !fInstalledAppsDriveRoot.empty())
        root = GetVolumePathName(fInstalledAppsDriveRoot);
    return root.empty() ? fInstalledAppsDriveRoot : root;
}

void TInstalledAppsController::ShowError(const std::string& caption, const std::string& text) {
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(), .Caption = caption, .Text = text, .Icon = mbiError});
}

// Checks that the application can be removed from here, asks the user, and leaves the work to
// Uninstall once the free space has been read. Returning early at any step changes nothing on
// disk.
void TInstalledAppsController::UninstallInstalledApp(const TOverviewEntry& entry) {
    TInstalledAppInfo app;
    if (fSession.IsCloseRequested() || !TryGetInstalledApp(entry.ActionData, app))
        return;
    // Applications of a Windows installation have only Windows' own uninstallers.
    if (fInstalledAppsOnWindowsVolume || (app.Kind != iakSteam && app.Kind != iakStore)) {
        ShowError(kUninstallErrorCaption,
                  fmt::format("{} can be uninstalled only from the Windows installation it belongs to.",
                              entry.Caption));
        return;
    }
    const std::string drive = DriveNameOf(entry.Path);
    const std::string question = fmt::format(
        "Uninstall {}?\r\n\r\nThe application's own uninstaller will decide which application data is "
        "removed. "
        "Review any additional prompts it displays; Brenhavel will not delete the installation folder "
        "directly.\r\n\r\nApproximately {} is associated with this application on {}.",
        entry.Caption, FormatByteSize(entry.Amount, false), drive);
    if (ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                     .Caption = "Uninstall application?",
                                     .Text = question,
                                     .Icon = mbiWarning,
                                     .Buttons = mbbYesNo,
                                     .DefaultButton = idNo}) != idYes)
        return;
    // Steam: only its uninstall link with a numeric app id goes to the desktop.
    std::optional<std::string> command;
    // For a Store application the command stays empty; Uninstall reads it only for the other kind,
    // which gets past this block only with a valid one.
    if (app.Kind != iakStore) {
        command = ValidSteamUninstallCommand(app.UninstallCommand);
        if (!command) {
            ShowError(kUninstallErrorCaption, "The Steam uninstall command is not valid.");
            return;
        }
    }
    // The free space before is read off the UI thread (a mount may hang); the uninstall follows it.
    fDiskWait.Ask(entry.Path,
                  [this, app, entry, drive, command,
                   capture = fSession.GetSpaceSavings().GetCapture()]() -> TDiskWait::TAnswer {
                      // Has to be read before the uninstaller starts, or the space it frees could
                      // not be told from what was free already. This part uses the capture
                      // function fetched beforehand and does not ask the session.
                      std::vector<TSpaceSavingsVolumeState> before = capture({entry.Path});
                      return [this, app, entry, drive, command, before = std::move(before)] {
                          // The user may have asked to close the window while the free space was
                          // being read.
                          if (!fSession.IsCloseRequested())
                              Uninstall(app, entry, drive, command, before);
                      };
                  });
}

void TInstalledAppsController::Uninstall(const TInstalledAppInfo& app, const TOverviewEntry& entry,
                                         const std::string& drive, const std::optional<std::string>& command,
                                         const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore) {
    // The two kinds end differently. The Store service returns when the removal is over, so the
    // tree, the savings and the message follow at once. For Steam only a link is handed to the
    // desktop, and the monitor has to find out later when the game is gone.
    if (app.Kind == iakStore) {
        TInstalledAppUninstallResult result;
        if (!fServices.UninstallPackage(Owner(), entry.Caption, app.PackageFullName, drive, entry.Amount,
                                        result)) {
            ShowError(kUninstallErrorCaption, result.ErrorMessage.empty()
                                                  ? UninstallFailureText(result.ErrorCode)
                                                  : result.ErrorMessage);
            return;
        }
        bool started = false;
        // Called without recording savings, because the next statement records the whole amount
        // once under the entry's path; recording in both places would count it twice. The started
        // flag is not needed here.
        const int64_t removedSize = RefreshAfterAppUninstall(app.RefreshPaths, started, false, {});
        fSession.GetSpaceSavings().Record({CreateSpaceSavingsCandidate(entry.Path, removedSize)},
                                          freeSpaceBefore);
        std::string text = fmt::format("{} was uninstalled.", entry.Caption);
        // Left out when no folder vanished from the tree, for instance because a scan was running
        // and RefreshAfterAppUninstall returned 0.
        if (removedSize > 0)
            text += fmt::format("\r\n\r\nBrenhavel removed {} of deleted entries from the current {} scan.",
                                FormatByteSize(removedSize, false), drive);
        ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                     .Caption = "Application uninstalled",
                                     .Text = text,
                                     .Icon = mbiInformation});
        // Asked again, since a close may have been requested while the message box was open.
        if (!fSession.IsCloseRequested())
            FollowUpAfterUninstall();
        return;
    }

    assert(command && "checked before the space was read");
    // The drive root is copied now: by the time the desktop answers, a new scan may have changed
    // fInstalledAppsDriveRoot, and the monitor must watch the drive the game was on.
    fDesktopActions.Start([open = fServices.OpenUri, uri = *command] { return open(uri); },
                          [this, app, path = entry.Path, driveRoot = fInstalledAppsDriveRoot,
                           freeSpaceBefore](const bool& opened) {
                              if (fSession.IsCloseRequested())
                                  return;
                              if (!opened)
                                  ShowError(kUninstallErrorCaption,
                                            "The application manager could not be opened.");
                              else
                                  BeginSteamUninstallMonitor(app, path, driveRoot, freeSpaceBefore);
                          });
}

void TInstalledAppsController::FollowUpAfterUninstall() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Only the scan of a whole fixed drive is searched again for applications; a scan of a single
    // folder gets just the overview refresh.
    if (scan && IsFixedDriveRoot(scan->GetFullPath()))
        BeginInstalledAppDiscovery(scan->GetFullPath());
    RefreshOverview();
}

int64_t TInstalledAppsController::RefreshAfterAppUninstall(
    const std::vector<std::string>& refreshPaths, bool& reconciliationStarted, bool recordSavings,
    const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore) {
    // Brings the tree in line with the disk after an uninstall. Vanished folders are taken out and
    // their sizes returned; folders that still exist are reread. If A (3 GB) is gone and B
    // remains, it returns 3 GB, removes A and queues a refresh of B. reconciliationStarted stays
    // false when the scan is busy, and then the tree was not touched.
    reconciliationStarted = false;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    if (!fSession.IsScanIdle())
        return 0;
    // Analyses that read the tree have to stop before folders are removed from it. The state is
    // then checked again with the same scan and generation, because the scan may have changed
    // while they were stopping.
    fSession.StopTreeAnalyses();
    if (!fSession.IsScanIdle(scan, generation))
        return 0;

    int64_t removed = 0;
    std::vector<std::string> reread;
    std::vector<TSpaceSavingsCandidate> candidates;
    std::vector<TIndexedFolder*> vanished;
    // Nested paths are left out: a subfolder of a vanished folder would have its size counted a
    // second time.
    for (const std::string& path : GetTopLevelPaths(refreshPaths, scan->GetComparison())) {
        TIndexedFolder* folder = FindScanFolderByPath(scan, path);
        if (!folder)
            continue;
        TFileStatus status;
        const DWORD error = StatPath(path, status);
        // Only a clear "not found" counts as removed. After any other error, such as denied
        // access, the folder is neither removed nor reread, and the scan's root, which has no
        // parent, is never taken out.
        if (error == ERROR_SUCCESS) {
            reread.push_back(path);
        } else if (IsNotFoundError(error) && folder->GetParent()) {
            // The size has to be read here, while the folder is still in the tree.
            const int64_t size = folder->GetPotentialReclaimableSize();
            removed += size;
            if (recordSavings)
                candidates.push_back(CreateSpaceSavingsCandidate(path, size));
            vanished.push_back(folder);
        }
    }
    // Removed together after the loop, so that the lookups and collected pointers above stay valid
    // while it runs.
    fShell.RemoveVanishedFolders(vanished);
    if (reread.empty()) {
        // With nothing to reread the tree is already up to date, so this counts as started
        // although no task runs. Savings are recorded here because no refresh follows that could
        // do it.
        reconciliationStarted = true;
        if (recordSavings)
            fSession.GetSpaceSavings().Record(candidates, freeSpaceBefore);
        return removed;
    }
    TFolderRefreshRequest request;
    request.Paths = std::move(reread);
    request.ErrorTitle = "Application uninstall refresh";
    request.ErrorLead = "Could not completely refresh application data remaining on disk.";
    request.TrackSavings = recordSavings;
    request.FreeSpaceBefore = freeSpaceBefore;
    // The vanished folders travel with the request, so their savings are recorded together with
    // those of the reread folders against the same starting free space.
    request.AdditionalSavingsCandidates = std::move(candidates);
    request.RefreshOverview = true;
    fShell.RefreshScanFolders(std::move(request));
    // Tells whether the refresh really got a task; otherwise the caller sees that the remaining
    // folders were not reread.
    reconciliationStarted = fSession.HasScanTask();
    return removed;
}

void TInstalledAppsController::OpenInstalledAppSettings(const TOverviewEntry& entry) {
    TInstalledAppInfo app;
    if (!TryGetInstalledApp(entry.ActionData, app))
        return;
    // Only a link whose scheme has a handler goes to the desktop; anything
    // else (ms-settings:, a launcher that is not installed) shows the folder.
    const std::string& target = app.ManageCommand;
    // Covers an empty command as well as paths and file links: the user gets the installation
    // folder instead.
    if (!IsOpenableLink(target)) {
        fServices.ShowInFileManager(entry.Path);
        return;
    }
    // The handler is looked up first, and the link is opened only when there is one. Both run as a
    // desktop action, with the folder as the fallback when either fails.
    fDesktopActions.Start([find = fServices.FindSchemeHandler, open = fServices.OpenUri,
                           target] { return find(SchemeOf(target)) && open(target); },
                          [this, path = entry.Path](const bool& opened) {
                              if (!opened && fSession.AcceptsResults())
                                  fServices.ShowInFileManager(path);
                          });
}

// ---- The wait for Steam ----

void TInstalledAppsController::BeginSteamUninstallMonitor(
    const TInstalledAppInfo& app, const std::string& entryPath, const std::string& driveRoot,
    const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore) {
    fMonitor.Begin(app, entryPath, driveRoot, freeSpaceBefore);
}

// Finishes Steam removals step by step, called from housekeeping. It takes at most one finished
// entry per call, so further ones wait for the next round.
void TInstalledAppsController::CheckPendingSteamUninstalls() {
    if (!fSession.CanStartFollowUp() || fMonitor.IsEmpty())
        return;
    // Done even while the tree must not change, so the end of an uninstall is noticed early and
    // only the tree work is put off.
    fMonitor.CheckManifests();
    if (fSession.MustTreeChangesWait())
        return;
    auto scanMatches = [this](const TPendingSteamUninstall& entry) {
        TIndexedRootFolder* scan = fSession.GetCurrentScan();
        if (!scan)
            return false;
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        // The tree may be changed only if it shows the volume the game was removed from. The same
        // mount point can hold another disk by now, so the serial must match too; a serial of 0
        // never matches, as it would make two unidentified volumes look alike.
        return GetVolumePathName(scan->GetFullPath()) == GetVolumePathName(entry.DriveRoot) &&
               volume.Root == entry.UninstallVolumeRoot && volume.Serial != 0 &&
               volume.Serial == entry.UninstallVolumeSerial;
    };
    auto reconcile = [this](TPendingSteamUninstall& entry) {
        bool started = false;
        // Adds up because one attempt can remove vanished folders and still report false when the
        // refresh got no task. Should another attempt follow, the size already found is not lost.
        entry.RemovedSize += RefreshAfterAppUninstall(entry.RefreshPaths, started, false, {});
        return started;
    };
    std::optional<TPendingSteamUninstall> done = fMonitor.TakeReconciled(scanMatches, reconcile);
    if (!done)
        return;
    // The size gathered over the attempts is recorded once, against the free space read before the
    // uninstall was started.
    fSession.GetSpaceSavings().Record({CreateSpaceSavingsCandidate(done->EntryPath, done->RemovedSize)},
                                      done->FreeSpaceBefore);
    if (!fSession.IsClosing())
        FollowUpAfterUninstall();
}

// ---- Review windows ----

TdlgNameList* TInstalledAppsController::CreateReviewWindow() {
    // The window deletes itself when it is closed, so a pointer to it must not be kept without a
    // guard such as QPointer.
    auto* review = new TdlgNameList(Owner());
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->SetOnSelectFile([this](const std::string& fileName) { fShell.RevealPathInTree(fileName); });
    return review;
}

TdlgNameList* TInstalledAppsController::ShowPathReviewList(const std::vector<const TIndexedFile*>& files,
                                                           const std::vector<int64_t>& modifiedValues,
                                                           const std::string& windowCaption,
                                                           TReviewInitialSelection initialSelection) {
    TdlgNameList* review = CreateReviewWindow();
    // No deletion callbacks are set for this list, unlike in ShowFileDeletionReview; selecting a
    // file reveals it in the tree.
    review->ShowFileList(files, modifiedValues, windowCaption, initialSelection);
    review->raise();
    review->activateWindow();
    return review;
}

TdlgNameList* TInstalledAppsController::ShowFileDeletionReview(
    std::vector<TDownloadReviewFile> files, std::vector<int32_t> fileIndexes, int64_t totalAllocatedSize,
    const std::string& windowCaption, const std::string& refreshFolderPath, const std::string& reviewSubject,
    const std::string& deleteWarning, const std::string& validationPaths) {
    TdlgNameList* review = CreateReviewWindow();
    // The callbacks below can come when the window is already gone. ReviewFilesDeleted accepts
    // null and then works from the file names, while the question whether files may be deleted is
    // answered with no.
    QPointer<TdlgNameList> guarded(review);
    review->SetOnFilesDeleted(
        [this, guarded](const std::vector<std::string>& fileNames, std::function<void()> onReconciled) {
            ReviewFilesDeleted(guarded.data(), fileNames, std::move(onReconciled));
        });
    review->SetOnCanDeleteFiles([this, guarded] { return guarded && ReviewCanDeleteFiles(guarded.data()); });
    // Ties the review to the scan it was made from: once another generation is current,
    // ReviewCanDeleteFiles refuses. It is set, like the other properties, before the list is
    // shown.
    review->SetReviewScanGeneration(fSession.GetGeneration());
    review->SetRefreshFolderPath(refreshFolderPath);
    review->SetReviewSubject(reviewSubject);
    review->SetDeleteWarning(deleteWarning);
    review->SetValidationPaths(validationPaths);
    review->ShowFileList(std::move(files), std::move(fileIndexes), totalAllocatedSize, windowCaption);
    review->raise();
    review->activateWindow();
    return review;
}

// Allows deletion only while the scan is idle and still the one the list came from. Where
// validation paths are given, the IIS log folders must also pass their check at this moment, not
// just when the list was built.
bool TInstalledAppsController::ReviewCanDeleteFiles(const TdlgNameList* review) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSession.CanFollowUpIdleScan() || !review ||
        review->GetReviewScanGeneration() != fSession.GetGeneration())
        return false;
    if (review->GetValidationPaths().empty())
        return true;
    try {
        return VerifyIisLogReviewPaths(review->GetValidationPaths(), *TAnalysisTarget::Create(*scan));
    } catch (...) {
        LogDiagnostic("IisLogStorage", DescribeException(std::current_exception()));
        // If the check itself fails, the answer is no, so an error never leads to a deletion.
        return false;
    }
}

void TInstalledAppsController::ReviewFilesDeleted(const TdlgNameList* review,
                                                  const std::vector<std::string>& fileNames,
                                                  std::function<void()> onReconciled) {
    if (fileNames.empty() || !fSession.GetCurrentScan()) {
        // Called even when there is nothing to refresh, or the review would go on waiting for the
        // end of a refresh that was not queued.
        if (onReconciled)
            onReconciled();
        return;
    }
    std::vector<std::string> folders;
    // A refresh folder set for the review stands for all its files. Without one, each file's own
    // folder is used: "/a/x", "/a/y" and "/b/z" give "/a" twice and "/b", which add reduces to
    // "/a" and "/b".
    if (review && !review->GetRefreshFolderPath().empty())
        folders.push_back(review->GetRefreshFolderPath());
    else
        for (const std::string& file : fileNames)
            folders.push_back(ExtractFileDir(file));
    // Each folder once, compared by the tree's rule.
    const TNameComparison rule = fSession.GetCurrentScan()->GetComparison();
    std::vector<std::string> paths;
    auto add = [&paths, rule](std::string path) {
        for (const std::string& known : paths)
            if (SameNames(known, path, rule))
                return;
        paths.push_back(std::move(path));
    };
    for (const std::string& folder : folders) {
        add(folder);
        // Deleted files may have gone to a trash folder, which grows by what they held, so it is
        // reread together with the folder they left.
        for (std::string& trash : GetTrashFoldersTaking(folder))
            add(std::move(trash));
    }
    fShell.QueueReviewRefresh({.Paths = std::move(paths),
                               .OnComplete = std::move(onReconciled),
                               .ErrorTitle = "File review refresh",
                               .ErrorLead = "Could not completely refresh folders changed by the review.",
                               .RefreshOverview = true});
}

// ---- Launchers ----

QMenu* TInstalledAppsController::CreateGameLibrariesMenu(QWidget* parent,
                                                         std::function<void(bool)> setGroupVisible) {
    fGameLibrariesMenu = new QMenu(parent);
    fSetGroupVisible = std::move(setGroupVisible);
    auto add = [this](const char* caption, const char* title, const char* description,
                      std::function<void()> onClick) {
        QAction* action = fGameLibrariesMenu->addAction(QString::fromLatin1(caption));
        action->setToolTip(QString::fromLatin1(title) + QStringLiteral("\n") +
                           QString::fromLatin1(description));
        // Entries start hidden and appear only when ApplyLaunchers finds a handler for them.
        action->setVisible(false);
        QObject::connect(action, &QAction::triggered, fGameLibrariesMenu, std::move(onClick));
        return action;
    };
    fSteamAction = add("Steam Storage Settings", "Open Steam Settings",
                       "Choose Storage to move or uninstall games", [this] { btnSteamStorageClick(); });
    fEpicAction = add("Epic Games Library", "Open Epic Games Launcher",
                      "Choose Library to manage installed games", [this] { btnEpicGamesLibraryClick(); });
    // Xbox has no form on Linux: its entry stays hidden.
    fXboxAction = add("Xbox Games", "Open Xbox", "Choose My Library to manage installed games", [] {});
    // Hides the whole button as well until the first probe answers, so no empty menu is offered.
    if (fSetGroupVisible)
        fSetGroupVisible(false);
    return fGameLibrariesMenu;
}

TInstalledAppsController::TLaunchers TInstalledAppsController::ProbeLaunchers() const {
    return {fServices.FindSchemeHandler("steam"), fServices.FindSchemeHandler("com.epicgames.launcher")};
}

// Looks for the launchers in the background and applies the answer on its return, unless the
// session is closing. The service is copied so that the probe does not reach into the controller.
void TInstalledAppsController::UpdateGameLibraryButtons() {
    auto find = fServices.FindSchemeHandler;
    fLauncherProbe.Start(
        [find] {
            return TLaunchers{find("steam"), find("com.epicgames.launcher")};
        },
        [this](const TLaunchers& launchers) {
            if (!fSession.IsClosing())
                ApplyLaunchers(launchers);
        });
}

void TInstalledAppsController::UpdateGameLibraryButtonsNow() {
    // A background probe still under way holds an older answer, which must not replace the one
    // applied here. The lookup below runs on the calling thread and blocks it until done.
    fLauncherProbe.Overtake();
    ApplyLaunchers(ProbeLaunchers());
}

void TInstalledAppsController::ApplyLaunchers(const TLaunchers& launchers) {
    // Stored even when the menu does not exist yet, since the icon refresh reads the handlers from
    // here.
    fLaunchers = launchers;
    if (!fSteamAction || !fEpicAction)
        return;
    fSteamAction->setVisible(launchers.Steam.has_value());
    fEpicAction->setVisible(launchers.Epic.has_value());
    // One launcher is enough to show the button; with Steam found and Epic missing, the menu has
    // the Steam entry alone.
    fGameLibrariesVisible = launchers.Steam || launchers.Epic;
    if (fSetGroupVisible)
        fSetGroupVisible(fGameLibrariesVisible);
    // Comes after the visibility changes, because hidden entries are skipped when icons are set.
    RefreshGameLibraryButtonIcons();
}

QIcon TInstalledAppsController::LauncherIconOf(const TLauncherHandler& handler) const {
    // The bh:: prefix is needed: this member has the same name and would otherwise hide the free
    // function. The message reference lets the cache announce icons that arrive later, which runs
    // the icon refresh again.
    return bh::LauncherIconOf(handler, *fIconCache, fIconMessages.GetRef());
}

void TInstalledAppsController::RefreshGameLibraryButtonIcons() {
    auto apply = [this](QAction* action, const std::optional<TLauncherHandler>& handler) {
        if (!action || !action->isVisible())
            return;
        QIcon icon;
        // A launcher whose program is missing keeps no icon.
        if (handler && !handler->Program.empty())
            icon = fServices.LauncherIcon ? fServices.LauncherIcon(*handler) : LauncherIconOf(*handler);
        // Set even when empty, so an entry does not keep the icon of a program that has since
        // gone.
        action->setIcon(icon);
    };
    apply(fSteamAction, fLaunchers.Steam);
    apply(fEpicAction, fLaunchers.Epic);
}

void TInstalledAppsController::btnSteamStorageClick() {
    ShellOpenWithError(fDesktopActions, fShell.GetOwner(), fServices.OpenUri, "steam://open/settings/",
                       "Steam Storage Settings");
}

void TInstalledAppsController::btnEpicGamesLibraryClick() {
    ShellOpenWithError(fDesktopActions, fShell.GetOwner(), fServices.OpenUri, "com.epicgames.launcher://",
                       "Epic Games Library");
}

} // namespace bh
