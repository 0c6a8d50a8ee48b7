#include "main/widgets/main_window_features.h"

#include "apps/widgets/installed_apps_controller.h"
#include "cleanup/git_repository_removal.h"
#include "cleanup/widgets/git_repository_review_dialog.h"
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
    // It follows no scan step, only the close: its slot is after the others.
    fSession.AddObserver(*fGitRemoval, "GitRepositoryRemoval");
    fViewFilters->LoadOptions();
    fComparison->StartSavedScanWatcher();
}

TMainWindowFeatures::~TMainWindowFeatures() {
    for (IScanSessionObserver* observer : std::initializer_list<IScanSessionObserver*>{
             fFileCommands.get(), fFindFiles.get(), fHints.get(), fComparison.get(), fSavedScans.get(),
             fOverviewHost, fInstalledApps.get(), &fComparison->GetSnapshotObserver(), fFolderTree,
             fViewFilters.get(), fGitRemoval.get()})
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

    // The wait window and the start test of the clean-ups are not given yet:
    // the removal then disables the window alone while Git runs.
    fGitRemoval = std::make_unique<TGitRepositoryRemoval>(
        fSession, fShell,
        TGitRemovalServices{.ShowReview =
                                [owner](const TGitRepositoryReview& review) {
                                    return ShowGitRepositoryReview(owner, review);
                                },
                            .Caption = GetApplicationTitle()});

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

void TMainWindowFeatures::InstallCommands(const TShellParts& Parts) {
    fViewFilters->InstallCommands(Parts.ViewTab);
    fSavedScans->InstallCompareToMenu(fViewFilters->GetCompareToMenu());
    fOverviewHost->InstallCommands(Parts.ViewTab, fFolderTree->GetView());
    fFindFiles->InstallCommands();
    fFileCommands->InstallCommands();
    TGitRepositoryRemoval* removal = fGitRemoval.get();
    TFolderTree* tree = fFolderTree;
    fFolderTree->AddContextCommand(
        TTreeMenuGroup::tmgRefresh, "Move repository to Trash...",
        [removal, tree] {
            const std::vector<TIndexedFile*> selected = tree->CollectSelectedEntries();
            if (selected.size() == 1 && removal->IsScannedGitRepository(selected.front()))
                removal->BeginGitRepositoryRemoval(selected.front());
        },
        [removal](const std::vector<TIndexedFile*>& selected) {
            return selected.size() == 1 && removal->IsScannedGitRepository(selected.front());
        });

    // The hint panel sits directly below the information bar.
    TFeatureHintPanel* panel = fHints->CreateFeatureHintPanel(Parts.CentralLayout->parentWidget());
    Parts.CentralLayout->insertWidget(Parts.CentralLayout->indexOf(Parts.InfoBar) + 1, panel);
    fHints->CreateStartScanningDetail(Parts.StartHint);
    fHints->CreateExportCommands(&fShell.GetCommandBar());
    fHints->CreateHelpCommands(&fShell.GetCommandBar());
    fHints->AttachStatusBar(*Parts.StatusBar);
    fInstalledApps->InstallCommands(fShell.GetCommandBar(), LoadAppIcon(TAppIcon::aiGameLibraries));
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
