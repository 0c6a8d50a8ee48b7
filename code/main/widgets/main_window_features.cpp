/*
 * Builds the features of the main window, connects them and passes the window's calls on to them.
 * The constructor works in a fixed order: controllers, clean-ups, commands, overview pane, drive
 * discoveries, and then the registrations with the session and the comparison. The order matters
 * because most steps take plain pointers to what earlier ones made; a feature made later is
 * reached through a closure that looks at the member when it runs. The features share the session
 * and the shell and otherwise meet through callbacks in the service structures they are given.
 */
#include "main/widgets/main_window_features.h"

#include "apps/widgets/installed_apps_controller.h"
#include "cleanup/cache_cleanups.h"
#include "cleanup/git_repository_removal.h"
#include "cleanup/widgets/cleanup_controller.h"
#include "cleanup/widgets/component_store_cleanup.h"
#include "cleanup/widgets/file_review_commands.h"
#include "cleanup/widgets/git_repository_review_dialog.h"
#include "cleanup/widgets/handovers.h"
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "cleanup/widgets/windows_cleanup_feature.h"
#include "main/scan_follow_ups.h"
#include "main/startup.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/drive_discoveries.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "main/widgets/tree_file_commands.h"
#include "main/widgets/view_filter_commands.h"
#include "overview/scan_data_export.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/scan_lists_follower.h"

#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QVBoxLayout>

