// The hand-overs in the main window: the rows' actions reach them, the
// component-store clean-up follows the session's housekeeping, and on a
// desktop without handlers no Windows Storage launcher shows.

#include "cleanup/widgets/cleanup_controller.h"
#include "cleanup/widgets/handovers.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MainWindowHandovers, TheRowsActionsReachTheHandoversAndNoWindowsLauncherShows) {
    test::TempFolder home;
    // The three XDG variables point into the temporary home before the window is built, so the
    // desktop's own settings and installed handlers stay out of the test. Nothing is written to
    // "system", so no handler is found there.
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", home / "system"};
    test::TempFolder disk;
    disk.WriteFile("backups/device/Manifest.db", "m");
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    std::vector<std::string> shown;
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    // Records the path instead of starting a file manager. The list is captured by reference and
    // declared before the window, so it outlives it.
    services.ShowInFileManager = [&](const std::string& path) { shown.push_back(path); };
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{disk.Path()}, services);
    window->show();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));

    // Checks the registration with the session by its observer name; no clean-up is run here.
    const std::vector<std::string> names = window->GetSession().GetObserverNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ComponentCleanup"), names.end());

    THandovers& handovers = window->GetFeatures().GetHandovers();
    // Brings the buttons up to date at once, so the checks below need no event loop.
    handovers.UpdateWindowsStorageButtonsNow();
    auto* button = window->findChild<QToolButton*>(QStringLiteral("btnWindowsStorage"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(handovers.IsWindowsStorageVisible());
    EXPECT_FALSE(button->isVisible());

    TCleanupController& cleanup = window->GetFeatures().GetCleanup();
    // The file written above makes "backups" a real folder, and this same path is the one expected
    // in the file manager.
    cleanup.OverviewPaneAction(nullptr, {.Path = disk / "backups", .Action = oaManageAppleBackups});
    // No handler of the link: its folder, once the desktop answered.
    EXPECT_TRUE(
        test::ProcessEventsUntil([&] { return shown == std::vector<std::string>{disk / "backups"}; }));
    // Neither action carries a path. Their boxes are read right after the calls, without
    // processing events, and in call order.
    cleanup.OverviewPaneAction(nullptr, {.Action = oaManageRestorePoints});
    cleanup.OverviewPaneAction(nullptr, {.Action = oaReviewPrintQueue});
    const std::vector<TMessageBoxRequest> boxes = user->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, "System restore and snapshot storage");
    EXPECT_EQ(boxes[1].Caption, "Print queue");

    // The window goes first, then the events still posted are delivered while the services'
    // captures and the folders exist.
    window.reset();
    QCoreApplication::sendPostedEvents();
}

} // namespace
} // namespace bh
