// The installed applications in the main window: a Steam game uninstalled
// through a stub handler that the desktop names for "steam" links, then
// reconciled once its manifest is gone (on a clock of the test's own);
// refusals; the review windows; the "Game Libraries" launchers.

#include "apps/widgets/installed_apps_controller.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/scan_path_lookup.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/name_list_window.h"

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

class MainWindowInstalledAppsTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedDesktopHome fDesktopHome{fHome.Path()};
    // xdg-open hands links to their handler only where there is a display.
    test::ScopedEnv fDisplay{"DISPLAY", ":97"};
    test::TempFolder fDisk;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    std::atomic<int64_t> fFreeSpace{1'000'000'000};
    std::vector<int64_t> fCredits;
    uint32_t fNow = 10'000;
    std::string fGameFolder;
    std::string fManifest;
    std::unique_ptr<TMainWindow> fWindow;

    void TearDown() override {
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    // A handler of the scheme that writes the links it gets to handled.txt.
    std::string RegisterStubHandler(const std::vector<std::string>& schemes) {
        const std::string program = fHome.WriteFile(
            "bin/stub-handler", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (fHome / "handled.txt") + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        std::string list = "[Default Applications]\n";
        for (const std::string& scheme : schemes) {
            fHome.WriteFile("data/applications/stub-" + scheme + ".desktop",
                            "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + program +
                                " %u\nIcon=stub\n");
            list += "x-scheme-handler/" + scheme + "=stub-" + scheme + ".desktop\n";
        }
        fHome.WriteFile("config/mimeapps.list", list);
        return program;
    }

    std::string Handled() const { return ReadFileBytes(fHome / "handled.txt").value_or(""); }

    // xdg-open is a shell script that runs several programs, and the window
    // stops waiting for it after a while: on a busy machine the handler
    // writes seconds later.
    bool WaitUntilHandled(const std::string& expected) const {
        constexpr int kHandlerWaitMs = 30'000;
        return test::ProcessEventsUntil([&] { return Handled() == expected; }, kHandlerWaitMs);
    }

    TInstalledAppsController& Apps() const { return fWindow->GetFeatures().GetInstalledApps(); }

    void OpenScanned() {
        fManifest = fDisk.WriteFile("steamapps/appmanifest_42.acf", "\"AppState\"\n{\n}\n");
        fDisk.WriteFile("steamapps/common/Game42/game.pak", std::string(64 * 1024, 'g'));
        fDisk.WriteFile("steamapps/common/Game42/bin/run", std::string(4096, 'r'));
        fDisk.WriteFile("other/notes.txt", "notes");
        fGameFolder = fDisk / "steamapps/common/Game42";
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.ReadFreeSpace = [this](const std::string&) -> std::optional<int64_t> {
            return fFreeSpace.load();
        };
        services.AddLifetimeSpaceSavings = [this](int64_t bytes) { fCredits.push_back(bytes); };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk.Path()}, services);
        fWindow->show();
        // The scan and the overview it started have ended: the tree is idle.
        ASSERT_TRUE(test::ProcessEventsUntil([&] {
            const TOverviewRefreshController& overview = fWindow->GetOverviewHost().GetRefresh();
            return fWindow->GetCompletedScanCount() >= 1 && !fWindow->GetSession().HasScanTask() &&
                   !overview.IsOverviewAnalysisBusy() && !overview.GetPending().IsPending();
        }));
        TInstalledAppsServices apps;
        apps.Monitor.GetTickCount = [this] { return fNow; };
        apps.LauncherIcon = [](const TLauncherHandler&) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::red);
            return QIcon(pixmap);
        };
        Apps().SetServices(apps);
    }

    TInstalledAppInfo Game() const {
        TInstalledAppInfo app;
        app.Kind = iakSteam;
        app.ActionId = "steam:42";
        app.DisplayName = "Game 42";
        app.PrimaryPath = fGameFolder;
        app.SizePaths = {fGameFolder};
        app.RefreshPaths = {fGameFolder};
        app.UninstallCommand = "steam://uninstall/42";
        app.UninstallStatePath = fManifest;
        app.ManageCommand = "steam://nav/games/details/42";
        return app;
    }

    // An installed-application row as the overview makes it.
    static TOverviewEntry AppRow(const std::string& actionId, const std::string& path,
                                 const std::string& caption, int64_t amount,
                                 TOverviewAction action = oaUninstallApp) {
        return {.Kind = oekInstalledApp,
                .Path = path,
                .Caption = caption,
                .Amount = amount,
                .BarValue = amount,
                .Action = action,
                .ActionData = actionId};
    }

    TOverviewEntry Row() const { return AppRow("steam:42", fGameFolder, "Game 42", 68 * 1024); }
};

