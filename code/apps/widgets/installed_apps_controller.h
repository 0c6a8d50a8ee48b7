#pragma once
// The installed applications in the main window: the discovery of the
// scanned drive's applications, their uninstall and management page, the
// wait for Steam to finish an uninstall, the review windows the overview
// opens, the "Tools" tab with its "Game Libraries" launchers, and the
// applications' icons. It follows the session's scan: a fixed drive's root
// is searched after its volume read and after the scan.

#include "apps/icons/installed_app_icon_cache.h"
#include "apps/installed_app_types.h"
#include "apps/widgets/launcher_shell.h"
#include "apps/widgets/steam_uninstall_monitor.h"
#include "fileops/review_file_identity.h"
#include "foundation/discovery_lifetime.h"
#include "foundation/ui_thread.h"
#include "foundation/unawaited_work.h"
#include "overview/installed_app_overview_update.h"
#include "overview/overview_entry.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/review_rows.h"
#include "ui/widgets/disk_wait.h"

#include <QIcon>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace bh {

class TCommandBar;
class TdlgNameList;
class TIndexedFile;

struct TInstalledAppsServices {
    // The handler of a link scheme ("steam"), nothing when none is
    // registered. Waits for xdg-mime: runs on a thread of its own.
    std::function<std::optional<TLauncherHandler>(const std::string& scheme)> FindSchemeHandler;
    // Hands a link to the desktop's handler; false when it could not be
    // opened. Waits for xdg-open: runs on a thread of its own.
    std::function<bool(const std::string& uri)> OpenUri;
    // Returns at once (UI thread).
    std::function<void(const std::string& path)> ShowInFileManager;
    // The Store package removal with its dialog.
    std::function<bool(QWidget* owner, const std::string& appName, const std::string& packageFullName,
                       const std::string& driveName, int64_t reclaimSize,
                       TInstalledAppUninstallResult& result)>
        UninstallPackage;
    // The launcher's icon: null while it loads or when there is none; empty:
    // the icon file its desktop entry names, through the controller's icon
    // cache (which announces a late one), else a theme icon.
    std::function<QIcon(const TLauncherHandler& handler)> LauncherIcon;
    // The discovery of a scanned drive's applications, on a pool task.
    std::function<std::vector<TInstalledAppInfo>(const std::string& driveRoot, TNameComparison rule,
                                                 bool& windowsVolume,
                                                 const std::function<bool()>& isCancelled)>
        DiscoverApps;
    TSteamUninstallMonitorServices Monitor;

    // The real service for every one left empty (LauncherIcon stays empty).
    void FillDefaults();
};

class TInstalledAppsController : public IScanSessionObserver, public IOverviewRefreshObserver {
public:
    TInstalledAppsController(TScanSession& session, IShell& shell,
                             TOverviewRefreshRequests& overviewRefreshes,
                             TInstalledAppsServices services = {},
                             TInstalledAppIconCacheOptions iconCache = {});
    // Cancels a running discovery and the measurement and waits for them.
    ~TInstalledAppsController() override;
    TInstalledAppsController(const TInstalledAppsController&) = delete;
    TInstalledAppsController& operator=(const TInstalledAppsController&) = delete;

    void SetServices(TInstalledAppsServices services);

    // The "Tools" tab (before "Help") with the "Game Libraries" button.
    void InstallCommands(TCommandBar& bar, const QIcon& gameLibrariesIcon);

    // The applications' icons; shut down once the message loop has ended.
    // Each request that ends posts to the receiver, and those who show the
    // icons (the launcher buttons) ask the cache again.
    TInstalledAppIconCache& GetIconCache() const { return *fIconCache; }
    TMessageReceiverRef GetIconReceiver() const { return fIconMessages.GetRef(); }
    // The launcher's icon through the cache, which tells this controller of a late one.
    QIcon LauncherIconOf(const TLauncherHandler& handler) const;

