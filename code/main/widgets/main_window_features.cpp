#include "main/widgets/main_window_features.h"

#include "apps/widgets/installed_apps_controller.h"
#include "cleanup/widgets/file_review_commands.h"
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "foundation/diagnostic_log.h"
#include "main/startup.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/find_files_tab.h"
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
#include "platform/exceptions.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "session/scan_follow_ups.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace bh {

namespace {

// Created without owner and shown modally, as the about box always is.
void ShowAboutBox(QWidget* owner, std::function<void()> rateBrenhavel) {
    TdlgHelp box(GetApplicationTitle(), LoadAppIcon(TAppIcon::aiProgram), {}, owner);
    box.OfferRateLink(std::move(rateBrenhavel));
    box.exec();
}

} // namespace

TMainWindowFeatures::TMainWindowFeatures(TScanSession& Session, IShell& Shell, const TShellParts& Parts)
    : fSession(Session), fShell(Shell), fOverviewHost(Parts.OverviewHost), fFolderTree(Parts.FolderTree) {
    CreateFeatures(Parts);
    InstallCommands(Parts);
    CreateOverviewPane(Parts);
    RegisterScanObservers(fSession, {.FileCommands = fFileCommands.get(),
                                     .FindFiles = fFindFiles.get(),
                                     .Hints = fHints.get(),
                                     .Comparison = fComparison.get(),
                                     .SavedScans = fSavedScans.get(),
                                     .Overview = fOverviewHost,
                                     .Discoveries = fInstalledApps.get(),
                                     .AutomaticSnapshot = &fComparison->GetSnapshotObserver(),
                                     .FolderTree = fFolderTree,
                                     .ViewFilters = fViewFilters.get(),
                                     .Shell = Parts.ShellObserver});
    // It only follows the close: its place among the scan's follow-ups does not matter.
    fSession.AddObserver(*fTempAndTrash, "TempAndTrash");
    fViewFilters->LoadOptions();
    fComparison->StartSavedScanWatcher();
}

TMainWindowFeatures::~TMainWindowFeatures() {
    for (IScanSessionObserver* observer : std::initializer_list<IScanSessionObserver*>{
             fFileCommands.get(), fFindFiles.get(), fHints.get(), fComparison.get(), fSavedScans.get(),
             fOverviewHost, fInstalledApps.get(), &fComparison->GetSnapshotObserver(), fFolderTree,
             fViewFilters.get(), fTempAndTrash.get()})
        fSession.RemoveObserver(*observer);
}

void TMainWindowFeatures::CreateFeatures(const TShellParts& Parts) {
    const TMainWindowServices& services = *Parts.Services;
    QWidget* owner = Parts.Window;
    fComparison = std::make_unique<TComparisonController>(
        fSession, fShell,
        TComparisonEnvironment{
            .ChooseSavedScanFile = [owner, choose = services.ChooseSavedScanFile](const std::string& folder) {
                return choose(owner, folder);
            }});
    TScanMenu* scanMenu = Parts.ScanMenu;
    fSavedScans = std::make_unique<TSavedScansController>(
        fSession, fShell, *fComparison, TSavedScansServices{.RootIcon = [scanMenu](const std::string& root) {
            return scanMenu->IconOf(root);
        }});
    fInstalledApps = std::make_unique<TInstalledAppsController>(fSession, fShell, TInstalledAppsServices{},
                                                                services.InstalledAppIcons);
    fFileCommands = std::make_unique<TTreeFileCommands>(
        fSession, fShell, *fFolderTree,
        TTreeFileCommandsServices{.OpenFile = services.OpenFile,
                                  .ShowInFileManager = services.ShowInFileManager,
                                  .ShowTaskDialog = services.ShowTaskDialog});
    CreateCleanups();

    TResultWindowServices results;
    results.OpenFile = services.OpenFile;
    results.ShowProperties = services.ShowProperties;
    results.ShowInFileManager = services.ShowInFileManager;
    fFindFiles = std::make_unique<TFindFilesCommands>(fSession, fShell, *fFolderTree, std::move(results));
    fViewFilters = std::make_unique<TViewFilterCommands>(
        fSession, fShell, *fFolderTree, *fComparison,
        TViewFilterServices{.EditFileNameFilter = services.ExecuteFileNameFilterDialog,
                            .RescanShownScan = Parts.RescanShownScan,
                            .InfoBar = Parts.InfoBar,
                            .InfoBarLabel = Parts.InfoBarLabel});

    THintsAndCommandsServices hints;
    hints.ShowAboutBox = ShowAboutBox;
    hints.ExportScanData = ExportScanData;
    TFolderTree* tree = fFolderTree;
    hints.FolderTree = [tree] {
        return TFolderTreePresentation{.DisplayOrder = tree->GetColumnDisplayOrder(),
                                       .SortColumn = tree->GetSortColumn(),
                                       .SortDescending = tree->GetSortDirection() == sdDescending,
                                       .HidesEmptyFolders = tree->GetHideFilteredNodes(),
                                       .SelectedFolder = tree->GetSelectedFolder()};
    };
    TComparisonController* comparison = fComparison.get();
    hints.ComparisonReference = [comparison] {
        return static_cast<const TSavedScan*>(comparison->GetReferenceScan());
    };
    TSavedScansController* savedScans = fSavedScans.get();
    TFindFilesCommands* findFiles = fFindFiles.get();
    // The duplicates export asks what "Find Files" would search for now.
    hints.DuplicateCriteria = [findFiles](std::string& FileMask) {
        const TFindFilesTab* tab = findFiles->GetTab();
        const TDuplicateCriteria criteria = tab ? tab->GetDuplicateCriteria() : TDuplicateCriteria{};
        FileMask = criteria.FileMask();
        return criteria.ToMatches();
    };
    hints.Actions = {.SaveScan = [savedScans] { savedScans->SaveScan(); },
                     .OpenSearchPanel = [findFiles] { findFiles->ShowSearchPanel(); },
                     .OpenFindFilesTab = [findFiles] { findFiles->OpenTab(); },
                     .OpenSchedules = Parts.OpenSchedules};
    fHints = std::make_unique<THintsAndCommandsController>(fSession, fShell, std::move(hints));
}