TEST_F(MainWindowInstalledAppsTest, ASteamUninstallIsReconciledOnceSteamRemovedTheManifest) {
    RegisterStubHandler({"steam"});
    OpenScanned();
    Apps().SetInstalledApps({Game()}, fDisk.Path(), false);
    fUser->Answer({idYes, idYes});
    Apps().UninstallInstalledApp(Row());
    ASSERT_TRUE(WaitUntilHandled("steam://uninstall/42\n")) << Handled();
    // The monitor starts once the desktop took the link.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Apps().IsHandingOverToTheDesktop(); }));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Uninstall application?");
    EXPECT_EQ(fUser->Boxes()[0].DefaultButton, idNo);
    EXPECT_EQ(fUser->Boxes()[0].Text.rfind("Uninstall Game 42?\r\n\r\n", 0), 0u);
    // Asked again: still one entry for the game.
    Apps().UninstallInstalledApp(Row());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Apps().IsHandingOverToTheDesktop(); }));
    ASSERT_EQ(Apps().GetSteamUninstallMonitor().GetEntries().size(), 1u);

    TIndexedRootFolder* scan = fWindow->GetSession().GetCurrentScan();
    TIndexedFolder* game = FindScanFolderByPath(scan, fGameFolder);
    ASSERT_NE(game, nullptr);
    const int64_t gameSize = game->GetPotentialReclaimableSize();
    ASSERT_GT(gameSize, 64 * 1024);
    const int64_t totalBefore = scan->GetTotalAllocatedFolderSize();

    // Steam removes the game.
    fs::remove(fManifest);
    fs::remove_all(fGameFolder);
    fFreeSpace += 10'000'000;
    fNow += 2000;
    Apps().CheckPendingSteamUninstalls(); // seen missing
    fNow += 4999;
    Apps().CheckPendingSteamUninstalls();
    EXPECT_NE(FindScanFolderByPath(scan, fGameFolder), nullptr);
    fNow += 1;
    Apps().CheckPendingSteamUninstalls();
    EXPECT_TRUE(Apps().GetSteamUninstallMonitor().IsEmpty());
    EXPECT_EQ(FindScanFolderByPath(scan, fGameFolder), nullptr);
    EXPECT_EQ(scan->GetTotalAllocatedFolderSize(), totalBefore - gameSize);
    // Credited once the volume was read again, off the UI thread.
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !fWindow->GetSession().GetSpaceSavings().IsRecording(); }));
    EXPECT_EQ(fCredits, std::vector<int64_t>{gameSize});
    EXPECT_FALSE(fWindow->GetSession().HasScanTask()); // nothing left to re-read
    EXPECT_EQ(fUser->Boxes().size(), 2u);              // the monitor shows nothing
}

TEST_F(MainWindowInstalledAppsTest, ApplicationsOfAWindowsVolumeAreRefused) {
    RegisterStubHandler({"steam"});
    OpenScanned();
    Apps().SetInstalledApps({Game()}, fDisk.Path(), true);
    Apps().UninstallInstalledApp(Row());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Could not uninstall application");
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "Game 42 can be uninstalled only from the Windows installation it belongs to.");
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiError);
    EXPECT_TRUE(Apps().GetSteamUninstallMonitor().IsEmpty());
    EXPECT_EQ(Handled(), "");
    EXPECT_NE(FindScanFolderByPath(fWindow->GetSession().GetCurrentScan(), fGameFolder), nullptr);
}