    // The discovery: its result replaces the applications when no newer
    // discovery or cancel came meanwhile. A start while a cancelled one still
    // winds down waits as the pending root and starts when that one ended.
    // Raises when the task cannot be started, after keeping the error text.
    void BeginInstalledAppDiscovery(const std::string& driveRoot);
    // The running discovery is cancelled (it ends on its own) and the pending one dropped.
    void CancelDiscovery();
    // No applications, no error, nothing loading: the drive's results are gone.
    void ClearInstalledApps();
    // A discovery runs or waits to start.
    bool IsDiscovering() const { return fInstalledAppsLoading; }
    void SetInstalledApps(std::vector<TInstalledAppInfo> apps, const std::string& driveRoot,
                          bool windowsVolume);
    const std::vector<TInstalledAppInfo>& GetInstalledApps() const { return fInstalledApps; }
    const std::string& GetInstalledAppsDriveRoot() const { return fInstalledAppsDriveRoot; }
    const std::string& GetInstalledAppsError() const { return fInstalledAppsError; }
    const std::string& GetPendingDiscoveryRoot() const { return fDiscoveryPendingRoot; }
    int32_t GetDiscoveryGeneration() const { return fDiscoveryGeneration; }

    // The LARGE INSTALLED APPS rows: Apply hands them to the overview pane
    // (empty: there is no pane). Calculate replaces the measurement (tests).
    void
    SetOverviewSink(std::function<void(const TScanOverviewResult&)> apply,
                    std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)> calculate = {});
    // Shows the applications as rows, measuring them when needed.
    void BeginInstalledAppOverviewUpdate() { fOverviewUpdate.BeginInstalledAppOverviewUpdate(); }
    // A full overview refresh: the rows follow unless a measurement runs or the applications still load.
    void BeginOverviewUpdateForFullRefresh();
    void ShowInstalledAppsError(const std::string& message) {
        fOverviewUpdate.ShowInstalledAppsError(message);
    }
    const TInstalledAppOverviewUpdate& GetOverviewUpdate() const { return fOverviewUpdate; }

    // The overview's application actions.
    bool TryGetInstalledApp(const std::string& actionId, TInstalledAppInfo& app) const;
    void UninstallInstalledApp(const TOverviewEntry& entry);
    void OpenInstalledAppSettings(const TOverviewEntry& entry);
    // Takes the folders gone from disk out of the scan and re-reads the rest;
    // the bytes taken out.
    int64_t RefreshAfterAppUninstall(const std::vector<std::string>& refreshPaths,
                                     bool& reconciliationStarted, bool recordSavings,
                                     const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore);

    // The wait for Steam: one step per tick of the window's UI-state timer.
    void BeginSteamUninstallMonitor(const TInstalledAppInfo& app, const std::string& entryPath,
                                    const std::string& driveRoot,
                                    const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore);
    void CheckPendingSteamUninstalls();
    const TSteamUninstallMonitor& GetSteamUninstallMonitor() const { return fMonitor; }
    // A link handed to the desktop has not answered yet.
    bool IsHandingOverToTheDesktop() const { return fDiskWait.IsWaiting() || fDesktopActions.IsRunning(); }

    // The overview's review windows: modeless, several at once, freed when closed.
    TdlgNameList* ShowPathReviewList(const std::vector<const TIndexedFile*>& files,
                                     const std::vector<int64_t>& modifiedValues,
                                     const std::string& windowCaption,
                                     TReviewInitialSelection initialSelection);
    TdlgNameList* ShowFileDeletionReview(std::vector<TDownloadReviewFile> files,
                                         std::vector<int32_t> fileIndexes, int64_t totalAllocatedSize,
                                         const std::string& windowCaption,
                                         const std::string& refreshFolderPath,
                                         const std::string& reviewSubject, const std::string& deleteWarning,
                                         const std::string& validationPaths);
    bool ReviewCanDeleteFiles(const TdlgNameList* review);
    void ReviewFilesDeleted(const TdlgNameList* review, const std::vector<std::string>& fileNames,
                            std::function<void()> onReconciled);

    // The "Game Libraries" launchers: the menu for the group's button, whose
    // visibility SetGroupVisible sets.
    QMenu* CreateGameLibrariesMenu(QWidget* parent, std::function<void(bool visible)> setGroupVisible);
    // Asks which launchers are registered (on a thread of its own) and shows their entries.
    void UpdateGameLibraryButtons();
    // The same at once, on this thread.
    void UpdateGameLibraryButtonsNow();
    void RefreshGameLibraryButtonIcons();
    void btnSteamStorageClick();
    void btnEpicGamesLibraryClick();
    QAction* GetSteamAction() const { return fSteamAction; }
    QAction* GetEpicAction() const { return fEpicAction; }
    QAction* GetXboxAction() const { return fXboxAction; }
    bool IsGameLibrariesVisible() const { return fGameLibrariesVisible; }

    // ---- IScanSessionObserver ----
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnScanStarting(TScanStart& start) override;
    void OnVolumeRead(const TVolumeRead& read) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnFoldersRefreshed() override;
    void OnStopTreeAnalyses() override;
    void OnClosing() override;
    void OnHousekeeping() override;
    void OnShutdown() override;

    // ---- IOverviewRefreshObserver: the user's refresh discovers the drive's applications again ----
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override;

