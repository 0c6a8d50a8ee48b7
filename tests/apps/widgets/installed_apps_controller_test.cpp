// The controller's discovery and the measurement of its rows, with a session
// that shows a small scan, a shell without a window, a scripted discovery and
// a scripted measurement: a result is kept only while its discovery is the
// newest, a cancelled one never lands, a start while a cancelled one winds
// down waits for it, and the measurement reads the tree only under a lease.

#include "apps/widgets/installed_apps_controller.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "support/diagnostic_log_reading.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <QWidget>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace bh {
namespace {

TInstalledAppInfo App(const std::string& id) {
    TInstalledAppInfo app;
    app.ActionId = id;
    return app;
}

class InstalledAppsControllerTest : public testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    TScanSession fSession;
    test::FakeShell fShell;

    // A discovery of a held root runs until it is released; "/broken" fails.
    std::atomic<bool> fHoldDiscovery{false};
    std::atomic<bool> fDiscoveryIgnoresCancel{false};
    std::atomic<int> fDiscoveries{0};
    // A measurement runs until it is released or cancelled.
    std::atomic<bool> fHoldMeasurement{false};
    std::atomic<int> fMeasurements{0};
    // It reads the tree once more after it saw its cancellation, as a walk that is winding down does.
    std::atomic<bool> fTouchTreeWhenCancelled{false};
    std::atomic<bool> fMeasurementEnded{false};
    bool fRealMeasurement = false;
    // What LARGE INSTALLED APPS showed: the rows' captions, or "error: " and the text.
    std::vector<std::string> fShown;

    TOverviewRefreshRequests fOverviewRefreshes;
    std::unique_ptr<TInstalledAppsController> fController;
    TObserverRegistration fRegistration;

    void SetUp() override {
        fSession.GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/data"}));
        TInstalledAppsServices services;
        services.DiscoverApps = [this](const std::string& root, TNameComparison, bool& windowsVolume,
                                       const std::function<bool()>& isCancelled) {
            ++fDiscoveries;
            windowsVolume = false;
            while (fHoldDiscovery && (fDiscoveryIgnoresCancel || !isCancelled()))
                std::this_thread::yield();
            if (root == "/broken")
                throw EInvalidOperation("the registry hive is damaged");
            return std::vector<TInstalledAppInfo>{App("from " + root)};
        };
        fController =
            std::make_unique<TInstalledAppsController>(fSession, fShell, fOverviewRefreshes, services);
        fRegistration = fSession.AddObserver(*fController, "Discoveries");
    }
    void TearDown() override {
        fHoldDiscovery = false;
        fHoldMeasurement = false;
        fRegistration.Reset();
        fController.reset();
    }

    void AttachPane() {
        fController->SetOverviewSink(
            [this](const TScanOverviewResult& result) {
                if (!result.InstalledAppsError.empty()) {
                    fShown.push_back("error: " + result.InstalledAppsError);
                    return;
                }
                for (const TOverviewEntry& row : result.InstalledApps)
                    fShown.push_back(row.Caption);
            },
            fRealMeasurement
                ? std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)>()
                : [this](const TOverviewCalculationRequest& request) { return Measure(request); });
    }
    TScanOverviewResultPtr Measure(const TOverviewCalculationRequest& request) {
        ++fMeasurements;
        while (fHoldMeasurement && !request.IsCancelled())
            std::this_thread::yield();
        if (fTouchTreeWhenCancelled && request.IsCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(request.CurrentScan->GetFullPath(), "/data");
        }
        fMeasurementEnded = true;
        auto result = std::make_unique<TScanOverviewResult>();
        result->InstalledAppsError = request.InstalledAppsError;
        for (const TInstalledAppInfo& app : request.InstalledApps)
            result->InstalledApps.push_back({.Caption = app.ActionId});
        return result;
    }
    bool Settle() {
        return test::ProcessEventsUntil(
            [&] { return !fController->IsDiscovering() && !fController->GetOverviewUpdate().IsRunning(); });
    }
    std::string Log() const { return test::DiagnosticLogText(); }
};