void TMainWindowFeatures::CreateCleanups() {
    TTreeFileCommands* fileCommands = fFileCommands.get();
    TFolderTree* tree = fFolderTree;
    TTempAndTrashServices cleanups;
    cleanups.StartDeleteFiles = [fileCommands](TWindowDeleteRequest request) {
        fileCommands->StartDeleteFilesAsync(std::move(request));
    };
    cleanups.BeginEmptyRecycleBin = [fileCommands](const std::string& root, uint32_t flags,
                                                   TFileOperationCompletedProc onComplete, uint32_t serial) {
        fileCommands->BeginEmptyRecycleBin(root, flags, std::move(onComplete), serial);
    };
    cleanups.MoveSelectedToTrash = [fileCommands] { fileCommands->DeleteSelected(TDeletionMode::dmToTrash); };
    cleanups.DeleteSelectedPermanently = [fileCommands] {
        fileCommands->DeleteSelected(TDeletionMode::dmPermanently);
    };
    cleanups.ClearEmptiedFolder = [tree](TIndexedFolder* folder) { return tree->ClearEmptiedFolder(folder); };
    fTempAndTrash = std::make_unique<TTempAndTrashCleanup>(fSession, fShell, std::move(cleanups));

    TInstalledAppsController* apps = fInstalledApps.get();
    TFileReviewServices reviews;
    reviews.ShowFileDeletionReview =
        [apps](std::vector<TDownloadReviewFile> files, std::vector<int32_t> indexes, int64_t total,
               const std::string& caption, const std::string& folder, const std::string& subject,
               const std::string& warning, const std::string& validation) {
            apps->ShowFileDeletionReview(std::move(files), std::move(indexes), total, caption, folder,
                                         subject, warning, validation);
        };
    reviews.ShowPathReviewList = [apps](const std::vector<const TIndexedFile*>& files,
                                        const std::vector<int64_t>& activities, const std::string& caption,
                                        TReviewInitialSelection order) {
        apps->ShowPathReviewList(files, activities, caption, order);
    };
    fFileReviews = std::make_unique<TFileReviewCommands>(fSession, fShell, std::move(reviews));
}

void TMainWindowFeatures::InstallCommands(const TShellParts& Parts) {
    fViewFilters->InstallCommands(Parts.ViewTab);
    fSavedScans->InstallCompareToMenu(fViewFilters->GetCompareToMenu());
    fOverviewHost->InstallCommands(Parts.ViewTab, fFolderTree->GetView());
    fFindFiles->InstallCommands();
    fFileCommands->InstallCommands();

    // The hint panel sits directly below the information bar.
    TFeatureHintPanel* panel = fHints->CreateFeatureHintPanel(Parts.CentralLayout->parentWidget());
    Parts.CentralLayout->insertWidget(Parts.CentralLayout->indexOf(Parts.InfoBar) + 1, panel);
    fHints->CreateStartScanningDetail(Parts.StartHint);
    fHints->CreateExportCommands(&fShell.GetCommandBar());
    fHints->CreateHelpCommands(&fShell.GetCommandBar());
    fHints->AttachStatusBar(*Parts.StatusBar);
    fInstalledApps->InstallCommands(fShell.GetCommandBar(), LoadAppIcon(TAppIcon::aiGameLibraries));
    fTempAndTrash->InstallCommands(fShell.GetCommandBar());
}

void TMainWindowFeatures::CreateOverviewPane(const TShellParts&) {
    TComparisonController* comparison = fComparison.get();
    TSavedScansController* savedScans = fSavedScans.get();
    TOverviewHost* host = fOverviewHost;
    host->SetFeatures(comparison, savedScans);
    host->CreatePane({
        .OnComparisonSelected =
            [comparison](const std::string& fileName) {
                try {
                    comparison->SelectComparison(fileName);
                } catch (...) {
                    LogDiagnostic("ComparisonLoad", "Could not change the comparison: " +
                                                        DescribeException(std::current_exception()));
                }
            },
        .OnSave = [savedScans] { savedScans->SaveScan(); },
        .OnManageScans = [savedScans] { savedScans->ManageSavedScans(); },
        .OnRefresh =
            [host] {
                try {
                    host->OverviewRefreshRequested();
                } catch (...) {
                    LogDiagnostic("ScanOverview", "Could not refresh the overview: " +
                                                      DescribeException(std::current_exception()));
                }
            },
        .OnHideRequested = [host] { host->ShowOverviewPane(false); },
    });
    host->ShowOverviewPane(true);
}

void TMainWindowFeatures::ApplyTheme() {
    fViewFilters->ApplyTheme();
    fOverviewHost->ApplyTheme();
    fFindFiles->ApplyTheme();
    fHints->ApplyTheme();
}

void TMainWindowFeatures::LayoutForWidth(int ClientWidth) {
    fHints->LayoutFeatureHintPanel(ClientWidth);
}

void TMainWindowFeatures::AcknowledgeSchedules() {
    fHints->AcknowledgeFeatureHint(fhScheduleScans);
}

void TMainWindowFeatures::ShowSearchPanel() {
    fFindFiles->ShowSearchPanel();
}

} // namespace bh
