// The overview in the main window: the real pane after a scan and after the
// pane's refresh, a rescan and a close while its calculation runs, and how
// the populated pane looks in both themes.

#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "main/widgets/view_filter_commands.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/closing_flag.h"
#include "support/diagnostic_log_reading.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/elided_label.h"

#include <QMenu>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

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
    // The scan, the overview it started and the overview's follow-up work
    // (the search for possible duplicates reads the tree after it) have ended.
    static bool Settled(TMainWindow& window, int completions) {
        const TScanSession& session = window.GetSession();
        return test::ProcessEventsUntil([&] {
            return window.GetCompletedScanCount() >= completions && !session.HasScanTask() &&
                   !Refresh(window).IsOverviewAnalysisBusy() && !Refresh(window).GetPending().IsPending() &&
                   !session.HasActiveTreeReaders() && !session.IsWorkRunning(TWorkHold::whOverview);
        });
    }
    static std::string Log() { return test::DiagnosticLogText(); }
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
    // As the rescan starts (its folder looked at off the UI thread) the first
    // calculation is cancelled: it ends on its own and its result is dropped.
    struct TStartWatch : IScanSessionObserver {
        TMainWindow& Window;
        int32_t Generation = -1;
        explicit TStartWatch(TMainWindow& window) : Window(window) {}
        void OnScanStarting(TScanStart&) override {
            Generation = Refresh(Window).GetOverviewAnalysisGeneration();
        }
    } watch(*window);
    const int32_t firstGeneration = Refresh(*window).GetOverviewAnalysisGeneration();
    {
        const TObserverRegistration registration = window->GetSession().AddObserver(watch, "test");
        ASSERT_TRUE(test::ScanFolderUntilStarted(*window, second));
    }
    EXPECT_GT(watch.Generation, firstGeneration);
    ASSERT_TRUE(Settled(*window, 2));
    EXPECT_EQ(Pane(*window).GetTitleLabel()->GetFullText().toStdString(), second + " overview");
    EXPECT_FALSE(window->GetSession().HasActiveTreeReaders());

    // A close during the calculation ends within a second: the search for
    // possible duplicates, a reader of the tree, is cancelled and the close
    // goes on once it gave the tree back; the cancelled calculation ends on its own.
    window->ScanFolder(first);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCompletedScanCount() >= 3; }));
    const auto start = std::chrono::steady_clock::now();
    window->close();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return IsMainWindowClosing(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(window->GetSession().HasActiveTreeReaders());
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !Refresh(*window).IsOverviewAnalysisBusy(); }));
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

// At the default window size, with a long root and the view filtered: the
// pane's title keeps " overview" and shortens the path, its usage line says
// that it shows the filtered tree. Screenshots in both themes.
TEST_F(MainWindowOverviewTest, AFilteredScanAtTheDefaultSizeSaysSoInBothThemes) {
    const std::string folder = MakeTree("scratch/tools/a-long-project-folder-name/tree", 4, 3);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        window->show();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
        window->GetScanMenu().GetMenu()->hide();
        window->ScanFolder(folder);
        ASSERT_TRUE(Settled(*window, 1));
        window->GetFeatures().GetViewFilters().ChooseCutOff(fkModifiedSince, coMonth, 0);
        ASSERT_TRUE(Settled(*window, 2));
        TScanOverviewPane& pane = Pane(*window);
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return pane.GetUsageLabel()->text().endsWith(
                QStringLiteral("\nFiltered: Modified in past 30 days"));
        })) << pane.GetUsageLabel()->text().toStdString();
        const QString title = pane.GetTitleLabel()->text();
        EXPECT_TRUE(title.endsWith(QStringLiteral("/tree overview"))) << title.toStdString();
        EXPECT_EQ(pane.GetTitleLabel()->toolTip().toStdString(), folder + " overview");
        test::CheckScreenshot(*window, mode, "main-window-overview-filtered");
        // A wider window gives the pane a third of what it gains beyond the
        // default width (the screen may grant less than was asked).
        const int narrow = window->GetOverviewHost().GetHostPanel()->width();
        const int before = window->width();
        window->resize(before + 600, window->height());
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->width() > std::max(before, 1100); }));
        const int gain = (window->width() - std::max(before, 1100)) / 3;
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return window->GetOverviewHost().GetHostPanel()->width() >= narrow + gain - 2;
        })) << narrow
            << " " << gain << " " << window->GetOverviewHost().GetHostPanel()->width();
        test::CheckScreenshot(*window, mode, "main-window-overview-filtered-wide");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

// The pane says what a direct read reads from the moment the scan starts:
// the window tells it the way of reading before it tells of the start.
TEST_F(MainWindowOverviewTest, TheStartOfADirectReadSaysWhatItReads) {
    const std::string folder = MakeTree("stick", 1, 1);
    const std::pair<const char*, const char*> cases[] = {
        {"NTFS", "Reading the NTFS master file table..."},
        {"FAT32", "Reading the FAT32 file allocation table..."},
        {"exFAT", "Reading the exFAT file allocation table..."},
    };
    for (const auto& [fileSystem, notice] : cases) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.IsElevated = [] { return true; };
        // The folder plays a volume's mount point; its reader fails and the scan enumerates.
        services.DescribeScanTarget = [folder, fileSystem = fileSystem](const std::string& path) {
            TScanTarget target = MakeScanTarget(path);
            if (target.RootPath == folder) {
                target.MountPoint = folder;
                target.DriveType = DRIVE_REMOVABLE;
                target.FileSystemName = fileSystem;
            }
            return target;
        };
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
        window->GetScanMenu().GetMenu()->hide();
        ASSERT_TRUE(test::ScanFolderUntilStarted(*window, folder));
        EXPECT_EQ(Pane(*window).GetUsageLabel()->text().toStdString(), notice) << fileSystem;
        ASSERT_TRUE(Settled(*window, 1)) << fileSystem;
    }
}

} // namespace
} // namespace bh
