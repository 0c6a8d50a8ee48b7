// A command that used to wait for a reader of the tree (a ZIP, a file
// search) while a FUSE mount that does not answer holds it: the
// command returns while the mount still holds the reader, nothing it queued
// runs inside, and once the mount answers the reader ends on the tree its
// lease kept, freeing nothing early, and the new scan shows.

#include "main/support/held_mount_window_test.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/ui_thread_holds.h"
#include "main/support/window_test_home.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/tree_file_commands.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace bh {
namespace {

using test::TFuseWaits;

class MainWindowHeldReadersTest : public test::HeldMountWindowTest {
protected:
    test::FuseTestServer& Mount() { return fMounts.at("held"); }
    // The window goes, then its mount.
    void Close() {
        CloseWindow();
        fMounts.clear();
    }

    // A new window scans the disk, then the folder "zipme/held" gets its mount.
    bool OpenAndMount() {
        Close();
        fDisk.WriteFile("zipme/a.txt", "a");
        fDisk.WriteFile("zipme/held/h.txt", std::string(4000, 'x'));
        fWindow = test::OpenScannedWindow(fDisk.Path());
        fMounts.try_emplace("held", fDisk / "zipme/held", test::WindowThreadMountOptions({{"h.txt", 4000}}));
        return Mount().Mounted();
    }
    void Select(const std::string& path) {
        auto free = [&] { return test::IsWindowSettled(*fWindow) && fWindow->GetSession().CanModifyTree(); };
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return free() && fWindow->RevealPathInTree(path); }))
            << path;
    }
};

TEST_F(MainWindowHeldReadersTest, ACommandThatUsedToWaitForAHeldReaderGoesOnAtOnce) {
    auto zip = [&] {
        Select(fDisk / "zipme");
        Mount().Hold(TFuseWaits::fwEveryRequest);
        fWindow->GetFeatures().GetFileCommands().ZipSelected();
    };
    auto search = [&] {
        Select(fDisk / "zipme/held");
        Mount().Hold(TFuseWaits::fwEveryRequest);
        fWindow->GetFeatures().GetFindFiles().RunFileSearch("*.txt", "needle", nullptr, fDisk / "zipme/held");
    };
    // A scan of a folder off the mount, so that only the reader waits on it.
    auto newScan = [&] { EXPECT_TRUE(test::ScanFolderUntilStarted(*fWindow, fDisk / "other")); };
    auto windowsEnd = [&] { fWindow.reset(); };
    const struct {
        const char* Road;
        // Starts the reader, which the mount then holds.
        std::function<void()> Start;
        // The command that used to wait for it.
        std::function<void()> Command;
    } roads[] = {
        {"a ZIP, then a new scan", zip, newScan},
        {"a ZIP, then the window's end", zip, windowsEnd},
        {"a search of the files' contents, then the window's end", search, windowsEnd},
    };
    fDisk.WriteFile("other/o.txt", "o");
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        if (!OpenAndMount())
            GTEST_SKIP() << "no FUSE mount here";
        const int scans = fWindow->GetCompletedScanCount();
        road.Start();
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return Mount().GetWaiting() > 0 && fWindow->GetSession().HasAnyTreeReaders(); }));
        const test::TUiThreadHolds holds;
        road.Command();
        // The reader still waits on the mount: the command did not wait for
        // it, nor did the UI thread hold itself meanwhile, and the new tree
        // takes every command at once.
        EXPECT_GT(Mount().GetWaiting(), 0);
        if (fWindow) {
            TScanSession& session = fWindow->GetSession();
            EXPECT_TRUE(test::ProcessEventsUntil([&] {
                return fWindow->GetCompletedScanCount() > scans && session.CanStartScan() &&
                       session.CanRescan() && session.CanRefreshFolders() &&
                       session.CanStartOverviewRefresh();
            }));
            EXPECT_GT(Mount().GetWaiting(), 0);
        }
        const int ticks = holds.Ticks();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return holds.Ticks() > ticks; }));
        EXPECT_LT(holds.LongestMs(), 500);
        // The mount answers: the reader ends on the tree its lease held, and
        // the new scan shows; without the window, nothing it reached is there.
        Mount().Hold(TFuseWaits::fwNothing);
        if (!fWindow) {
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return Mount().GetWaiting() == 0; }));
            continue;
        }
        EXPECT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
            return fWindow->GetCompletedScanCount() > scans && !fWindow->GetSession().HasAnyTreeReaders();
        }}));
    }
}

} // namespace
} // namespace bh
