// The Windows clean-up handlers in the main window, on the emulated
// installation: the discovery after a scan of the Windows drive, its
// checkpoint in the overview before the slow handlers end, nothing for
// another drive or without an installation, and a row's action running the
// operation through the dispatcher while the window refuses to close.

#include "cleanup/widgets/cleanup_controller.h"
#include "cleanup/widgets/windows_cleanup_feature.h"
#include "cleanup/widgets/windows_cleanup_progress_form.h"
#include "foundation/file_operation.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/file_system.h"
#include "platform/volume_caches.h"
#include "scan/file_filters.h"
#include "support/diagnostic_log_reading.h"
#include "support/emulated_windows.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"

#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr int kWaitMs = 30'000;

class MainWindowWindowsCleanupTest : public ::testing::Test {
protected:
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    std::vector<std::string> fErrors;
    std::unique_ptr<TMainWindow> fWindow;

    void TearDown() override {
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    // The window with the scan of Folder, its overview settled.
    void Open(const std::string& folder) {
        TMainWindowServices services;
        services.ShowError = [this](QWidget*, const std::string& caption, const std::string& text) {
            fErrors.push_back(caption + "|" + text);
        };
        services.ShowInformation = [](QWidget*, const std::string&) {};
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, services);
        fWindow->show();
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return fWindow->GetCompletedScanCount() >= 1 && OverviewSettled(); }, kWaitMs));
    }
    bool OverviewSettled() const {
        const TOverviewRefreshController& overview = fWindow->GetOverviewHost().GetRefresh();
        return !fWindow->GetSession().HasScanTask() && !overview.IsOverviewAnalysisBusy() &&
               !overview.GetPending().IsPending();
    }
    // The discovery and the overview it refreshed have ended.
    bool DiscoverySettled() {
        return test::ProcessEventsUntil([&] { return !Feature().IsDiscovering() && OverviewSettled(); },
                                        kWaitMs);
    }
    // What the window's scan completion tells the features after a fixed drive's root.
    void CompleteDriveScan() {
        TScanCompletion completion;
        completion.RunFollowUpWork = true;
        completion.DiscoversDrive = true;
        fWindow->GetSession().NotifyScanCompleted(completion);
    }
    TWindowsCleanupFeature& Feature() const { return fWindow->GetFeatures().GetWindowsCleanup(); }

    // The rows of SPACE YOU CAN RECLAIM.
    std::vector<TOverviewEntry> CleanupRows() const {
        auto* pane = dynamic_cast<TScanOverviewPane*>(fWindow->GetOverviewHost().GetPane());
        return pane ? pane->GetSections().Cleanup->GetSourceEntries() : std::vector<TOverviewEntry>{};
    }
    bool HasRow(const std::string& caption) const {
        const std::vector<TOverviewEntry> rows = CleanupRows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const TOverviewEntry& row) { return row.Caption == caption; });
    }
    static std::vector<std::string> Keys(const std::vector<TWindowsCleanupInfo>& items) {
        std::vector<std::string> keys;
        for (const TWindowsCleanupInfo& item : items)
            keys.push_back(item.RegistryKeyName);
        return keys;
    }
    static size_t MeasuringsOf(const std::string& classId) {
        size_t count = 0;
        for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
            count += call.ClassId == classId && call.Call == "GetSpaceUsed";
        return count;
    }
    static std::string Log() { return test::DiagnosticLogText(); }
};

