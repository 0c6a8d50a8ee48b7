// The clean-up actions in the main window: the controller follows the
// session right after the tree's file commands, the rows' actions reach the
// window's own operations, every row action has its one handler, and what a
// deletion gives back lands in the lifetime savings of the registry.

#include "cleanup/lifetime_space_savings.h"
#include "cleanup/widgets/cleanup_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <gtest/gtest.h>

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
    cleanup.OverviewPaneAction(nullptr, entry);
    entry.Path = disk / "logs/";
    cleanup.OverviewPaneAction(nullptr, entry);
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

} // namespace
} // namespace bh