TEST_F(InstalledAppsControllerTest, ASecondDriveWaitsForTheCancelledFirstAndItsLateResultNeverLands) {
    AttachPane();
    fHoldDiscovery = true;
    fDiscoveryIgnoresCancel = true;
    fController->BeginInstalledAppDiscovery("/first");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fDiscoveries == 1; }));
    // The first cannot stop at once: the second waits as the pending root, loading.
    fController->BeginInstalledAppDiscovery("/second");
    EXPECT_EQ(fController->GetPendingDiscoveryRoot(), "/second");
    EXPECT_EQ(fController->GetInstalledAppsDriveRoot(), "/second");
    EXPECT_TRUE(fController->IsDiscovering());
    test::ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(fDiscoveries, 1);

    fHoldDiscovery = false;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fDiscoveries, 2);
    ASSERT_EQ(fController->GetInstalledApps().size(), 1u);
    EXPECT_EQ(fController->GetInstalledApps()[0].ActionId, "from /second");
    EXPECT_EQ(fController->GetPendingDiscoveryRoot(), "");
    EXPECT_EQ(fShown, (std::vector<std::string>{"from /second"}));
}

TEST_F(InstalledAppsControllerTest, ACancelWithNothingPendingRestartsNothing) {
    fHoldDiscovery = true;
    fController->BeginInstalledAppDiscovery("/first");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fDiscoveries == 1; }));
    fController->CancelDiscovery();
    EXPECT_FALSE(fController->IsDiscovering());
    // The cancelled task ends on its own; its end finds nothing to start.
    test::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(fDiscoveries, 1);
    EXPECT_TRUE(fController->GetInstalledApps().empty());
    EXPECT_FALSE(fController->IsDiscovering());

    // A start after the cancelled task ended runs at once.
    fHoldDiscovery = false;
    fController->BeginInstalledAppDiscovery("/again");
    EXPECT_EQ(fController->GetPendingDiscoveryRoot(), "");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(fController->GetInstalledApps().size(), 1u);
    EXPECT_EQ(fController->GetInstalledApps()[0].ActionId, "from /again");
}

TEST_F(InstalledAppsControllerTest, AMeasurementIsReusedForItsDiscoveryAndMeasuredAgainAfterAFolderRefresh) {
    AttachPane();
    fController->BeginInstalledAppDiscovery("/data");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fMeasurements, 1);
    EXPECT_EQ(fShown, (std::vector<std::string>{"from /data"}));

    // A full overview refresh shows the kept rows.
    fController->BeginOverviewUpdateForFullRefresh();
    EXPECT_FALSE(fController->GetOverviewUpdate().IsRunning());
    EXPECT_EQ(fMeasurements, 1);
    EXPECT_EQ(fShown, (std::vector<std::string>{"from /data", "from /data"}));
    EXPECT_NE(Log().find("[InstalledApps] Reusing measured overview result for discovery generation " +
                         std::to_string(fController->GetDiscoveryGeneration()) + "."),
              std::string::npos);

    fSession.NotifyFoldersRefreshed();
    EXPECT_EQ(fController->GetOverviewUpdate().GetAppliedDiscoveryGeneration(), -1);
    fController->BeginOverviewUpdateForFullRefresh();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fMeasurements, 2);
    EXPECT_EQ(fShown.size(), 3u);
}

TEST_F(InstalledAppsControllerTest, AMeasurementAskedDuringAMeasurementRunsAfterTheStaleOneEnded) {
    AttachPane();
    fHoldMeasurement = true;
    fController->BeginInstalledAppDiscovery("/data");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fMeasurements == 1; }));
    fController->BeginInstalledAppOverviewUpdate();
    EXPECT_TRUE(fController->GetOverviewUpdate().IsPending());
    // The running one went stale; the next starts only from its completion.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fMeasurements == 2; }));
    EXPECT_TRUE(fShown.empty());
    EXPECT_FALSE(fController->GetOverviewUpdate().IsPending());
    fHoldMeasurement = false;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fShown, (std::vector<std::string>{"from /data"}));
}

