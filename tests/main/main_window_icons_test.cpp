// The installed applications' icon cache the main window owns: requests
// answered to the window, and the end of the program with a stuck request.

#include "apps/widgets/installed_apps_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "platform/sync_event.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace bh {
namespace {

class MainWindowIconsTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};

    // A window whose icon requests wait for `release` and give a grey square.
    std::unique_ptr<TMainWindow> Open(TManualResetEvent& release, uint32_t shutdownWaitMs) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.InstalledAppIcons = {.Resolve =
                                          [&release](const TInstalledAppIconSource&, int32_t size,
                                                     const TIconResolveContext&,
                                                     TInstalledAppIconDataKind& kind, std::string& data) {
                                              release.WaitFor();
                                              kind = aiidPixels;
                                              data.assign(size_t(size) * size_t(size) * 4, char(0x80));
                                              return true;
                                          },
                                      .ShutdownWaitMs = shutdownWaitMs};
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, std::move(services));
        return window;
    }
    const TInstalledAppIconSource fSource = CreateFileIconSource("/opt/game/game.exe", 0, "Game");
};

TEST_F(MainWindowIconsTest, AFinishedRequestIsAnsweredToTheWindow) {
    TManualResetEvent release(true);
    auto window = Open(release, 10000);
    TInstalledAppIconCache& icons = window->GetFeatures().GetInstalledApps().GetIconCache();
    EXPECT_EQ(
        icons.TryGetInstalledAppIcon(fSource, 16, window->GetFeatures().GetInstalledApps().GetIconReceiver()),
        nullptr);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return icons.GetWorkerCount() == 0; }));
    QCoreApplication::sendPostedEvents();
    const QImage* icon =
        icons.TryGetInstalledAppIcon(fSource, 16, window->GetFeatures().GetInstalledApps().GetIconReceiver());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 16);
    window.reset();
}

TEST_F(MainWindowIconsTest, AStuckRequestEndsTheProgramWhenTheWindowGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto closeWithStuckRequest = [this] {
        TManualResetEvent release(false);
        auto window = Open(release, 100);
        window->GetFeatures().GetInstalledApps().GetIconCache().TryGetInstalledAppIcon(
            fSource, 16, window->GetFeatures().GetInstalledApps().GetIconReceiver());
        window.reset();
        std::_Exit(0);
    };
    // ERROR_TIMEOUT, 1460, as far as an 8-bit exit status carries it.
    EXPECT_EXIT(closeWithStuckRequest(), ::testing::ExitedWithCode(kIconShutdownExitCode & 0xFF), "");
}

} // namespace
} // namespace bh