TEST_F(MainWindowInstalledAppsTest, ASteamCommandWithAnythingButDigitsIsRefused) {
    RegisterStubHandler({"steam"});
    OpenScanned();
    for (const char* command : {"steam://uninstall/42 --x", "steam://run/42",
                                "steam://uninstall/42/../../run/1", "steam://uninstall/", "file:///bin/sh"}) {
        TInstalledAppInfo app = Game();
        app.UninstallCommand = command;
        Apps().SetInstalledApps({app}, fDisk.Path(), false);
        const size_t boxes = fUser->Boxes().size();
        fUser->Answer({idYes});
        Apps().UninstallInstalledApp(Row());
        ASSERT_EQ(fUser->Boxes().size(), boxes + 2) << command;
        EXPECT_EQ(fUser->Boxes().back().Text, "The Steam uninstall command is not valid.") << command;
        EXPECT_EQ(fUser->Boxes().back().Caption, "Could not uninstall application");
    }
    EXPECT_EQ(Handled(), "");
    EXPECT_TRUE(Apps().GetSteamUninstallMonitor().IsEmpty());
    // A row of no discovered application, and the answer No, do nothing.
    Apps().UninstallInstalledApp(AppRow("steam:7", fGameFolder, "Other", 1));
    fUser->Answer({idNo});
    Apps().SetInstalledApps({Game()}, fDisk.Path(), false);
    const size_t boxes = fUser->Boxes().size();
    Apps().UninstallInstalledApp(Row());
    EXPECT_EQ(fUser->Boxes().size(), boxes + 1);
    EXPECT_EQ(Handled(), "");
}

TEST_F(MainWindowInstalledAppsTest, AStorePackageRemovalReconcilesWhatVanishedAndReReadsTheRest) {
    OpenScanned();
    TInstalledAppInfo store = Game();
    store.Kind = iakStore;
    store.ActionId = "Contoso.Game_1_x64__abc";
    store.PackageFullName = store.ActionId;
    store.RefreshPaths = {fGameFolder, fDisk / "other"};
    std::vector<std::string> removals;
    TInstalledAppsServices apps;
    apps.UninstallPackage = [&](QWidget*, const std::string& name, const std::string& package,
                                const std::string&, int64_t, TInstalledAppUninstallResult& result) {
        removals.push_back(name + " " + package);
        if (removals.size() == 1) {
            result = {false, static_cast<int32_t>(0x80073CFAu), ""};
            return false;
        }
        fs::remove_all(fGameFolder);
        fFreeSpace += 10'000'000;
        result = {true, 0, ""};
        return true;
    };
    Apps().SetServices(apps);
    Apps().SetInstalledApps({store}, fDisk.Path(), false);
    const TOverviewEntry row = AppRow(store.ActionId, fGameFolder, "Contoso Game", 68 * 1024);
    const int64_t gameSize = FindScanFolderByPath(fWindow->GetSession().GetCurrentScan(), fGameFolder)
                                 ->GetPotentialReclaimableSize();

    // The uninstall starts once the free space before it was read, off the UI thread.
    fUser->Answer({idYes});
    Apps().UninstallInstalledApp(row);
    ASSERT_TRUE(test::ProcessEventsUntil([] { return !TDiskWait::IsAnyWaiting(); }));
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Could not uninstall application");
    EXPECT_EQ(fUser->Boxes()[1].Text,
              "The application could not be uninstalled.\r\n\r\nIt stopped for an unexpected reason.");
    EXPECT_NE(FindScanFolderByPath(fWindow->GetSession().GetCurrentScan(), fGameFolder), nullptr);

    // What the folder still on disk gained meanwhile shows once it was read again.
    const std::string gained = fDisk.WriteFile("other/gained.txt", "g");
    fUser->Answer({idYes});
    Apps().UninstallInstalledApp(row);
    ASSERT_TRUE(test::ProcessEventsUntil([] { return !TDiskWait::IsAnyWaiting(); }));
    EXPECT_EQ(removals.back(), "Contoso Game Contoso.Game_1_x64__abc");
    ASSERT_EQ(fUser->Boxes().size(), 4u);
    EXPECT_EQ(fUser->Boxes()[3].Caption, "Application uninstalled");
    EXPECT_EQ(fUser->Boxes()[3].Text.rfind("Contoso Game was uninstalled.\r\n\r\nBrenhavel removed ", 0), 0u);
    EXPECT_EQ(FindScanFolderByPath(fWindow->GetSession().GetCurrentScan(), fGameFolder), nullptr);
    // The folder still on disk is read again by a targeted refresh, at once
    // or once the analyses it stopped let go of the tree.
    TScanSession& session = fWindow->GetSession();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !session.IsCleanupRefreshActive() && !session.GetFolderRefresher().HasWaitingRefreshes() &&
               FindScanItemByPath(session.GetCurrentScan(), gained) != nullptr;
    }));
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !fWindow->GetSession().GetSpaceSavings().IsRecording(); }));
    EXPECT_EQ(fCredits, std::vector<int64_t>{gameSize});
}