TEST_F(InstalledAppsControllerTest, TheDiscoverysErrorReachesTheSection) {
    fRealMeasurement = true;
    AttachPane();
    fController->BeginInstalledAppDiscovery("/broken");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fController->GetInstalledAppsError(), "the registry hive is damaged");
    EXPECT_TRUE(fController->GetInstalledApps().empty());
    EXPECT_EQ(fShown, (std::vector<std::string>{"error: the registry hive is damaged"}));
    EXPECT_NE(Log().find("EInvalidOperation: the registry hive is damaged"), std::string::npos);
}

// The measurement holds a lease: a rescan and a folder refresh cancel it, and
// what they do to the tree waits until it let the tree go, so the tree is
// never freed under it.
TEST_F(InstalledAppsControllerTest, ARescanOrAFolderRefreshWaitsForTheMeasurement) {
    enum class TChange { Rescan, FolderRefresh };
    for (TChange change : {TChange::Rescan, TChange::FolderRefresh}) {
        SCOPED_TRACE(change == TChange::Rescan ? "rescan" : "folder refresh");
        if (!fSession.GetCurrentScan())
            fSession.GetState().PublishCurrentScan(
                std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/data"}));
        fShown.clear();
        fMeasurements = 0;
        fMeasurementEnded = false;
        fHoldMeasurement = true;
        fTouchTreeWhenCancelled = true;
        AttachPane();
        fController->BeginInstalledAppDiscovery("/data");
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fMeasurements == 1; }));
        EXPECT_TRUE(fSession.HasActiveTreeReaders());
        EXPECT_TRUE(fSession.IsScanTreeBusy());

        if (change == TChange::Rescan) {
            fSession.NotifyScanCancelling({.Generation = fSession.GetGeneration() + 1});
            fSession.CancelTreeReaders();
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSession.HasAnyTreeReaders(); }));
            fSession.AdvanceGeneration();
            EXPECT_TRUE(fMeasurementEnded);
            fSession.GetState().TakeCurrentScan();
        } else {
            // The stop asks and returns; the measurement's completion lets the tree go.
            fSession.StopTreeAnalyses();
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSession.HasActiveTreeReaders(); }));
            EXPECT_TRUE(fMeasurementEnded);
            fSession.NotifyFoldersRefreshed();
        }
        EXPECT_FALSE(fSession.HasActiveTreeReaders());
        EXPECT_FALSE(fController->GetOverviewUpdate().IsRunning());
        fHoldMeasurement = false;
        test::ProcessEventsUntil([] { return false; }, 50);
        EXPECT_TRUE(fShown.empty());
    }
}

TEST_F(InstalledAppsControllerTest, AMemberOfAGroupIsFoundWithTheGroupsFolders) {
    TInstalledAppInfo group = App("win32-group:Tools");
    group.Kind = iakWin32;
    group.PrimaryPath = "/mnt/c/Program Files/Tools";
    group.RefreshPaths = {group.PrimaryPath};
    group.Members = {{.ActionId = "win32:ToolA", .DisplayName = "Tool A", .UninstallCommand = "a.exe /u"}};
    fController->SetInstalledApps({App("steam:1"), group}, "/mnt/c", true);
    TInstalledAppInfo found;
    ASSERT_TRUE(fController->TryGetInstalledApp("WIN32:toola", found));
    EXPECT_EQ(found.DisplayName, "Tool A");
    EXPECT_EQ(found.UninstallCommand, "a.exe /u");
    EXPECT_EQ(found.RefreshPaths, group.RefreshPaths);
    EXPECT_TRUE(found.SharesInstallLocation);
    EXPECT_FALSE(fController->TryGetInstalledApp("win32:ToolB", found));
}

} // namespace
} // namespace bh
