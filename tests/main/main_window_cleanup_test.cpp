// The clean-up actions in the main window: the controller follows the
// session right after the tree's file commands, the rows' actions reach the
// window's own operations, every row action has its one handler, what a
// deletion gives back lands in the lifetime savings of the registry, and a
// tool's row refreshes as registered, also when the tool took its folder.

#include "apps/action_data_text.h"
#include "cleanup/lifetime_space_savings.h"
#include "cleanup/widgets/cleanup_controller.h"
#include "foundation/size_format.h"
#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "platform/acting_user.h"
#include "session/scan_path_lookup.h"
#include "support/elevated_child.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(MainWindowCleanup, TheRowsActionsAndTheSavingsReachTheWindowsOwn) {
    test::TempFolder home;
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::TempFolder disk;
    const std::string file = disk.WriteFile("logs/old.log", std::string(8192, 'l'));
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    std::atomic<int64_t> freeSpace{1'000'000};
    std::vector<std::string> opened, shown;
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    services.ReadFreeSpace = [&](const std::string&) -> std::optional<int64_t> { return freeSpace.load(); };
    services.OpenFile = [&](const std::string& path) { opened.push_back(path); };
    services.ShowInFileManager = [&](const std::string& path) { shown.push_back(path); };
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{disk.Path()}, services);
    window->show();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));

    const std::vector<std::string> names = window->GetSession().GetObserverNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "FileCommands");
    EXPECT_EQ(names[1], "Cleanup");

    TCleanupController& cleanup = window->GetFeatures().GetCleanup();
    TOverviewEntry entry;
    entry.Action = oaOpenInWindowsExplorer;
    entry.Path = file;
    // Each acts once its entry was looked at on disk.
    cleanup.OverviewPaneAction(nullptr, entry);
    ASSERT_TRUE(test::WaitUntilSettled(*window));
    entry.Path = disk / "logs/";
    cleanup.OverviewPaneAction(nullptr, entry);
    ASSERT_TRUE(test::WaitUntilSettled(*window));
    EXPECT_EQ(shown, std::vector<std::string>{file});
    EXPECT_EQ(opened, std::vector<std::string>{disk / "logs"});
    entry.Action = oaCopyFullPath;
    cleanup.OverviewPaneAction(nullptr, entry);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), disk / "logs/");

    // A deletion's credit goes to the registry, at most what the volume gained.
    const TSpaceSavingsTally& tally = window->GetSession().GetSpaceSavings();
    const auto before = tally.CaptureVolumes(std::vector<std::string>{file});
    ASSERT_FALSE(before.empty());
    freeSpace = 1'000'000 + 5000;
    tally.Record({CreateSpaceSavingsCandidate(file, 8192)}, before);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !tally.IsRecording(); }));
    EXPECT_EQ(GetLifetimeSpaceSavings(), 5000);

    window.reset();
    QCoreApplication::sendPostedEvents();
}

TEST(MainWindowCleanup, EveryRowActionHasItsHandler) {
    test::TempFolder home;
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, TMainWindowServices{});
    const TOverviewActionDispatcher& actions = window->GetFeatures().GetCleanup().GetActions();
    for (int value = 1; value < kOverviewActionCount; ++value) {
        const TOverviewActionHandler* handler = actions.Find(static_cast<TOverviewAction>(value));
        ASSERT_NE(handler, nullptr) << value;
        EXPECT_EQ(handler->Action, value);
    }
    window.reset();
    QCoreApplication::sendPostedEvents();
}

// A stand-in go that reports the home's module cache and, as go clean
// -modcache does, removes the cache folder itself.
constexpr const char* kStandInGo = "#!/bin/sh\n"
                                   "if [ \"$1\" = env ]; then\n"
                                   "  for name in \"$@\"; do case \"$name\" in\n"
                                   "    GOMODCACHE) echo \"$HOME/go/pkg/mod\";;\n"
                                   "    GOCACHE) echo \"$HOME/.cache/go-build\";;\n"
                                   "  esac; done\n"
                                   "elif [ \"$1 $2\" = \"clean -modcache\" ]; then\n"
                                   "  rm -rf \"$HOME/go/pkg/mod\"\n"
                                   "fi\n";

