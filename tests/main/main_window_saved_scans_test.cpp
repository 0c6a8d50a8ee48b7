// The saved-scan commands in the main window: the Compare-to drop-down,
// a save of the shown scan under the window's tree-reader lease, and a
// close asked for while the save runs.

#include "foundation/diagnostic_log.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/file_system.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

class MainWindowSavedScansTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    std::string fChosenFile;
    int fDialogs = 0;

    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    std::unique_ptr<TMainWindow> OpenScanned() {
        for (int i = 0; i < 20; ++i)
            fDisk.WriteFile("photos/sub/file" + std::to_string(i) + ".jpg", std::string(100 + i, 'x'));
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk / "photos"}, services);
        window->show();
        // The overview's search for possible duplicates reads the tree a while after the scan.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask() &&
                   !window->GetSession().HasActiveTreeReaders();
        }));
        TSavedScansServices saved;
        saved.OpenSaveScanDialog = [this](QWidget*, const TSaveScanDialogRequest& request,
                                          std::function<void(const std::optional<TSaveScanChoice>&)> closed) {
            ++fDialogs;
            fChosenFile = request.InitialFileName;
            closed(TSaveScanChoice{request.InitialName, request.InitialFileName});
        };
        window->GetFeatures().GetSavedScans().SetServices(saved);
        return window;
    }
};

TEST_F(MainWindowSavedScansTest, TheCompareToDropDownSavesTheShownScan) {
    auto window = OpenScanned();
    auto* button = window->findChild<QToolButton*>(QStringLiteral("btnViewCompare"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Compared to scan...");
    ASSERT_NE(button->menu(), nullptr);
    QAction* save = window->GetFeatures().GetSavedScans().GetSaveScanAction();
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(button->menu()->actions().contains(save));
    EXPECT_TRUE(save->isEnabled());

    save->trigger();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetFeatures().GetSavedScans().IsSaving(); }));
    EXPECT_EQ(fDialogs, 1);
    ASSERT_TRUE(fs::exists(fChosenFile));
    const TScanHeader header = TSavedScan::GetHeader(fChosenFile);
    EXPECT_EQ(header.RootFolder, fDisk / "photos");
    EXPECT_EQ(header.NumFiles, 20);
    EXPECT_EQ(header.DisplayName.rfind(fDisk / "photos - ", 0), 0u);
    EXPECT_EQ(LoadScanCatalogHeaders(GetSavedScansFolder()).size(), 1u);
    EXPECT_TRUE(fUser->Boxes().empty());
    // The lease went back: the tree may be read again.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasActiveTreeReaders(); }));
    EXPECT_TRUE(window->GetSession().CanStartTreeReader());
}

TEST_F(MainWindowSavedScansTest, ACloseAskedDuringTheSaveWaitsForItAndCancelsIt) {
    auto window = OpenScanned();
    // The writer waits for the tree's save lock until the close was asked for.
    std::unique_lock<std::mutex> held(window->GetSession().GetCurrentScan()->GetSaveCriticalSection());
    // The save starts and the command returns.
    window->GetFeatures().GetSavedScans().SaveScan();
    EXPECT_TRUE(window->GetFeatures().GetSavedScans().IsSaving());
    EXPECT_TRUE(window->GetSession().HasActiveTreeReaders());
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(IsMainWindowClosing());
    // A second save asked for meanwhile does nothing.
    window->GetFeatures().GetSavedScans().SaveScan();
    held.unlock();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetFeatures().GetSavedScans().IsSaving(); }));
    EXPECT_EQ(fDialogs, 1);
    EXPECT_FALSE(fs::exists(fChosenFile));
    // Nothing but the catalog the comparison's choices are read through.
    for (const auto& entry : fs::directory_iterator(GetSavedScansFolder()))
        if (entry.path().filename().string().rfind("scan-catalog.db", 0) != 0)
            ADD_FAILURE() << entry.path();
    EXPECT_TRUE(fUser->Boxes().empty());
    // Once the save let go of the tree, the window closes.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->isVisible(); }));
}

TEST_F(MainWindowSavedScansTest, ManageSavedScansWaitsWhileTheTreeIsRead) {
    auto window = OpenScanned();
    int windows = 0;
    TSavedScansServices saved;
    saved.ExecuteManageScans = [&](QWidget*, const std::string&, std::string&, bool&, bool&) {
        ++windows;
        return false;
    };
    window->GetFeatures().GetSavedScans().SetServices(saved);
    // The work that follows a scan (the comparison choices, the snapshot) may still run on a loaded machine.
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetFeatures().GetComparison().CanChangeComparison(); }));
    ITreeReaderLeasePtr lease = window->GetSession().TryAcquireTreeReaderLease(
        window->GetSession().GetCurrentScan(), window->GetSession().GetGeneration());
    ASSERT_NE(lease, nullptr);
    EXPECT_FALSE(window->GetFeatures().GetComparison().CanChangeComparison());
    window->GetFeatures().GetSavedScans().ManageSavedScans();
    EXPECT_EQ(windows, 0);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "Brenhavel is still processing scan results. Please try again in a moment.");
    lease->Complete();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetFeatures().GetComparison().CanChangeComparison(); }));
    window->GetFeatures().GetSavedScans().ManageSavedScans();
    EXPECT_EQ(windows, 1);
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(MainWindowSavedScansTest, TheCompareToDropDownLooksRightInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        auto window = OpenScanned();
        window->resize(1100, 600);
        test::CheckScreenshot(*window, mode, "main-compare-to");
        auto* button = window->findChild<QToolButton*>(QStringLiteral("btnViewCompare"));
        ASSERT_NE(button, nullptr);
        QMenu* menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return menu->isVisible(); }));
        QMenu* saved = window->findChild<QMenu*>(QStringLiteral("menuPreviouslySavedScans"));
        ASSERT_NE(saved, nullptr);
        // Nothing saved yet: nothing to manage.
        EXPECT_FALSE(window->GetFeatures().GetSavedScans().GetManageScansAction()->isEnabled());
        test::CheckScreenshot(*menu, mode, "main-compare-to-menu");
        menu->hide();
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