TEST_F(MainWindowInstalledAppsTest, ManageOpensTheLinkOrShowsTheFolder) {
    RegisterStubHandler({"steam"});
    OpenScanned();
    std::vector<std::string> shown;
    TInstalledAppsServices apps;
    apps.ShowInFileManager = [&](const std::string& path) { shown.push_back(path); };
    Apps().SetServices(apps);
    TInstalledAppInfo epic = Game();
    epic.Kind = iakEpic;
    epic.ActionId = "epic:abc";
    epic.ManageCommand = "com.epicgames.launcher://apps/abc";
    TInstalledAppInfo local = Game();
    local.ActionId = "steam:43";
    local.ManageCommand = "/bin/sh";
    Apps().SetInstalledApps({Game(), epic, local}, fDisk.Path(), false);
    Apps().OpenInstalledAppSettings(Row());
    EXPECT_TRUE(WaitUntilHandled("steam://nav/games/details/42\n")) << Handled();
    Apps().OpenInstalledAppSettings(AppRow("epic:abc", fGameFolder, "Epic", 1, oaManageInstalledApp));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Apps().IsHandingOverToTheDesktop(); }));
    Apps().OpenInstalledAppSettings(AppRow("steam:43", fDisk / "other", "Local", 1));
    EXPECT_EQ(shown, (std::vector<std::string>{fGameFolder, fDisk / "other"}));
    EXPECT_EQ(Handled(), "steam://nav/games/details/42\n");
}

TEST_F(MainWindowInstalledAppsTest, TheReviewWindowsOpenWiredToTheWindow) {
    OpenScanned();
    TIndexedRootFolder* scan = fWindow->GetSession().GetCurrentScan();
    TIndexedFolder* other = FindScanFolderByPath(scan, fDisk / "other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->GetFiles().size(), 1u);
    QPointer<TdlgNameList> paths =
        Apps().ShowPathReviewList({other->GetFiles()[0]}, {0}, "Review notes", risAll);
    ASSERT_TRUE(paths);
    EXPECT_TRUE(paths->isVisible());
    EXPECT_EQ(paths->parentWidget(), fWindow.get());
    EXPECT_EQ(paths->windowTitle(), "Review notes");
    EXPECT_FALSE(paths->GetDeleteButton()->isVisible());
    paths->SelectSingleItem(0);
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        TTreeNode* node = fWindow->GetFolderTree().GetSelectedNode();
        TNodeData* data = node ? fWindow->GetFolderTree().GetModel()->DataOf(node) : nullptr;
        return data && data->FileOrFolder && data->FileOrFolder->GetFullPath() == fDisk / "other/notes.txt";
    }));

    TDownloadReviewFile file;
    file.Path = fDisk / "other/notes.txt";
    file.AllocatedSize = 4096;
    QPointer<TdlgNameList> first =
        Apps().ShowFileDeletionReview({file}, {0}, 4096, "Downloads", fDisk / "other", "Downloads", "", "");
    QPointer<TdlgNameList> second =
        Apps().ShowFileDeletionReview({file}, {0}, 4096, "Downloads", fDisk / "other", "Downloads", "", "");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetReviewScanGeneration(), fWindow->GetSession().GetGeneration());
    EXPECT_EQ(first->GetRefreshFolderPath(), fDisk / "other");
    EXPECT_TRUE(Apps().ReviewCanDeleteFiles(first));
    EXPECT_TRUE(Apps().ReviewCanDeleteFiles(second));

    // A new scan replaces the one they were built from.
    fWindow->ScanFolder(fDisk.Path());
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return fWindow->GetCompletedScanCount() >= 2 && !fWindow->GetSession().HasScanTask(); }));
    for (const QPointer<TdlgNameList>& review : {first, second})
        EXPECT_TRUE(!review || !Apps().ReviewCanDeleteFiles(review));

    // Closed, a review window is freed.
    paths->close();
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return paths.isNull();
    }));
}