namespace bh {

namespace {

// Created without owner and shown modally, as the about box always is.
void ShowAboutBox(QWidget* owner, std::function<void()> rateBrenhavel) {
    TdlgHelp box(GetApplicationTitle(), LoadAppIcon(TAppIcon::aiProgram), {}, owner);
    // The link must be offered before exec, which returns only when the box is closed.
    box.OfferRateLink(std::move(rateBrenhavel));
    box.exec();
}

// The Tools tab's "Delete / Move to Trash" shows the same icon as the tree's delete.
TTempAndTrashIcons TempAndTrashIcons() {
    // Loads the icons at each call. InstallCommands uses them first, and ApplyTheme calls this
    // again to replace them after a theme change.
    return {.TempFolders = LoadAppIcon(TAppIcon::aiTempFolders),
            .Delete = LoadAppIcon(TAppIcon::aiDeleteRecycle)};
}

} // namespace

// The overview host, folder tree and window are held as plain pointers and belong to others, so
// they must outlive this object. Each step below relies on members that the steps before it have
// filled.
TMainWindowFeatures::TMainWindowFeatures(TScanSession& session, IShell& shell, const TShellParts& parts)
    : fSession(session), fShell(shell), fOverviewRefreshes(*parts.OverviewRefreshes),
      fOverviewHost(parts.OverviewHost), fFolderTree(parts.FolderTree), fWindow(parts.Window),
      fShowScheduledScans(parts.Services->ShowScheduledScans) {
    CreateFeatures(parts);
    CreateCleanup(parts);
    InstallCommands(parts);
    CreateOverviewPane(parts);
    CreateDriveDiscoveries();
    // Comes after all five creation steps, because the observers are passed as plain pointers and
    // a member not yet made would be passed as null. The result starts the list of registrations;
    // those that follow are appended to it.
    fRegistrations =
        RegisterScanObservers(fSession, {.FileCommands = fFileCommands.get(),
                                         .Cleanup = fCleanup.get(),
                                         .FindFiles = fFindFiles.get(),
                                         .Hints = fHints.get(),
                                         .Comparison = fComparison.get(),
                                         .SavedScans = fSavedScans.get(),
                                         .WindowsCleanup = fWindowsCleanup.get(),
                                         .OverviewPane = fOverviewHost,
                                         .Overview = &fOverviewHost->GetRefresh(),
                                         .InstalledApps = fInstalledApps.get(),
                                         .Discoveries = fDriveDiscoveries.get(),
                                         .AutomaticSnapshot = &fComparison->GetSnapshotObserver(),
                                         .FolderTree = fFolderTree,
                                         .Lists = fListsFollower.get(),
                                         .ViewFilters = fViewFilters.get(),
                                         .Shell = parts.ShellObserver});
    // These follow no scan step, only the close: their slots are after the others.
    fRegistrations.push_back(fSession.AddObserver(*fGitRemoval, "GitRepositoryRemoval"));
    fRegistrations.push_back(fSession.AddObserver(*fTempAndTrash, "TempAndTrash"));
    fRegistrations.push_back(fSession.AddObserver(*fComponentCleanup, "ComponentCleanup"));
    fRegistrations.push_back(fSession.AddObserver(*fHandovers, "Handovers"));
    // These listeners follow the comparison and the overview refreshes instead of the session.
    // Their registrations are moved into the same list, so one member holds them all.
    for (TObserverRegistration& registration :
         RegisterFeatureListeners(*fComparison, fOverviewRefreshes,
                                  {.OverviewComparison = fOverviewHost,
                                  .ViewFilters = fViewFilters.get(),
                                  .Hints = fHints.get(),
                                  .WindowsCleanup = fWindowsCleanup.get(),
                                  .Overview = &fOverviewHost->GetRefresh(),
                                  .InstalledApps = fInstalledApps.get(),
                                  .Discoveries = fDriveDiscoveries.get()}))
        fRegistrations.push_back(std::move(registration));
    // The options are loaded and the watcher is started last, so whatever these two calls set off
    // finds the observers and listeners in place.
    fViewFilters->LoadOptions();
    fComparison->StartSavedScanWatcher();
}

// The body runs before the members are destroyed, so the features still exist while the host lets
// go of them. It undoes SetFeatures from CreateOverviewPane.
TMainWindowFeatures::~TMainWindowFeatures() {
    // The overview asks the features no more; the registrations go next.
    fOverviewHost->ReleaseFeatures();
}

// Makes the controllers in the order of their needs: the comparison first, since saved scans and
// view filters take a reference to it, and the hints last, since their actions reach saved scans
// and Find Files.
void TMainWindowFeatures::CreateFeatures(const TShellParts& parts) {
    const TMainWindowServices& services = *parts.Services;
    QWidget* owner = parts.Window;
    fComparison = std::make_unique<TComparisonController>(
        fSession, fShell, fOverviewRefreshes,
        TComparisonEnvironment{
            .ChooseSavedScanFile = [owner, choose = services.ChooseSavedScanFile](
                                       const std::string& folder,
                                       std::function<void(const std::string& fileName)> chosen) {
                // The chosen file comes back through the callback, not as a return value, so the
                // caller must not expect an answer when this call returns.
                choose(owner, folder, std::move(chosen));
            }});
    // The closure keeps this plain pointer, so the scan menu must exist for as long as saved scans
    // may ask for an icon.
    TScanMenu* scanMenu = parts.ScanMenu;
    fSavedScans = std::make_unique<TSavedScansController>(
        fSession, fShell, *fComparison, fOverviewRefreshes,
        TSavedScansServices{
            .RootIcon = [scanMenu](const std::string& root) { return scanMenu->IconOf(root); }});
    fInstalledApps = std::make_unique<TInstalledAppsController>(
        fSession, fShell, fOverviewRefreshes, TInstalledAppsServices{}, services.InstalledAppIcons);
    fFileCommands = std::make_unique<TTreeFileCommands>(
        fSession, fShell, *fFolderTree,
        TTreeFileCommandsServices{.OpenFile = services.OpenFile,
                                  .ShowInFileManager = services.ShowInFileManager,
                                  .ShowTaskDialog = services.ShowTaskDialog});

    // A local copy of the pointer lets the closures capture the tree alone instead of this whole
    // object.
    TFolderTree* tree = fFolderTree;
    TResultWindowServices results;
    results.OpenFile = services.OpenFile;
    results.ShowProperties = services.ShowProperties;
    results.ShowInFileManager = services.ShowInFileManager;
    // Find Files checks its rows through the tree; the review lists in CreateTempAndTrashCleanups
    // get the same check.
    results.CheckOnDisk = [tree](const std::vector<std::string>& paths, TGoneReport report) {
        return tree->CheckPathsOnDisk(paths, report);
    };
    fFindFiles = std::make_unique<TFindFilesCommands>(fSession, fShell, *fFolderTree, std::move(results));
    fListsFollower = std::make_unique<TScanListsFollower>(fSession, *owner);
    // Takes the comparison by reference, which must therefore be made before. The rescan and the
    // information bar come from the window's parts.
    fViewFilters = std::make_unique<TViewFilterCommands>(
        fSession, fShell, *fFolderTree, *fComparison,
        TViewFilterServices{.EditFileNameFilter = services.ExecuteFileNameFilterDialog,
                            .RescanShownScan = parts.RescanShownScan,
                            .InfoBar = parts.InfoBar,
                            .InfoBarLabel = parts.InfoBarLabel});

    THintsAndCommandsServices hints;
    hints.ShowAboutBox = ShowAboutBox;
    hints.ExportScanData = ExportScanData;
    hints.ListScheduledScanTasks = services.ListScheduledScanNames;
    hints.FolderTree = [tree] { return tree->GetPresentation(); };
    // The closures keep the address of the controller, not of the member that owns it. The address
    // stays valid until the controller is destroyed, so a controller must not be replaced by a new
    // one after this point.
    TComparisonController* comparison = fComparison.get();
    hints.ComparisonReference = [comparison] { return comparison->GetReferenceScan(); };
    TSavedScansController* savedScans = fSavedScans.get();
    TFindFilesCommands* findFiles = fFindFiles.get();
    // The duplicates export asks what "Find Files" would search for now.
    hints.DuplicateCriteria = [findFiles](std::string& fileMask) {
        return findFiles->GetDuplicateMatches(fileMask);
    };
    // The hints' actions lead to the same commands the features offer elsewhere: saving goes to
    // saved scans, searching to Find Files, and the schedules open through the window's own
    // callback.
    hints.Actions = {.SaveScan = [savedScans] { savedScans->SaveScan(); },
                     .OpenSearchPanel = [findFiles] { findFiles->ShowSearchPanel(); },
                     .OpenFindFilesTab = [findFiles] { findFiles->OpenTab(); },
                     .OpenSchedules = parts.OpenSchedules};
    fHints = std::make_unique<THintsAndCommandsController>(fSession, fShell, std::move(hints));
    THintsAndCommandsController* hintsController = fHints.get();
    // Find Files and the hints need each other. The hints got their pointer to Find Files above,
    // so the way back is set afterwards, when both exist.
    fFindFiles->SetOnFeatureReached(
        [hintsController](TFeatureHintKind kind) { hintsController->AcknowledgeFeatureHint(kind); });
}

// Makes the clean-up controller first, because the other clean-ups take their kit from it and
// enter their row actions in its dispatcher. It needs the controllers from CreateFeatures, which
// it reaches by dereferencing their members.
void TMainWindowFeatures::CreateCleanup(const TShellParts& parts) {
    THintsAndCommandsController* hints = fHints.get();
    TCleanupControllerServices services;
    services.RecordApplicationError = [hints](const std::string& caption, const std::string& summary,
                                              const std::string& details) {
        // Errors of the clean-ups end up with the hints controller; the Windows clean-up and the
        // drive discoveries are given the same way.
        hints->RecordApplicationError(caption, summary, details);
    };
    // The pane's savings line follows every credit, this instance's or another's.
    TOverviewHost* host = fOverviewHost;
    services.OnLifetimeSavingsChanged = [host] { host->RefreshLifetimeSavings(); };
    fCleanup =
        std::make_unique<TCleanupController>(fSession, fShell, fOverviewRefreshes, std::move(services));

    // What the overview's row actions reach: each clean-up registers its own
    // rows with their policies; the window's features register theirs here.
    TOverviewActionDispatcher& actions = fCleanup->GetActions();
    using enum TCleanupQuestion;
    using enum TCleanupOutput;
    using enum TCleanupRefresh;
    // The braces hold the policy of a row: whether it asks, where its action leads and what is
    // refreshed afterwards. Of the five rows registered here, only this one is confirmed and has
    // its folders refreshed; the other four carry cqNone and crNone.
    actions.Register(oaUninstallApp, {cqConfirm, otHandover, crFolders}, *fInstalledApps,
                     &TInstalledAppsController::UninstallInstalledApp);
    actions.Register(oaManageInstalledApp, {cqNone, otHandover, crNone}, *fInstalledApps,
                     &TInstalledAppsController::OpenInstalledAppSettings);
    actions.Register(oaManageSavedScans, {cqNone, otWindow, crNone}, *fSavedScans,
                     &TSavedScansController::ManageSavedScans);
    // Opens the groups that Find Files has kept. They arrive there through
    // AutomaticDuplicatesKept, which CreateOverviewPane sets.
    actions.Register(oaReviewPossibleDuplicates, {cqNone, otWindow, crNone}, *fFindFiles,
                     &TFindFilesCommands::ShowPossibleDuplicatesOf);
    actions.Register(oaOpenInWindowsExplorer, {cqNone, otHandover, crNone}, *fFileCommands,
                     &TTreeFileCommands::OpenEntryInFileManager);
    RegisterCacheCleanups(actions);
    // Needs the kit and the dispatcher of fCleanup, but runs before fGitRemoval exists.
    CreateTempAndTrashCleanups(*parts.Services);

    // The folder tree's "Move repository to Trash...": the clean-ups' wait window and start test.
    QWidget* owner = parts.Window;
    // The review dialog's result goes straight back to the removal as the return value. The
    // removal shares the kit of the other clean-ups.
    fGitRemoval = std::make_unique<TGitRepositoryRemoval>(
        fSession, fShell, fOverviewRefreshes,
        TGitRemovalServices{.ShowReview =
                                [owner](const TGitRepositoryReview& review) {
                                    return ShowGitRepositoryReview(owner, review);
                                },
                            .Kit = fCleanup->GetKitParts(),
                            .Caption = GetApplicationTitle()});

    // The Windows clean-up handlers: their discovery for the overview, and their rows' operation.
    TWindowsCleanupFeatureServices windowsCleanup;
    windowsCleanup.RecordApplicationError = [hints](const std::string& caption, const std::string& summary,
                                                    const std::string& details) {
        hints->RecordApplicationError(caption, summary, details);
    };
    fWindowsCleanup = std::make_unique<TWindowsCleanupFeature>(fSession, fShell, fOverviewRefreshes,
                                                               std::move(windowsCleanup));
    // Only after the feature is made, since its rows lead to its own methods.
    fWindowsCleanup->RegisterActions(actions);
    CreateHandovers(parts);
}

// Makes the component store clean-up and the hand-overs, and enters their rows in the dispatcher
// when both exist.
void TMainWindowFeatures::CreateHandovers(const TShellParts& parts) {
    TOverviewHost* host = fOverviewHost;
    TComponentStoreCleanupServices component;
    // Progress of the component store clean-up appears as the overview's background status.
    component.SetPaneStatus = [host](const std::string& text) { host->SetBackgroundStatus(text); };
    component.Kit = fCleanup->GetKitParts();
    fComponentCleanup =
        std::make_unique<TComponentStoreCleanup>(fSession, fShell, fOverviewRefreshes, std::move(component));

    // The kept print jobs and their discovery's re-run are the drive discoveries'.
    TInstalledAppsController* apps = fInstalledApps.get();
    THandoverServices handovers;
    handovers.ShowInFileManager = parts.Services->ShowInFileManager;
    // Made after the hand-overs: asked only when a row's action runs.
    handovers.KeptPrintJobs = [this] { return fDriveDiscoveries->GetKeptPrintJobs(); };
    // Captures this and not the pointer: fDriveDiscoveries is still null here, and a copy taken
    // now would stay null.
    handovers.BeginPrintQueueDiscovery = [this](const std::string& driveRoot) {
        fDriveDiscoveries->BeginPrintQueueDiscovery(driveRoot);
    };
    // The icons of launchers come from the installed applications' controller, which was made
    // before and can be captured directly.
    handovers.LauncherIcon = [apps](const TLauncherHandler& handler) {
        return apps->LauncherIconOf(handler);
    };
    fHandovers = std::make_unique<THandovers>(fSession, fShell, std::move(handovers));

    fComponentCleanup->RegisterActions(fCleanup->GetActions());
    fHandovers->RegisterActions(fCleanup->GetActions());
}

// Builds one set of review-list commands, wraps the showing of a list around it and gives both to
// the clean-ups that open such lists. The commands must be complete before showReviewList is made,
// because that closure takes a copy of them.
void TMainWindowFeatures::CreateTempAndTrashCleanups(const TMainWindowServices& services) {
    TTreeFileCommands* fileCommands = fFileCommands.get();
    TFolderTree* tree = fFolderTree;
    // A review list acts on its rows as the tree does: the tree's deletions
    // with their question, and the tree's repository removal.
    TReviewListCommands listCommands;
    listCommands.CheckOnDisk = [tree](const std::vector<std::string>& paths, TGoneReport report) {
        return tree->CheckPathsOnDisk(paths, report);
    };
    // Works on paths, not on tree entries. This command and the permanent deletion below take the
    // same way and differ only in the mode; the ended callback is handed on to report the end.
    listCommands.MoveToTrash = [fileCommands](const std::vector<std::string>& paths,
                                              TReviewListCommands::TEnded ended) {
        fileCommands->DeletePaths(paths, TDeletionMode::dmToTrash, std::move(ended));
    };
    listCommands.DeletePermanently = [fileCommands](const std::vector<std::string>& paths,
                                                    TReviewListCommands::TEnded ended) {
        fileCommands->DeletePaths(paths, TDeletionMode::dmPermanently, std::move(ended));
    };
    // The removal is made after the clean-ups: asked only when a row's menu opens.
    listCommands.OffersRepositoryRemoval = [this](const std::string& path) {
        return fGitRemoval->OffersRemovalOf(path);
    };
    // Reaches the member through this, as fGitRemoval is made only after this method has returned
    // to CreateCleanup.
    listCommands.MoveRepositoryToTrash = [this](const std::string& path, TReviewListCommands::TEnded ended) {
        fGitRemoval->BeginRemovalOf(path, std::move(ended));
    };
    TInstalledAppsController* apps = fInstalledApps.get();
    // Captures by value, since the closure is stored in the services and outlives this method's
    // locals. Both users below get a copy.
    auto showReviewList = [apps, listCommands](const std::vector<const TIndexedFile*>& files,
                                               const std::vector<int64_t>& activities,
                                               const std::string& caption, TReviewInitialSelection order) {
        // Shows the list first and then attaches the commands to the window that the call returns,
        // so a list opened from any clean-up acts on its rows in the same way.
        apps->ShowPathReviewList(files, activities, caption, order)->SetReviewCommands(listCommands);
    };

    TTempAndTrashServices cleanups;
    cleanups.Kit = fCleanup->GetKitParts();
    // The clean-ups' deletions and the emptying of the trash run through the tree's file commands
    // instead of a second implementation.
    cleanups.StartDeleteFiles = [fileCommands](TWindowDeleteRequest request) {
        fileCommands->StartDeleteFilesAsync(std::move(request));
    };
    cleanups.BeginEmptyRecycleBin = [fileCommands](const std::string& root, TRecycleBinListing listing,
                                                   uint32_t flags, TRecycleBinEmptiedProc onComplete,
                                                   uint32_t serial, TRecycleBinEmptying emptying) {
        fileCommands->BeginEmptyRecycleBin(root, std::move(listing), flags, std::move(onComplete), serial,
                                           std::move(emptying));
    };
    cleanups.MountPoints = services.ListTrashMountPoints;
    cleanups.TrashAnswerWithinMs = services.TrashAnswerWithinMs;
    cleanups.MoveSelectedToTrash = [fileCommands] { fileCommands->MoveSelectedToTrash(); };
    cleanups.DeleteSelectedPermanently = [fileCommands] { fileCommands->DeleteSelectedPermanently(); };
    // Lets a clean-up that emptied a folder have the tree clear it; the tree's answer is returned
    // to the clean-up.
    cleanups.ClearEmptiedFolder = [tree](TIndexedFolder* folder) { return tree->ClearEmptiedFolder(folder); };
    cleanups.ShowPathReviewList = showReviewList;
    fTempAndTrash =
        std::make_unique<TTempAndTrashCleanup>(fSession, fShell, fOverviewRefreshes, std::move(cleanups));

    TFileReviewServices reviews;
    // The deletion review moves by itself; its menu checks its rows as a review list's does.
    reviews.ShowFileDeletionReview = [apps, checkOnDisk = listCommands.CheckOnDisk](
                                         std::vector<TDownloadReviewFile> files, std::vector<int32_t> indexes,
                                         int64_t total, const std::string& caption, const std::string& folder,
                                         const std::string& subject, const std::string& warning,
                                         const std::string& validation) {
        // Takes over the files and indexes by move and gives the shown review a single command.
        // Its four other commands are empty, whereas a path review list gets all five.
        apps->ShowFileDeletionReview(std::move(files), std::move(indexes), total, caption, folder, subject,
                                     warning, validation)
            ->SetReviewCommands(TReviewListCommands{.CheckOnDisk = checkOnDisk,
                                                    .MoveToTrash = {},
                                                    .DeletePermanently = {},
                                                    .OffersRepositoryRemoval = {},
                                                    .MoveRepositoryToTrash = {}});
    };
    reviews.ShowPathReviewList = showReviewList;
    fFileReviews = std::make_unique<TFileReviewCommands>(fSession, fShell, std::move(reviews));

    // Registered at the end, when both objects exist and can serve as targets of their rows.
    fTempAndTrash->RegisterActions(fCleanup->GetActions());
    fFileReviews->RegisterActions(fCleanup->GetActions());
}

// The last creation step. The hand-overs already hold closures that reach fDriveDiscoveries, which
// must therefore not be run before this method is done.
void TMainWindowFeatures::CreateDriveDiscoveries() {
    TInstalledAppsController* apps = fInstalledApps.get();
    THintsAndCommandsController* hints = fHints.get();
    TOverviewHost* host = fOverviewHost;
    TDriveDiscoveriesServices services;
    // The applications' controller starts its discovery itself, ahead of the others.
    services.InstalledApps = {.Cancel = [apps] { apps->CancelDiscovery(); },
                              .Clear = [apps] { apps->ClearInstalledApps(); }};
    // The Windows clean-up discovery starts itself before the overview, which so shows it loading.
    TWindowsCleanupFeature* windowsCleanup = fWindowsCleanup.get();
    // Only cancelling and clearing are passed, as for the applications; both closures keep a plain
    // pointer to a feature made in CreateCleanup.
    services.WindowsCleanup = {.Cancel = [windowsCleanup] { windowsCleanup->CancelDiscovery(); },
                               .Clear = [windowsCleanup] { windowsCleanup->ClearResults(); }};
    // Results go to the overview as soon as they arrive. CreateOverviewPane has run before, so the
    // pane already exists to take them.
    services.ShowPrintQueue = [host](const TPrintQueueDiscoveryResult& discovery) {
        host->ApplyPrintQueueUpdate(discovery);
    };
    services.ShowDatabaseStorage = [host](const std::vector<TDatabaseStorageInfo>& items) {
        host->ApplyDatabaseStorageUpdate(items);
    };
    services.RecordApplicationError = [hints](const std::string& caption, const std::string& summary,
                                              const std::string& details) {
        hints->RecordApplicationError(caption, summary, details);
    };
    // The services are moved in, so all callbacks must be set above this line.
    fDriveDiscoveries =
        std::make_unique<TDriveDiscoveries>(fSession, fShell, fOverviewRefreshes, std::move(services));
}

// Puts the commands into tabs, menus and the command bar. All features used here come from
// CreateFeatures and CreateCleanup; the overview pane and the drive discoveries do not exist yet.
void TMainWindowFeatures::InstallCommands(const TShellParts& parts) {
    fViewFilters->InstallCommands(parts.ViewTab);
    // Uses the Compare-to menu of the view filters, so it follows their InstallCommands.
    fSavedScans->InstallCompareToMenu(fViewFilters->GetCompareToMenu());
    fOverviewHost->InstallCommands(parts.ViewTab, fFolderTree->GetView());
    fFindFiles->InstallCommands();
    fFileCommands->InstallCommands(parts.ScanTab);
    TGitRepositoryRemoval* removal = fGitRemoval.get();
    TFolderTree* tree = fFolderTree;
    // The first closure carries the command out and the second decides whether it is offered. The
    // second is given the selection, while the first collects it anew, so it acts on what is
    // selected when the command runs.
    fFolderTree->AddContextCommand(
        TTreeMenuGroup::tmgRefresh, "Move repository to Trash...",
        [removal, tree] { removal->BeginRemoval(tree->CollectSelectedEntries()); },
        [removal](const std::vector<TIndexedFile*>& selected) { return removal->OffersRemoval(selected); });

    // The hint panel sits directly below the information bar.
    TFeatureHintPanel* panel = fHints->CreateFeatureHintPanel(parts.CentralLayout->parentWidget());
    // With the bar at index 2 the panel goes in at 3, right behind it. If the bar were not in this
    // layout, indexOf would give -1 and the panel would land at 0, at the very top.
    parts.CentralLayout->insertWidget(parts.CentralLayout->indexOf(parts.InfoBar) + 1, panel);
    fHints->CreateStartScanningDetail(parts.StartHint);
    fHints->CreateExportCommands(&fShell.GetCommandBar());
    fHints->CreateHelpCommands(&fShell.GetCommandBar());
    fHints->AttachStatusBar(*parts.StatusBar);
    fInstalledApps->InstallCommands(fShell.GetCommandBar(), LoadAppIcon(TAppIcon::aiGameLibraries));
    // This icon comes from the style of the window, not from the application's own icons.
    fHandovers->InstallCommands(fShell.GetCommandBar(),
                                fWindow->style()->standardIcon(QStyle::SP_DriveHDIcon));
    fTempAndTrash->InstallCommands(fShell.GetCommandBar(), TempAndTrashIcons());
}

// Connects the overview with the features and only then makes and shows its pane. The closures
// keep plain pointers to features owned by this object; the destructor calls ReleaseFeatures
// before these are destroyed.
void TMainWindowFeatures::CreateOverviewPane(const TShellParts&) {
    TComparisonController* comparison = fComparison.get();
    TSavedScansController* savedScans = fSavedScans.get();
    TInstalledAppsController* apps = fInstalledApps.get();
    THintsAndCommandsController* hints = fHints.get();
    TOverviewHost* host = fOverviewHost;
    // Set before CreatePane, so the host already knows both controllers when the pane comes up.
    host->SetFeatures(comparison, savedScans);
    TOverviewHostServices services;
    services.InstalledAppIcon = [apps](const TInstalledAppIconSource& source, int32_t pixelSize,
                                       const TMessageReceiverRef& notify) {
        return apps->GetIconCache().TryGetInstalledAppIcon(source, pixelSize, notify);
    };
    // Gives the present answer on request, while the callback set below reports a later change.
    // Both are needed because the pane may be made before the answer is known.
    services.IsRateLinkOffered = [hints] { return hints->IsRateLinkOffered(); };
    // The software centre is asked once, off the UI thread: the link follows its answer.
    hints->SetOnRateLinkChanged([host] { host->UpdateRateLinkAvailability(); });
    // The applications found so far; when the discovery ends the overview takes them in.
    TWindowsCleanupFeature* windowsCleanup = fWindowsCleanup.get();
    services.Discoveries = [apps, windowsCleanup] { return CollectDiscoveryInputs(*apps, *windowsCleanup); };
    // Only the applications' discovery counts as running here; the one of the Windows clean-up is
    // not asked.
    services.DiscoveriesRunning = [apps] { return apps->IsDiscovering(); };
    services.BeginInstalledAppOverviewUpdate = [apps] { apps->BeginOverviewUpdateForFullRefresh(); };
    // The result of an applications' update reaches the host directly, apart from the full refresh
    // that the line above prepares.
    apps->SetOverviewSink(
        [host](const TScanOverviewResult& result) { host->ApplyInstalledAppsUpdate(result); });
    // The possible-duplicate rows open their groups from what the search kept.
    TFindFilesCommands* findFiles = fFindFiles.get();
    // Hands the groups found by the overview's search to Find Files, where the row action
    // registered in CreateCleanup looks for them.
    services.AutomaticDuplicatesKept = [findFiles](const TKeptAutomaticDuplicates& kept) {
        findFiles->KeepAutomaticDuplicates(kept);
    };
    // A static function, so it can be stored without an object. The clean-up controller reports
    // changes through OnLifetimeSavingsChanged, upon which the host refreshes the line.
    services.Pane.ReadLifetimeSavings = TCleanupController::ReadLifetimeSavings;
    // The pane's other events go to the host and the features it was given.
    TOverviewPaneEvents events;
    events.OnRateRequested = [hints] { hints->OverviewRateRequested(); };
    // Takes events and services by move; a callback set on them after this line would not reach
    // the pane.
    host->CreatePane(std::move(events), std::move(services));
    // The rows' actions go to the clean-up dispatcher.
    host->SetActionHandler(fCleanup->GetOverviewActionEvent());
    // Shown last, when the action handler is set, so that a click on a row finds the dispatcher.
    host->ShowOverviewPane(true);
}

// Tells each listed feature to renew what depends on the theme. The trash clean-up does not load
// its icons itself and is handed newly loaded ones.
void TMainWindowFeatures::ApplyTheme() {
    fViewFilters->ApplyTheme();
    fOverviewHost->ApplyTheme();
    fFindFiles->ApplyTheme();
    fFileCommands->ApplyTheme();
    fTempAndTrash->ApplyIcons(TempAndTrashIcons());
    fHints->ApplyTheme();
}

void TMainWindowFeatures::LayoutForWidth(int clientWidth) {
    // The hint panel is the only part that is told the window's width here.
    fHints->LayoutFeatureHintPanel(clientWidth);
}

void TMainWindowFeatures::OpenSchedules(const std::string& pendingScheduleData) {
    // Opening the schedules counts as having found the feature, so its hint is acknowledged first,
    // whether or not a schedule is made afterwards.
    fHints->AcknowledgeFeatureHint(fhScheduleScans);
    // A new schedule starts at the shown scan's folder.
    const TIndexedRootFolder* scan = fSession.GetCurrentScan();
    TSavedScansController* savedScans = fSavedScans.get();
    // Without a scan the folder is passed as an empty string. The last argument lets the schedules
    // open the management of saved scans without knowing its controller.
    fShowScheduledScans(fWindow, scan ? scan->GetFullPath() : std::string(), pendingScheduleData,
                        [savedScans] { savedScans->ManageSavedScans(); });
}

void TMainWindowFeatures::ShowSearchPanel() {
    // The same call that the hints' OpenSearchPanel action makes, so both ways lead to one panel.
    fFindFiles->ShowSearchPanel();
}

} // namespace bh
