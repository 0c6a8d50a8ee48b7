#pragma once
// The features of the main window in one place: each is made with the
// session and the shell, installs its own commands into the window's parts,
// and follows the session as an observer in the order of a scan's follow-up
// work (main/scan_follow_ups.h), as it hears the other features' events in
// that order. The window names none of them.

#include "foundation/observer_list.h"
#include "main/widgets/main_window_services.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMainWindow;
class QVBoxLayout;
class QWidget;

namespace bh {

class TBrenhavelToolBar;
class TCleanupController;
class TComponentStoreCleanup;
class TComparisonController;
class TDriveDiscoveries;
class TFileReviewCommands;
class TFindFilesCommands;
class TGitRepositoryRemoval;
class THandovers;
class TFolderTree;
class THintsAndCommandsController;
class TInstalledAppsController;
class TOverviewHost;
class TSavedScansController;
class TScanListsFollower;
class TScanMenu;
class TTempAndTrashCleanup;
class TTreeFileCommands;
class TViewFilterCommands;
class TWindowsCleanupFeature;
struct TScanStatusBar;

// The parts of the window the features install themselves into.
struct TShellParts {
    QMainWindow* Window = nullptr;
    // The central layout, and the information bar below which the hint panel goes.
    QVBoxLayout* CentralLayout = nullptr;
    QWidget* InfoBar = nullptr;
    QLabel* InfoBarLabel = nullptr;
    // "Ready to scan" and what a scan's start shows in the tree's place.
    QLabel* StartHint = nullptr;
    // The tree's commands go to the end of the Scan tab.
    TBrenhavelToolBar* ScanTab = nullptr;
    TBrenhavelToolBar* ViewTab = nullptr;
    TFolderTree* FolderTree = nullptr;
    TScanStatusBar* StatusBar = nullptr;
    TOverviewHost* OverviewHost = nullptr;
    TScanMenu* ScanMenu = nullptr;
    const TMainWindowServices* Services = nullptr;
    // The window's own following of the session: it hears every notice last.
    IScanSessionObserver* ShellObserver = nullptr;
    // The overview's refresh requests, which the overview host was made with.
    TOverviewRefreshRequests* OverviewRefreshes = nullptr;
    // Scans the shown scan's root again; the Schedules command.
    std::function<void()> RescanShownScan;
    std::function<void()> OpenSchedules;
};

class TMainWindowFeatures {
public:
    TMainWindowFeatures(TScanSession& session, IShell& shell, const TShellParts& parts);
    // Every feature, and the window, leave the session's and one another's observers first.
    ~TMainWindowFeatures();
    TMainWindowFeatures(const TMainWindowFeatures&) = delete;
    TMainWindowFeatures& operator=(const TMainWindowFeatures&) = delete;

    void ApplyTheme();
    // The window's width changed: the hint panel lays its buttons out again.
    void LayoutForWidth(int clientWidth);
    // "Schedules": its hint counts as acknowledged and the "Scheduled Scans"
    // window opens, saving the schedule another copy handed over, if any.
    void OpenSchedules(const std::string& pendingScheduleData);
    // Ctrl+F: the "Find Files" tab with the focus in the file mask.
    void ShowSearchPanel();

    // For the tests.
    TComparisonController& GetComparison() const { return *fComparison; }
    TSavedScansController& GetSavedScans() const { return *fSavedScans; }
    TInstalledAppsController& GetInstalledApps() const { return *fInstalledApps; }
    // The drive's discoveries after a scan; the print-queue review asks it to look again.
    TDriveDiscoveries& GetDriveDiscoveries() const { return *fDriveDiscoveries; }
    THintsAndCommandsController& GetHints() const { return *fHints; }
    TTreeFileCommands& GetFileCommands() const { return *fFileCommands; }
    TFindFilesCommands& GetFindFiles() const { return *fFindFiles; }
    TViewFilterCommands& GetViewFilters() const { return *fViewFilters; }
    TCleanupController& GetCleanup() const { return *fCleanup; }
    TGitRepositoryRemoval& GetGitRepositoryRemoval() const { return *fGitRemoval; }
    // The temporary-folder and Trash clean-ups and the review rows, for the overview's actions.
    TTempAndTrashCleanup& GetTempAndTrash() const { return *fTempAndTrash; }
    TFileReviewCommands& GetFileReviews() const { return *fFileReviews; }
    TWindowsCleanupFeature& GetWindowsCleanup() const { return *fWindowsCleanup; }
    // The component-store clean-up and the hand-overs, for the overview's actions.
    TComponentStoreCleanup& GetComponentCleanup() const { return *fComponentCleanup; }
    THandovers& GetHandovers() const { return *fHandovers; }

private:
    void CreateFeatures(const TShellParts& parts);
    void InstallCommands(const TShellParts& parts);
    void CreateOverviewPane(const TShellParts& parts);
    // The clean-up actions and what the overview's row actions reach.
    void CreateCleanup(const TShellParts& parts);
    // The temporary folder's and the Trash's clean-ups on the tree's deletion
    // roads, and the review rows on the applications' review windows.
    void CreateTempAndTrashCleanups(const TMainWindowServices& services);
    // The print-queue and database-storage discoveries, with the other discoveries' hooks.
    void CreateDriveDiscoveries();
    // The component-store clean-up and the hand-overs to other programs.
    void CreateHandovers(const TShellParts& parts);

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    std::unique_ptr<TComparisonController> fComparison;
    std::unique_ptr<TSavedScansController> fSavedScans;
    std::unique_ptr<TInstalledAppsController> fInstalledApps;
    std::unique_ptr<TDriveDiscoveries> fDriveDiscoveries;
    std::unique_ptr<THintsAndCommandsController> fHints;
    std::unique_ptr<TTreeFileCommands> fFileCommands;
    std::unique_ptr<TFindFilesCommands> fFindFiles;
    std::unique_ptr<TViewFilterCommands> fViewFilters;
    std::unique_ptr<TCleanupController> fCleanup;
    std::unique_ptr<TGitRepositoryRemoval> fGitRemoval;
    std::unique_ptr<TTempAndTrashCleanup> fTempAndTrash;
    std::unique_ptr<TFileReviewCommands> fFileReviews;
    std::unique_ptr<TWindowsCleanupFeature> fWindowsCleanup;
    std::unique_ptr<TComponentStoreCleanup> fComponentCleanup;
    std::unique_ptr<THandovers> fHandovers;
    std::unique_ptr<TScanListsFollower> fListsFollower;
    TOverviewHost* fOverviewHost = nullptr;
    TFolderTree* fFolderTree = nullptr;
    QWidget* fWindow = nullptr;
    TScheduledScansWindowProc fShowScheduledScans;
    // After the features: they go before any feature they name does.
    std::vector<TObserverRegistration> fRegistrations;
};

} // namespace bh