TEST_F(MainWindowInstalledAppsTest, TheLaunchersFollowTheRegisteredHandlers) {
    test::SetTestThemeMode(TThemeMode::tmLight);
    OpenScanned();
    auto* group = fWindow->findChild<QToolButton*>(QStringLiteral("btnGameLibraries"));
    ASSERT_NE(group, nullptr);
    Apps().UpdateGameLibraryButtonsNow();
    EXPECT_FALSE(Apps().IsGameLibrariesVisible());
    EXPECT_FALSE(Apps().GetSteamAction()->isVisible());
    EXPECT_FALSE(Apps().GetXboxAction()->isVisible());

    RegisterStubHandler({"steam"});
    Apps().UpdateGameLibraryButtonsNow();
    EXPECT_TRUE(Apps().IsGameLibrariesVisible());
    EXPECT_TRUE(Apps().GetSteamAction()->isVisible());
    EXPECT_FALSE(Apps().GetSteamAction()->icon().isNull());
    EXPECT_FALSE(Apps().GetEpicAction()->isVisible());
    EXPECT_EQ(Apps().GetSteamAction()->text(), "Steam Storage Settings");

    // Switching to "Tools" after a launcher was installed shows its entry.
    RegisterStubHandler({"steam", "com.epicgames.launcher"});
    auto* tools = fWindow->findChild<QWidget*>(QStringLiteral("ToolsTab"));
    ASSERT_NE(tools, nullptr);
    // "Help" stays the last tab.
    TCommandBar* bar = &fWindow->GetCommandBar();
    EXPECT_EQ(bar->tabText(bar->count() - 1), "Help");
    EXPECT_EQ(bar->indexOf(tools), bar->count() - 2);
    fWindow->GetCommandBar().setCurrentWidget(tools);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Apps().GetEpicAction()->isVisible(); }));
    EXPECT_FALSE(Apps().GetXboxAction()->isVisible());
    test::CheckScreenshot(*fWindow, TThemeMode::tmLight, "main-tools-tab");

    // The handler runs as its own process: wait for what it wrote.
    Apps().GetSteamAction()->trigger();
    EXPECT_TRUE(WaitUntilHandled("steam://open/settings/\n")) << Handled();
    Apps().GetEpicAction()->trigger();
    EXPECT_TRUE(WaitUntilHandled("steam://open/settings/\ncom.epicgames.launcher://\n")) << Handled();
    EXPECT_TRUE(fUser->Boxes().empty());
}

TEST_F(MainWindowInstalledAppsTest, ALauncherShowsTheIconFileItsDesktopEntryNames) {
    fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{}, TMainWindowServices{});
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const std::string iconFile = fHome / "steam.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(iconFile)));
    const std::string program = RegisterStubHandler({"steam"});
    fHome.WriteFile("data/applications/stub-steam.desktop",
                    "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + program +
                        " %u\nIcon=" + iconFile + "\n");
    Apps().UpdateGameLibraryButtonsNow();
    ASSERT_TRUE(Apps().GetSteamAction()->isVisible());
    // The cache reads the file on the pool and tells the window, which asks again.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Apps().GetSteamAction()->icon().isNull(); }));
    const QImage shown = Apps().GetSteamAction()->icon().pixmap(32, 32).toImage();
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::blue));
}

} // namespace
} // namespace bh