void WriteModuleCache(test::TempFolder& disk, const std::string& relativeHome) {
    disk.WriteFile(relativeHome + "/go/pkg/mod/cache/download/example.com/m/@v/list", "v1.0.0\n");
    disk.WriteFile(relativeHome + "/go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.zip",
                   std::string(20000, 'z'));
    disk.WriteFile(relativeHome + "/go/pkg/mod/example.com/m@v1.0.0/go.mod", "module example.com/m\n");
    disk.WriteFile(relativeHome + "/go/pkg/sumdb/sum.golang.org/latest", "go.sum database tree\n");
}

// The module cache's row in the window, cleaned by the Go tool found as the program finds it.
void CleanTheModuleCacheInTheWindow(const std::string& home) {
    const std::string modules = home + "/go/pkg/mod";
    int64_t files = 0;
    int64_t folders = 1; // the cache folder itself
    for (const auto& entry : std::filesystem::recursive_directory_iterator(modules))
        ++(entry.is_directory() ? folders : files);
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{home}, services);
    window->show();
    TScanSession& session = window->GetSession();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !session.HasScanTask(); }));
    ASSERT_NE(FindScanFolderByPath(session.GetCurrentScan(), modules), nullptr);

    TOverviewEntry row;
    row.Kind = oekCleanup;
    row.Caption = "Go module cache";
    row.Path = modules;
    row.Amount = 64 * 1024;
    row.Action = oaCleanGoModuleCache;
    row.ActionData = StringArrayToText({modules});
    user->Answer({idYes});
    window->GetFeatures().GetCleanup().OverviewPaneAction(nullptr, row);
    // The summary comes, then the refresh: its task has ended when no scan task is left.
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return user->Boxes().size() >= 2 && window->isEnabled() && !session.HasScanTask(); }));
    QCoreApplication::processEvents();

    EXPECT_FALSE(std::filesystem::exists(modules));
    const std::vector<TMessageBoxRequest> boxes = user->Boxes();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().Text;
    EXPECT_EQ(boxes[0].Caption, "Go module cache cleanup?");
    EXPECT_EQ(boxes[1].Text.rfind("Go module cache cleanup completed.\r\n\r\nRemoved " +
                                      FormatCountOf(files, "file", "files") + " and " +
                                      FormatCountOf(folders, "folder", "folders") + " (",
                                  0),
              0u)
        << boxes[1].Text;
    // The tree reads the parent again (a refresh may wait for the analyses to let
    // go of the tree): the folder that went is gone from it too.
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !session.HasScanTask() && FindScanFolderByPath(session.GetCurrentScan(), modules) == nullptr &&
               FindScanFolderByPath(session.GetCurrentScan(), home + "/go/pkg/sumdb") != nullptr;
    }));
    window.reset();
    QCoreApplication::sendPostedEvents();
}

// go clean -modcache removes the module cache folder itself: the summary
// counts it among what went, and the refresh that follows reads its parent,
// so that no warning comes and no folder of it stays in the tree.
TEST(MainWindowCleanup, AToolThatRemovesItsCacheFolderLeavesNoTraceInTheTree) {
    if (test::IsElevatedChild()) {
        CleanTheModuleCacheInTheWindow(GetActingUser().Home);
        return;
    }
    test::TempFolder settings;
    test::ScopedEnv config{"XDG_CONFIG_HOME", settings / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", settings / "data"};
    test::TempFolder disk;
    const std::string home = disk.MakeFolder("home");
    WriteModuleCache(disk, "home");
    if (::geteuid() != 0) {
        const std::string bin = disk.MakeFolder("bin");
        test::SetMode(disk.WriteFile("bin/go", kStandInGo), 0755);
        test::ScopedEnv homeVariable{"HOME", home};
        test::ScopedEnv path{"PATH", bin + ":/usr/bin:/bin"};
        CleanTheModuleCacheInTheWindow(home);
        return;
    }
    // As root the tools run only for the user who elevated: the test runs as such a run,
    // with the stand-in go, root's as in /usr/local/bin, on that user's path.
    test::GiveTreeToFixtureUser(disk.Path());
    test::TempFolder tools;
    const std::string bin = tools.MakeFolder("bin");
    test::SetMode(bin, 0755);
    test::SetMode(tools.WriteFile("bin/go", kStandInGo), 0755);
    const test::ElevatedChildResult child =
        test::RunThisTestElevated({.Home = home, .Binds = {{bin, "/usr/local/bin"}}});
    if (!child.Ran)
        GTEST_SKIP() << "mount namespaces are not permitted here";
    EXPECT_EQ(child.ExitCode, 0) << child.Output;
}

} // namespace
} // namespace bh