private:
    // The uninstall once the free space before it was read.
    void Uninstall(const TInstalledAppInfo& app, const TOverviewEntry& entry, const std::string& drive,
                   const std::optional<std::string>& steamCommand,
                   const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore);
    struct TLaunchers {
        std::optional<TLauncherHandler> Steam;
        std::optional<TLauncherHandler> Epic;
    };
    TLaunchers ProbeLaunchers() const;
    void ApplyLaunchers(const TLaunchers& launchers);
    void FollowUpAfterUninstall();
    std::string DriveNameOf(const std::string& path) const;
    void ShowError(const std::string& caption, const std::string& text);
    TdlgNameList* CreateReviewWindow();
    QWidget* Owner() const;
    // The overview follows the changed scan and applications, keeping what it shows.
    void RefreshOverview();
    void ApplyInstalledAppDiscovery(int32_t generation, const std::string& driveRoot,
                                    std::vector<TInstalledAppInfo> apps, const std::string& errorMessage,
                                    bool windowsVolume);
    void StartPendingInstalledAppDiscovery(const IWindowsCleanupDiscoveryLifetimePtr& lifetime);
    void WaitForDiscoveryTask();

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TInstalledAppsServices fServices;
    // Queued calls and tasks hold a weak reference to this.
    std::shared_ptr<TInstalledAppsController*> fSelf;

    std::vector<TInstalledAppInfo> fInstalledApps;
    bool fInstalledAppsLoading = false;
    std::string fInstalledAppsError;
    std::string fInstalledAppsDriveRoot;
    bool fInstalledAppsOnWindowsVolume = false;
    int32_t fDiscoveryGeneration = 0;
    ITaskPtr fDiscoveryTask;
    // Stays set after a cancel until a new discovery replaces it: a start
    // asks it whether the cancelled task has ended.
    IWindowsCleanupDiscoveryLifetimePtr fDiscoveryLifetime;
    std::string fDiscoveryPendingRoot;
    // The last task started, cancelled or not: the destructor waits for it.
    ITaskPtr fLastDiscoveryTask;
    TInstalledAppOverviewUpdate fOverviewUpdate;
    // An uninstall reads the free space before it off the UI thread.
    TDiskWait fDiskWait;

    TSteamUninstallMonitor fMonitor;
    std::unique_ptr<TInstalledAppIconCache> fIconCache;
    TMessageReceiver fIconMessages;

    QPointer<QMenu> fGameLibrariesMenu;
    QPointer<QAction> fSteamAction;
    QPointer<QAction> fEpicAction;
    QPointer<QAction> fXboxAction;
    std::function<void(bool)> fSetGroupVisible;
    bool fGameLibrariesVisible = false;
    TLaunchers fLaunchers;
    TUnawaitedWork<TLaunchers> fLauncherProbe{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
    // Links handed to the desktop: true when it opened one.
    TUnawaitedWork<bool> fDesktopActions{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
