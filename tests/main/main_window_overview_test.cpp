// The overview in the main window: the real pane after a scan and after the
// pane's refresh, a rescan and a close while its calculation runs, and how
// the populated pane looks in both themes.

#include "foundation/diagnostic_log.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/elided_label.h"

#include <QMenu>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace bh {
namespace {

class MainWindowOverviewTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;

    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    std::string MakeTree(const std::string& name, int folders, int filesEach) {
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < filesEach; ++i)
                fDisk.WriteFile(name + "/sub" + std::to_string(f) + "/file" + std::to_string(i) + ".txt",
                                std::string(100 * (f + 1), 'x'));
        fDisk.WriteFile(name + "/big.iso", std::string(3'000'000, 'i'));
        return fDisk / name;
    }
    std::unique_ptr<TMainWindow> Open() {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        window->resize(1200, 800);
        window->show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
        window->GetScanMenu().GetMenu()->hide();
        return window;
    }
    static TScanOverviewPane& Pane(TMainWindow& window) {
        return *dynamic_cast<TScanOverviewPane*>(window.GetOverviewHost().GetPane());
    }
    static TOverviewRefreshController& Refresh(TMainWindow& window) {
        return window.GetOverviewHost().GetRefresh();
    }
    // The scan and the overview it started have ended.
    static bool Settled(TMainWindow& window, int completions) {
        return test::ProcessEventsUntil([&] {
            return window.GetCompletedScanCount() >= completions && !window.GetSession().HasScanTask() &&
                   !Refresh(window).IsOverviewAnalysisBusy() && !Refresh(window).GetPending().IsPending();
        });
    }
    static std::string Log() { return ReadFileBytes(GetDiagnosticLogPath()).value_or(""); }
};

TEST_F(MainWindowOverviewTest, AScanShowsItsOverviewAndThePanesRefreshEndsWithItsWork) {
    const std::string folder = MakeTree("data", 6, 4);
    auto window = Open();
    window->ScanFolder(folder);
    ASSERT_TRUE(Settled(*window, 1));
    TScanOverviewPane& pane = Pane(*window);
    EXPECT_EQ(pane.GetTitleLabel()->GetFullText().toStdString(), folder + " overview");
    EXPECT_FALSE(pane.GetSections().Concentrations->IsStatusLoading());
    EXPECT_FALSE(pane.GetSections().LargeFiles->IsStatusLoading());
    EXPECT_NE(Log().find("[ScanOverview] Overview completion callback finished in"), std::string::npos);
    EXPECT_TRUE(pane.GetRefreshButton()->isEnabled());

    // The pane's refresh: the indicator shows until the work it started ended.
    pane.GetRefreshButton()->click();
    EXPECT_TRUE(window->GetOverviewHost().IsManualOverviewRefreshActive());
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !window->GetOverviewHost().IsManualOverviewRefreshActive(); }));
    EXPECT_FALSE(Refresh(*window).IsOverviewAnalysisBusy());
    EXPECT_FALSE(pane.GetRefreshStatusLabel()->isVisible());
}

TEST_F(MainWindowOverviewTest, ARescanAndACloseDuringTheCalculationDropItAndLetItGo) {
    const std::string first = MakeTree("first", 40, 30);
    const std::string second = MakeTree("second", 3, 2);
    auto window = Open();
    window->ScanFolder(first);
    // The first scan's overview starts as the scan completes; the rescan comes at once.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCompletedScanCount() >= 1; }));
    window->ScanFolder(second);
    EXPECT_FALSE(Refresh(*window).IsOverviewAnalysisBusy());
    ASSERT_TRUE(Settled(*window, 2));
    EXPECT_EQ(Pane(*window).GetTitleLabel()->GetFullText().toStdString(), second + " overview");
    EXPECT_FALSE(window->GetSession().HasActiveTreeReaders());

    // A close during the calculation ends within a second and leaves nothing
    // running: the search for possible duplicates, a reader of the tree, is
    // cancelled and the close goes on once it gave the tree back.
    window->ScanFolder(first);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCompletedScanCount() >= 3; }));
    const auto start = std::chrono::steady_clock::now();
    window->close();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return IsMainWindowClosing(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(window->GetSession().HasActiveTreeReaders());
    EXPECT_FALSE(Refresh(*window).IsOverviewAnalysisBusy());
    window.reset();
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(MainWindowOverviewTest, ThePopulatedPaneLooksRightInBothThemes) {
    const std::string folder = MakeTree("shown", 8, 3);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        auto window = Open();
        window->ScanFolder(folder);
        ASSERT_TRUE(Settled(*window, 1));
        test::CheckScreenshot(*window, mode, "main-window-overview");
        test::CheckScreenshot(Pane(*window), mode, "main-overview-pane");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
