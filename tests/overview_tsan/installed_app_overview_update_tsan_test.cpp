// The installed applications' measurement on its pool task while the UI
// thread rescans: the rescan cancels the measurement's lease from the UI
// thread while the worker asks its cancellation, and waits until the
// completion let the tree go before the tree is freed.

#include "overview/installed_app_overview_update.h"
#include "overview/overview_test_support.h"
#include "scan/indexed_root_folder.h"
#include "support/plain_ui_loop_test.h"

#include <chrono>
#include <thread>

namespace bh {
namespace {

class InstalledAppOverviewUpdateTsanTest : public test::PlainUiLoopTest {
protected:
    TScanSession fSession;
    TOverviewRefreshRequests fOverviewRefreshes;
    std::unique_ptr<test::MemoryTree> fTree;
    std::vector<TInstalledAppInfo> fApps;
    int fShown = 0;

    // 200 applications whose folders hold a fifth of the files.
    void Publish() {
        fTree = std::make_unique<test::MemoryTree>("/data");
        fApps.clear();
        for (int a = 0; a < 200; ++a) {
            const std::string folder = "Apps/App" + std::to_string(a);
            for (int f = 0; f < 10; ++f)
                fTree->File(folder + "/f" + std::to_string(f), 20 * test::kMiB);
            fApps.push_back({.Kind = iakSteam,
                             .ActionId = "steam:" + std::to_string(a),
                             .DisplayName = "App " + std::to_string(a),
                             .SizePaths = {fTree->PathOf(folder)}});
        }
        for (int f = 0; f < 8000; ++f)
            fTree->File("Data/d" + std::to_string(f % 50) + "/f" + std::to_string(f), 4096);
        // The test's tree owns the root; the session only shows it.
        fSession.GetState().PublishCurrentScan(std::unique_ptr<TIndexedRootFolder>(fTree->Root()));
    }
    // As a new scan does: what reads the tree is cancelled; the test's tree goes once its readers ended.
    void Rescan() {
        fSession.NotifyScanCancelling({.Generation = fSession.GetGeneration() + 1});
        fSession.CancelTreeReaders();
        ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.HasAnyTreeReaders(); }, 20000));
        fSession.AdvanceGeneration();
        (void)fSession.GetState().TakeCurrentScan().Root.release();
        fTree.reset();
    }
    TInstalledAppOverviewServices Services() {
        return {
            .Inputs = [this] { return TInstalledAppOverviewInputs{.Apps = fApps, .DiscoveryGeneration = 1}; },
            .Apply = [this](const TScanOverviewResult&) { ++fShown; }};
    }
};

TEST_F(InstalledAppOverviewUpdateTsanTest, ARescanWhileTheMeasurementRunsWaitsForIt) {
    for (int round = 0; round < 6; ++round) {
        Publish();
        TInstalledAppOverviewUpdate update(fSession, fOverviewRefreshes, Services());
        update.BeginInstalledAppOverviewUpdate();
        ASSERT_TRUE(update.IsRunning());
        EXPECT_TRUE(fSession.IsScanTreeBusy());
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
        Rescan();
        EXPECT_FALSE(fSession.HasActiveTreeReaders());
        EXPECT_FALSE(update.IsRunning());
    }
    EXPECT_EQ(fShown, 0);
}

TEST_F(InstalledAppOverviewUpdateTsanTest, AFinishedMeasurementIsShownAndThenReused) {
    Publish();
    TInstalledAppOverviewUpdate update(fSession, fOverviewRefreshes, Services());
    update.BeginInstalledAppOverviewUpdate();
    ASSERT_TRUE(fLoop->RunUntil([&] { return !update.IsRunning(); }, 20000));
    EXPECT_EQ(fShown, 1);
    EXPECT_FALSE(fSession.HasActiveTreeReaders());
    update.BeginInstalledAppOverviewUpdate();
    EXPECT_FALSE(update.IsRunning());
    EXPECT_EQ(fShown, 2);
    Rescan();
}

} // namespace
} // namespace bh
