/*
 * Opens a main window for a test and prepares the services it runs with: those that would show a
 * message do nothing, and one folder can be described as a removable drive.
 */
#include "main/support/opened_window.h"

#include "main/support/settled_window.h"
#include "platform/volume_info.h"

#include <gtest/gtest.h>
#include <vector>

namespace bh::test {

TMainWindowServices QuietWindowServices() {
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    services.WatchMountTable = [](std::function<void()>) { return nullptr; };
    return services;
}

std::function<TScanTarget(const std::string& path)> DescribingAsFat32Stick(const std::string& folder) {
    return [folder](const std::string& path) {
        TScanTarget target = MakeScanTarget(path);
        // Compared with the root path MakeScanTarget worked out, not with the path passed in; a
        // target with another root keeps its real description.
        if (target.RootPath == folder) {
            target.MountPoint = folder;
            target.DriveType = DRIVE_REMOVABLE;
            target.FileSystemName = "FAT32";
        }
        return target;
    };
}

std::unique_ptr<TMainWindow> OpenScannedWindow(const std::string& folder,
                                               const TMainWindowServices& services) {
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, services);
    window->resize(1200, 800);
    window->show();
    // The count keeps a window that is idle before its first scan from passing as settled. A
    // timeout is recorded as a failure, yet the window is still returned.
    EXPECT_TRUE(
        WaitUntilSettled(*window, {.Condition = [&] { return window->GetCompletedScanCount() >= 1; }}));
    return window;
}

} // namespace bh::test
