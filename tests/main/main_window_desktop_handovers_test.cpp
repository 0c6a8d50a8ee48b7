// No click on the main window waits on another program or on a file system
// that may hang. The desktop's programs are stand-ins that answer only once
// the UI thread's own poll let them go, so a click that waited for one would
// never see its answer; and where the desktop fails, the box still comes.
// The usage line reads the space of a mount whose statfs hangs until the UI
// thread lets it go.

#include "apps/widgets/installed_apps_controller.h"
#include "cleanup/widgets/cleanup_controller.h"
#include "cleanup/widgets/handovers.h"
#include "foundation/size_format.h"
#include "main/support/settled_window.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "platform/desktop_shell.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/diagnostic_log_reading.h"
#include "support/fuse_test_server.h"
#include "support/held_tools.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_store.h"
#include "ui/review_prompt.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/result_list_view.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <optional>

namespace bh {
namespace {

class MainWindowDesktopHandoversTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    const std::string fHome = fDisk.MakeFolder("home");
    test::HeldTools fTools{fDisk / "tools"};
    // A list builds each entry in place and does not move it afterwards.
    std::list<test::ScopedEnv> fEnvironment;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // A mount the window reads goes after the window.
    std::optional<test::FuseTestServer> fMount;
    std::unique_ptr<TMainWindow> fWindow;
    // Let go from the UI thread at every look, besides the stand-ins.
    std::function<void()> fEachPoll;