// A completed scan of the Windows drive's root starts the discovery before
// the overview, which shows it checking; the known handlers reach the pane
// while the slow other one still measures; the whole list ends it.
TEST_F(MainWindowWindowsCleanupTest, TheKnownHandlersReachTheOverviewBeforeTheSlowOnesEnd) {
    test::EmulatedWindows windows;
    windows.Register("Example Cache", 100'000);
    windows.ClassOf("Example Cache").ScanSteps = 150;
    windows.ClassOf("Example Cache").ScanStepMs = 100;
    windows.Register("Update Cleanup", 200'000);
    windows.Register("Recycle Bin", 500'000);
    windows.Register("Thumbnail Cache", 300'000);
    windows.Save();
    Open(windows.Drive());
    EXPECT_FALSE(Feature().IsDiscovering()) << "the scan of a folder is no drive's root";

    CompleteDriveScan();
    EXPECT_TRUE(Feature().IsDiscovering());
    EXPECT_EQ(Feature().GetDriveRoot(), windows.DriveRoot());

    ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasRow("Thumbnail cache"); }, kWaitMs));
    EXPECT_TRUE(Feature().IsDiscovering()) << "the checkpoint came before the slow handler ended";
    EXPECT_TRUE(HasRow("Windows Update cleanup"));
    EXPECT_TRUE(HasRow("Checking additional Windows cleanup categories"));
    EXPECT_FALSE(HasRow("Additional Windows cleanup"));
    EXPECT_NE(Log().find("[ScanOverview] Publishing the recognized Windows cleanup checkpoint."),
              std::string::npos);

    ASSERT_TRUE(DiscoverySettled());
    EXPECT_EQ(Keys(Feature().GetItems()),
              (std::vector<std::string>{"Thumbnail Cache", "Update Cleanup", "Example Cache"}));
    EXPECT_EQ(Feature().GetError(), "");
    EXPECT_FALSE(Feature().HasDiscoveryTask());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasRow("Additional Windows cleanup"); }, kWaitMs));
    EXPECT_FALSE(HasRow("Checking additional Windows cleanup categories"));
    EXPECT_TRUE(HasRow("Thumbnail cache"));
    EXPECT_NE(Log().find("[WindowsCleanupDiscovery] Discovered 3 Windows cleanup categories for " +
                         windows.DriveRoot() + "."),
              std::string::npos);
    EXPECT_NE(Log().find("[WindowsCleanupDiscovery] Category=\"Thumbnail cache\"; Key=\"Thumbnail Cache\"; "
                         "Amount=300000; Recognized=True; HasSettings=False; InitializationFlags=0x00000000"),
              std::string::npos);

    // A start while the cancelled discovery still winds down runs nothing and
    // says so: the slow handler hangs in its measuring until it is let go.
    const std::string hold = windows.Folder().WriteFile("hold-measuring", "");
    // Let go whatever happens: the window's end waits for the measuring.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> letGo(
        &hold, [](const std::string* path) { std::filesystem::remove(*path); });
    windows.ClassOf("Example Cache").ScanHoldFile = hold;
    windows.Save();
    const size_t measurings = MeasuringsOf(windows.ClassOf("Example Cache").ClassId);
    Feature().StartDiscovery(windows.Drive());
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return MeasuringsOf(windows.ClassOf("Example Cache").ClassId) > measurings; }, kWaitMs));
    Feature().CancelDiscovery();
    Feature().StartDiscovery(windows.Drive());
    EXPECT_FALSE(Feature().IsDiscovering());
    EXPECT_EQ(Feature().GetError(), "Windows cleanup discovery from the previous scan is still stopping.");
    EXPECT_EQ(Feature().GetDriveRoot(), windows.DriveRoot());

    // A new scan drops what was found.
    fWindow->ScanFolder(windows.Drive());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fWindow->GetCompletedScanCount() >= 2; }, kWaitMs));
    EXPECT_TRUE(Feature().GetItems().empty());
    EXPECT_EQ(Feature().GetDriveRoot(), "");
}

