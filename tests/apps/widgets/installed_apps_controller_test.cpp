// The controller's discovery with a session that shows no scan and a shell
// without a window: a result is kept only while its discovery is the newest,
// and a cancelled one never lands.

#include "apps/widgets/installed_apps_controller.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"

#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>

namespace bh {
namespace {

TInstalledAppInfo App(const std::string& id) {
    TInstalledAppInfo app;
    app.ActionId = id;
    return app;
}

TEST(InstalledAppsControllerTest, OnlyTheNewestDiscoveryIsKept) {
    TScanSession session;
    test::FakeShell shell;
    std::latch firstStarted(1);
    std::atomic<bool> releaseFirst{false};
    TInstalledAppsServices services;
    services.DiscoverApps = [&](const std::string& root, TNameComparison, bool& windowsVolume,
                                const std::function<bool()>& isCancelled) {
        windowsVolume = root == "/win";
        if (root == "/first") {
            firstStarted.count_down();
            while (!releaseFirst && !isCancelled())
                std::this_thread::yield();
        }
        return std::vector<TInstalledAppInfo>{App("from " + root)};
    };
    TInstalledAppsController controller(session, shell, services);
    controller.BeginInstalledAppDiscovery("/first");
    firstStarted.wait();
    // The second cancels the first and waits for it.
    controller.BeginInstalledAppDiscovery("/win");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !controller.IsDiscovering(); }));
    ASSERT_EQ(controller.GetInstalledApps().size(), 1u);
    EXPECT_EQ(controller.GetInstalledApps()[0].ActionId, "from /win");
    EXPECT_EQ(controller.GetInstalledAppsDriveRoot(), "/win");

    controller.BeginInstalledAppDiscovery("/other");
    controller.CancelDiscovery();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.GetInstalledAppsDriveRoot(), "/win");
}

TEST(InstalledAppsControllerTest, AMemberOfAGroupIsFoundWithTheGroupsFolders) {
    TScanSession session;
    test::FakeShell shell;
    TInstalledAppsController controller(session, shell);
    TInstalledAppInfo group = App("win32-group:Tools");
    group.Kind = iakWin32;
    group.PrimaryPath = "/mnt/c/Program Files/Tools";
    group.RefreshPaths = {group.PrimaryPath};
    group.Members = {{.ActionId = "win32:ToolA", .DisplayName = "Tool A", .UninstallCommand = "a.exe /u"}};
    controller.SetInstalledApps({App("steam:1"), group}, "/mnt/c", true);
    TInstalledAppInfo found;
    ASSERT_TRUE(controller.TryGetInstalledApp("WIN32:toola", found));
    EXPECT_EQ(found.DisplayName, "Tool A");
    EXPECT_EQ(found.UninstallCommand, "a.exe /u");
    EXPECT_EQ(found.RefreshPaths, group.RefreshPaths);
    EXPECT_TRUE(found.SharesInstallLocation);
    EXPECT_FALSE(controller.TryGetInstalledApp("win32:ToolB", found));
}

} // namespace
} // namespace bh