    MainWindowDesktopHandoversTest() {
        fDisk.MakeFolder("home/.local/share");
        fEnvironment.emplace_back("HOME", fHome);
        fEnvironment.emplace_back("XDG_CONFIG_HOME", fHome + "/.config");
        fEnvironment.emplace_back("XDG_DATA_HOME", fHome + "/.local/share");
        fEnvironment.emplace_back("XDG_CACHE_HOME", fHome + "/.cache");
        // Points at a folder that is not created here, so applications installed on the machine
        // add nothing to the lookups.
        fEnvironment.emplace_back("XDG_DATA_DIRS", fDisk / "no-system-data");
        fEnvironment.emplace_back("TMPDIR", fDisk.MakeFolder("tmp"));
        for (const char* name : {"PKEXEC_UID", "SUDO_UID", "npm_config_prefix", "NPM_CONFIG_PREFIX"})
            fEnvironment.emplace_back(name, std::nullopt);
        fEnvironment.emplace_back("PATH", fTools.Folder() + ":" +
                                              (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        // The desktop names a handler for every link, which cannot open any,
        // and no file manager answers on the bus.
        fTools.Add("xdg-mime", "brenhavel-test-handler.desktop\n", 0);
        fTools.Add("xdg-open", "", 1);
        fTools.Add("dbus-send", "", 1);
        // Gives the desktop entry's Exec line a program that can be found on PATH. No expected
        // list contains a run of it, because links are handed to xdg-open, which fails.
        fTools.Add("test-handler", "", 0);
        fDisk.WriteFile("home/.local/share/applications/brenhavel-test-handler.desktop",
                        "[Desktop Entry]\nExec=test-handler %u\n");
    }
    void TearDown() override {
        // What a click handed over has answered before the window goes.
        EXPECT_TRUE(Until([&] { return fTools.AllAnswered(); }));
        // The window is destroyed here, not with the fixture's members, so that the events it
        // leaves posted can still be delivered while the environment and the disk exist.
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    bool Until(const std::function<bool()>& condition) {
        return test::ProcessEventsUntil([&] {
            fTools.ReleaseStarted();
            if (fEachPoll)
                fEachPoll();
            return condition();
        });
    }

    // The two services are replaced by empty functions, so the boxes the tests compare are the
    // ones recorded by fUser. Returns once the window, started without arguments, reports its
    // command line as handled.
    void Open() {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        fWindow->resize(1200, 800);
        fWindow->show();
        ASSERT_TRUE(Until([&] { return fWindow->GetCommandLineHandled(); }));
        // An open popup menu would take the mouse and key events meant for the window.
        fWindow->GetScanMenu().GetMenu()->hide();
    }
    void Scan(const std::string& folder) {
        // Read before the scan starts, so that the wait below needs a newly completed one: with 1
        // scan done before, it waits for at least 2.
        const int32_t scans = fWindow->GetCompletedScanCount();
        fWindow->ScanFolder(folder);
        ASSERT_TRUE(Until([&] {
            return fWindow->GetCompletedScanCount() > scans && test::IsWindowSettled(*fWindow) &&
                   fTools.AllAnswered();
        }));
    }
    TMainWindowFeatures& Features() const { return fWindow->GetFeatures(); }
    // The overview host's pane must exist and be a TScanOverviewPane, so call this only after
    // Open.
    TScanOverviewPane& Pane() const {
        return *dynamic_cast<TScanOverviewPane*>(fWindow->GetOverviewHost().GetPane());
    }
    // Compares the whole text, so a mnemonic "&" or a changed wording finds nothing and gives
    // null. With several matches the first one found is returned.
    QAction* ActionNamed(const QString& text) const {
        for (QAction* action : fWindow->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // What the desktop is asked.
    static std::string Query(const std::string& scheme) {
        return "xdg-mime query default x-scheme-handler/" + scheme;
    }
    static std::string Open(const std::string& target) { return "xdg-open " + target; }
    static std::string ShowItem(const std::string& path) {
        // Must match the program's arguments exactly, joined by single spaces. The path travels as
        // a file URI, and the closing "string:" is the empty startup id that ShowItems takes as
        // its second argument.
        return "dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.FileManager1 "
               "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems array:string:" +
               FileUriOf(path) + " string:";
    }
    // The file manager is asked to show the item, then its folder is opened.
    static std::vector<std::string> ShownInFileManager(const std::string& path) {
        return {ShowItem(path), Open(ExtractFileDir(path))};
    }
    // The file manager is asked for the item's properties, then as above.
    static std::vector<std::string> PropertiesShown(const std::string& path) {
        // Gives three lines in all. Their order here does not matter, since the test sorts them
        // before comparing.
        std::vector<std::string> asked = ShownInFileManager(path);
        asked.push_back("dbus-send --session --print-reply --reply-timeout=2000 "
                        "--dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 "
                        "org.freedesktop.FileManager1.ShowItemProperties array:string:" +
                        FileUriOf(path) + " string:");
        return asked;
    }

    // The review hint is due once the software centre is known: earlier hints
    // were seen, scans ran and the user did enough.
    static void SeedReviewHintDue() {
        // Called before Open() so that the window starts with these values. The States string
        // marks four other hints as used or dismissed, which leaves the review hint as the one to
        // show.
        TRegistryKey key;
        ASSERT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("States", "find-duplicates=used;save-compare=used;schedule-scans=dismissed;"
                                          "search-files=dismissed"),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("NumScansRan", 3), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("NumScansSaved", 2), ERROR_SUCCESS);
    }

    static TInstalledAppInfo Game(const std::string& folder) {
        TInstalledAppInfo app;
        app.Kind = iakSteam;
        // Must stay equal to ActionData in GameRow, since that id is what ties a row to this
        // application. The two commands below reappear word for word in the expected xdg-open
        // lines.
        app.ActionId = "steam:42";
        app.DisplayName = "Game 42";
        app.PrimaryPath = folder;
        app.SizePaths = {folder};
        app.RefreshPaths = {folder};
        app.UninstallCommand = "steam://uninstall/42";
        app.ManageCommand = "steam://nav/games/details/42";
        return app;
    }
    static TOverviewEntry GameRow(const std::string& folder, TOverviewAction action) {
        return {.Kind = oekInstalledApp,
                .Path = folder,
                .Caption = "Game 42",
                .Amount = 4096,
                .BarValue = 4096,
                .Action = action,
                .ActionData = "steam:42"};
    }
};

// Walks one window through a table of clicks, each with the exact commands the desktop should be
// asked and the box that should follow. The roads share the window, the selection in its tree and
// the recorded boxes, so their order matters to what later ones find.
TEST_F(MainWindowDesktopHandoversTest, NoClickWaitsOnTheDesktopAndAFailureStillShowsItsBox) {
    SeedReviewHintDue();
    // The 4096 bytes are the size that GameRow gives as Amount and BarValue.
    const std::string game = fDisk.WriteFile("home/games/Game42/game.pak", std::string(4096, 'g'));
    const std::string backups = fDisk.MakeFolder("home/backups");
    const std::string notes = fDisk.WriteFile("home/notes.txt", "notes");
    const std::string gameFolder = ExtractFileDir(game);
    // Scans ran before: the software centre is asked once, at the start, and
    // the rate link follows its answer.
    Open();
    ASSERT_TRUE(Until([&] { return Features().GetHints().IsRateLinkOffered(); }));
    // Exact equality: one query and nothing else may have run by the time the rate link is
    // offered.
    EXPECT_EQ(fTools.CommandLines(), std::vector<std::string>{Query("appstream")});
    // Known now, the review hint comes after the scan.
    Scan(fHome);
    TFeatureHintPanel* hint = Features().GetHints().GetFeatureHintPanel();
    ASSERT_TRUE(Until([&] { return !hint->isHidden(); }));
    ASSERT_EQ(Features().GetHints().GetCurrentFeatureHint(), fhLeaveReview);
    // Set by hand after the scan, so that the rows for "steam:42" have an application to find
    // whatever is installed on the machine.
    Features().GetInstalledApps().SetInstalledApps({Game(gameFolder)}, fHome, false);
    auto* rateLink = Pane().findChild<QLabel*>(QStringLiteral("OverviewRateLink"));
    ASSERT_TRUE(rateLink && rateLink->isVisible());
    QToolButton* viewLog = nullptr;
    for (QToolButton* button : fWindow->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("View Log"))
            viewLog = button;
    ASSERT_NE(viewLog, nullptr);
    const std::string log = test::WrittenDiagnosticLogPath();
    ASSERT_TRUE(FileExists(log));
    const std::string trashFiles = fHome + "/.local/share/Trash/files";

    // Written as caption, colon and text, the form in which lastBox joins a recorded box.
    const std::string softwareCentre = "Software centre unavailable: The review page in the software centre "
                                       "could not be opened.";
    // The Click functions capture the locals above by reference and run only in the loop below, so
    // building the table clicks nothing.
    const struct {
        const char* Road;
        std::function<void()> Click;
        // What the desktop was asked, sorted.
        std::vector<std::string> Asked;
        // The box that says what failed; "" none.
        std::string Box;
    } roads[] = {
        {"the overview's rate link",
         [&] { QTest::mouseClick(rateLink, Qt::LeftButton); },
         {Open(StoreReviewUri())},
         softwareCentre},
        {"the review hint's button",
         [&] { hint->GetActionButton()->click(); },
         {Open(StoreReviewUri())},
         softwareCentre},
        // The log's application fails: the file manager is asked, then the log's folder opened.
        {"View Log", [&] { viewLog->click(); }, {ShowItem(log), Open(log), Open(ExtractFileDir(log))}, ""},
        // The Trash's link fails: its folder is opened.
        {"Open Trash in File Manager",
         [&] { ActionNamed(QStringLiteral("Open Trash in File Manager"))->trigger(); },
         {Open(trashFiles), Open("trash:///"), Query("trash")},
         ""},
        {"a row handed to its application",
         [&] {
             // The link is tried first and fails, so the folder itself is shown: backups in the
             // file manager, then its parent home through xdg-open.
             Features().GetCleanup().OverviewPaneAction(nullptr,
                                                        {.Path = backups, .Action = oaManageAppleBackups});
         },
         {ShowItem(backups), Open(ExtractFileDir(backups)), Open("itms:"), Query("itms")},
         ""},
        {"a Windows Storage launcher",
         [&] { Features().GetHandovers().GetStorageSenseAction()->trigger(); },
         {Open("ms-settings:storagepolicies")},
         "Storage Sense: Storage Sense could not be opened."},
        {"an application's management page",
         [&] {
             Features().GetInstalledApps().OpenInstalledAppSettings(
                 GameRow(gameFolder, oaManageInstalledApp));
         },
         {ShowItem(gameFolder), Open(ExtractFileDir(gameFolder)), Open("steam://nav/games/details/42"),
          Query("steam")},
         ""},
        {"a game library launcher",
         [&] { Features().GetInstalledApps().GetSteamAction()->trigger(); },
         {Open("steam://open/settings/")},
         "Steam Storage Settings: Steam Storage Settings could not be opened."},
        {"a Steam uninstall",
         [&] {
             // The answer must be queued before the click, because the uninstall asks for
             // confirmation at once. After the Yes, xdg-open fails and a second box reports it.
             fUser->Answer({idYes});
             Features().GetInstalledApps().UninstallInstalledApp(GameRow(gameFolder, oaUninstallApp));
         },
         {Open("steam://uninstall/42")},
         "Could not uninstall application: The application manager could not be opened."},
        {"the tree's Show in File Manager", [&] { Features().GetFileCommands().OpenPathInExplorer(notes); },
         ShownInFileManager(notes), ""},
        {"the tree's Properties",
         [&] {
             // Selects the file that Alt+Return acts on. A failed ASSERT leaves only this lambda,
             // and the loop's own check then still runs.
             ASSERT_TRUE(fWindow->RevealPathInTree(notes));
             QKeyEvent altEnter(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
             fWindow->GetFolderTree().KeyDown(&altEnter);
         },
         PropertiesShown(notes), ""},
        {"a list's Properties",
         [&] {
             // The previous road left notes.txt selected, so the tree goes back to the home folder
             // that contains it.
             ASSERT_TRUE(fWindow->RevealPathInTree(fHome));
             Features().GetFindFiles().btnLargestFilesClick();
             TfrmVirtualFileList* list = nullptr;
             // The list window need not exist when the click returns, so the wait looks for it
             // anew at each poll and also lets the readers of the tree finish.
             ASSERT_TRUE(Until([&] {
                 const QList<TfrmVirtualFileList*> lists =
                     fWindow->findChildren<TfrmVirtualFileList*>(Qt::FindDirectChildrenOnly);
                 list = lists.empty() ? nullptr : lists.front();
                 return list && !fWindow->GetSession().HasActiveTreeReaders();
             }));
             TFileListModel* model = list->GetModel();
             // Needed before the search, which is bounded by rowCount(): a row not yet filled in
             // would be missed.
             model->FinishFilling();
             // Finds the row by its full path, so the test does not depend on how the list is
             // sorted.
             for (int row = 0; row < model->rowCount(); ++row)
                 if (model->GetRows()->FullPath(model->RowIdOf(model->index(row, 0))) == notes)
                     list->GetTreeView()->SelectOnly(model->index(row, 0));
             QTest::keyClick(list->GetTreeView(), Qt::Key_Return, Qt::AltModifier);
         },
         PropertiesShown(notes), ""},
    };
    // Sees only the newest box. The first two roads expect the same text, so the second would also
    // match the first one's box; the total of six at the end shows that each added its own: five
    // failures and one confirmation.
    auto lastBox = [&] {
        const std::vector<TMessageBoxRequest> boxes = fUser->Boxes();
        return boxes.empty() ? std::string() : boxes.back().Caption + ": " + boxes.back().Text;
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        // Clears the record before the click, so that the comparison covers this road's commands
        // alone.
        fTools.ForgetRuns();
        std::vector<std::string> asked = road.Asked;
        // Programs may start in varying order, so the comparison is by content, in sorted order.
        std::sort(asked.begin(), asked.end());
        road.Click();
        EXPECT_TRUE(Until([&] {
            // The whole list must match, so a missing, repeated or additional command keeps the
            // condition false and the road fails with the tools' state and the last box.
            return fTools.CommandLines() == asked && fTools.AllAnswered() &&
                   (road.Box.empty() || lastBox() == road.Box);
        })) << fTools.Describe()
            << lastBox();
    }
    // The Steam uninstall asked first, and no road showed a box of its own.
    EXPECT_EQ(fUser->Boxes().size(), 6u);
    // The application manager could not be opened, so no uninstall may be left under watch.
    EXPECT_TRUE(Features().GetInstalledApps().GetSteamUninstallMonitor().IsEmpty());
}

// Gets a first reading from a mount that answers freely, then changes the free space and holds
// statfs, so that the new figure can only come from a held call that was released by the UI
// thread's poll.
TEST_F(MainWindowDesktopHandoversTest, TheUsageLineReadsTheSpaceOfAHangingMountOffTheUIThread) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    // Converts GiB to the blocks that SetSpace takes; with blocks of 4096 bytes it would be
    // 262144.
    constexpr uint64_t kBlocksPerGiB = kGiB / test::FuseTestServer::kBlockSize;
    const std::string remote = fDisk.MakeFolder("remote");
    test::FuseTestServer& mount = fMount.emplace(remote);
    if (!mount.Mounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    // Total first, then free: 4 GiB with 2 GiB free, so the label should come to say 2 GiB free.
    mount.SetSpace(4 * kBlocksPerGiB, 2 * kBlocksPerGiB);
    auto usage = [&] { return Pane().GetUsageLabel()->text().toStdString(); };
    Open();
    Scan(remote);
    ASSERT_TRUE(Until([&] { return usage().find(FormatByteSize(2 * kGiB) + " free") != std::string::npos; }))
        << usage();

    // The mount hangs now: its space answers only once the UI thread let it go.
    mount.SetSpace(4 * kBlocksPerGiB, kBlocksPerGiB);
    // Held only after the first reading is shown. No events are processed between this and setting
    // fEachPoll, so the release is in place before the next poll.
    mount.Hold(test::TFuseWaits::fwStatfs);
    fEachPoll = [&] { mount.Release(); };
    // click() does nothing on a disabled button, so the refresh has to be available first.
    ASSERT_TRUE(Until([&] { return Pane().GetRefreshButton()->isEnabled(); }));
    Pane().GetRefreshButton()->click();
    ASSERT_TRUE(Until([&] { return usage().find(FormatByteSize(kGiB) + " free") != std::string::npos; }))
        << usage();
    // Follows from the new figures: 4 GiB in total less 1 GiB free leaves 3 GiB used.
    EXPECT_NE(usage().find(FormatByteSize(3 * kGiB) + " used"), std::string::npos) << usage();
    // At least one, as the space may be read more than once. Together with the zero below it shows
    // that the answer came through a release and not because a held call gave up.
    EXPECT_GE(mount.GetReleased(), 1);
    EXPECT_EQ(mount.GetGivenUp(), 0);
    // TearDown polls through Until again, when this test's locals, which the function refers to,
    // are gone.
    fEachPoll = {};
}

} // namespace
} // namespace bh