// Another drive than the Windows one, a view filter in force, and a Linux
// system without the emulated installation (its registrations alone) start
// nothing and show no error.
TEST_F(MainWindowWindowsCleanupTest, NoDiscoveryStartsOffTheWindowsDriveUnderAFilterOrWithoutAnInstallation) {
    using Installation = test::EmulatedWindows::Installation;
    enum class Scanned { WindowsDrive, OtherDrive };
    const struct {
        const char* Name;
        Installation Installed;
        Scanned Folder;
        bool ViewFilter;
    } cases[] = {{"another drive", Installation::Yes, Scanned::OtherDrive, false},
                 {"a view filter", Installation::Yes, Scanned::WindowsDrive, true},
                 {"no installation", Installation::No, Scanned::WindowsDrive, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::EmulatedWindows windows(c.Installed);
        windows.Register("Thumbnail Cache", 300'000);
        windows.Save();
        const std::string scanned =
            c.Folder == Scanned::OtherDrive ? windows.Folder().MakeFolder("D") : windows.Drive();
        Open(scanned);
        if (c.ViewFilter)
            fWindow->GetSession().SetViewFilter({.FileFilter = std::make_shared<TFileNameFilter>("*.txt")});
        CompleteDriveScan();
        Feature().StartDiscovery(scanned);
        EXPECT_FALSE(Feature().IsDiscovering());
        EXPECT_FALSE(Feature().HasDiscoveryTask());
        EXPECT_EQ(Feature().GetDriveRoot(), "");
        EXPECT_EQ(Feature().GetError(), "");
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return OverviewSettled(); }, kWaitMs));
        EXPECT_FALSE(HasRow("Windows cleanup categories unavailable"));
        EXPECT_FALSE(HasRow("Checking additional Windows cleanup categories"));
        EXPECT_FALSE(HasRow("Thumbnail cache"));
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }
}

// The handler's row goes through the dispatcher: the question, the purge,
// the folders of the handler re-read and the overview without the row. The
// window refuses to close meanwhile.
TEST_F(MainWindowWindowsCleanupTest, AHandlerRowRunsTheOperationAndTheWindowStaysOpenMeanwhile) {
    test::EmulatedWindows windows;
    windows.Register("Thumbnail Cache", 300'000).PurgeSteps = 3;
    windows.Register("Update Cleanup", 200'000);
    windows.Save();
    windows.Folder().WriteFile("C/Users/ann/AppData/Local/Microsoft/Windows/Explorer/thumbcache_256.db",
                               std::string(4096, 't'));
    Open(windows.Drive());
    Feature().StartDiscovery(windows.Drive());
    ASSERT_TRUE(DiscoverySettled());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasRow("Thumbnail cache"); }, kWaitMs));
    const std::vector<TOverviewEntry> rows = CleanupRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const TOverviewEntry& entry) {
        return entry.Caption == "Thumbnail cache";
    });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->Action, oaCleanWindowsHandler);

    ResetVolumeCacheEmulation();
    fUser->Answer({idYes});
    fWindow->GetFeatures().GetCleanup().OverviewPaneAction(nullptr, *row);
    ASSERT_TRUE(Feature().GetOperation().IsPending());
    EXPECT_TRUE(IsFileOperationActive());
    EXPECT_FALSE(fWindow->close());
    EXPECT_EQ(fErrors, std::vector<std::string>{"Cleanup in progress|A cleanup or file operation is still in "
                                                "progress. Wait for it to finish before closing Brenhavel."});
    EXPECT_TRUE(fWindow->isVisible());

    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Feature().GetOperation().IsPending(); }, kWaitMs));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Thumbnail cache");
    EXPECT_EQ(
        fUser->Boxes()[0].Text.rfind("Ask Windows to remove approximately 293.0 KB of thumbnail cache?", 0),
        0u);
    std::vector<uint64_t> purged;
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        if (call.Call == "Purge")
            purged.push_back(call.Value);
    EXPECT_EQ(purged, std::vector<uint64_t>{300'000});
    EXPECT_EQ(Keys(Feature().GetItems()), std::vector<std::string>{"Update Cleanup"});
    EXPECT_EQ(fWindow->findChildren<TWindowsCleanupProgressForm*>().size(), 1);

    // The handler's folders are read again, then the overview shows the list as it is now.
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !HasRow("Thumbnail cache") && OverviewSettled(); }, kWaitMs));
    EXPECT_TRUE(HasRow("Windows Update cleanup"));
    EXPECT_FALSE(IsFileOperationActive());
    // The close goes on: at once, or once what the refresh's end started ended (each part waits one
    // moment at most).
    fWindow->close();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->isVisible(); }));
}

} // namespace
} // namespace bh
