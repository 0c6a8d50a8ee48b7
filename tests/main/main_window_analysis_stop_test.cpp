// A new scan, a folder refresh and the close stop the overview's work that
// reads the tree (its calculation, the search for possible duplicates)
// without waiting for it on the UI thread: each command asks it to stop and
// returns while the work is still held, no queued call runs inside it, and
// what the command started goes on from the work's end. The test holds the
// work behind a gate it opens only after the command; under
// AddressSanitizer a read of a freed tree fails the test.

#include "apps/duplicate_candidates.h"
#include "foundation/options.h"
#include "main/support/settled_window.h"
#include "main/support/ui_thread_holds.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "overview/overview_calculation.h"
#include "overview/overview_refresh_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/folder_refresh.h"
#include "session/folder_refresher.h"
#include "session/scan_path_lookup.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/work_gate.h"

#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace bh {
namespace {

using test::TGateState;
using TGate = test::TWorkGate;

// Queued from another thread, as work queues: on the UI thread Queue runs it at once.
void QueueFromWorker(std::function<void()> call) {
    std::thread([&call] { GetUiThread()->Queue(std::move(call)); }).join();
}

// Whether a call queued as a scan is asked for ran before the scan starts:
// only a wait inside the start runs it.
class TQueuedCallInsideStart : public IScanSessionObserver {
public:
    bool Queued = false;
    bool RanInside = false;
    bool Started = false;

    void OnScanRequested(const TScanStart&) override {
        Queued = true;
        fRan = std::make_shared<bool>(false);
        QueueFromWorker([ran = fRan] { *ran = true; });
    }
    void OnScanStarting(TScanStart&) override {
        Started = true;
        RanInside = fRan && *fRan;
    }

private:
    std::shared_ptr<bool> fRan;
};

enum class THeld { hdCalculation, hdDuplicateSearch };
enum class TRoad { rdNewScan, rdFolderRefresh, rdClose };

struct TRoadCase {
    THeld Held;
    TRoad Road;
    const char* Name;
};

class MainWindowAnalysisStopTest : public ::testing::TestWithParam<TRoadCase> {
protected:
    test::TempFolder fDisk;
    std::list<test::ScopedEnv> fEnvironment;
    std::shared_ptr<TGate> fGate = std::make_shared<TGate>(TGateState::gsClosed);
    std::unique_ptr<TMainWindow> fWindow;
    TQueuedCallInsideStart fStart;
    std::optional<TObserverRegistration> fObserving;
    // The clock of the pace at which the overview follows the tree: the test moves it.
    std::shared_ptr<uint64_t> fNow = std::make_shared<uint64_t>(uint64_t{1} << 32);

    MainWindowAnalysisStopTest() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            fEnvironment.emplace_back(name, fDisk.MakeFolder(std::string("home/") + name));
        fDisk.WriteFile("a/x.txt", "x");
        fDisk.WriteFile("a/sub/y.txt", "yy");
        fDisk.WriteFile("other/z.txt", "zzz");
    }
    void TearDown() override {
        fGate->Open();
        if (fWindow) {
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return !Busy(); }));
        }
        fObserving.reset();
        fWindow.reset();
        GetOptions().RecentFiles().clear();
    }

    std::string Path(const std::string& name) const { return fDisk / name; }
    TScanSession& Session() { return fWindow->GetSession(); }
    TOverviewRefreshController& Overview() { return fWindow->GetOverviewHost().GetRefresh(); }
    bool Busy() {
        return Overview().IsOverviewAnalysisBusy() || Overview().HasLetGoCalculations() ||
               Overview().GetAutomaticDuplicates().IsRunning();
    }

    void Open(THeld held) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{}, std::move(services));
        Overview().SetClock([now = fNow] { return *now; });
        fWindow->resize(1000, 600);
        fWindow->show();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fWindow->GetCommandLineHandled(); }));
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("a")));
        ASSERT_TRUE(test::WaitUntilSettled(
            *fWindow, {.Condition = [&] { return fWindow->GetCompletedScanCount() >= 1; }}));
        // From now on the held work waits at the gate, as on a file system that does not answer.
        TOverviewRefreshServices amended = Overview().GetServices();
        if (held == THeld::hdCalculation)
            // Only the calculations of this tree: the next tree's own go on.
            amended.Calculate = [gate = fGate, held = Session().GetCurrentScan()](
                                    const TOverviewCalculationRequest& request) {
                if (request.CurrentScan == held)
                    gate->Pass();
                return CalculateOverview(request);
            };
        else
            amended.CalculateDuplicates = [gate = fGate](TIndexedRootFolder* scan, int32_t maxGroups,
                                                         const TAutomaticDuplicateCancellationCheck& check) {
                gate->Pass();
                return CalculateAutomaticDuplicateCandidates(scan, maxGroups, check);
            };
        Overview().SetServices(std::move(amended));
        fObserving.emplace(Session().AddObserver(fStart, "test"));
    }
    // A timer queued now fires: the window takes its events.
    static bool Responsive() {
        bool fired = false;
        QObject context;
        QTimer::singleShot(0, &context, [&fired] { fired = true; });
        return test::ProcessEventsUntil([&fired] { return fired; });
    }
};

TEST_P(MainWindowAnalysisStopTest, TheCommandGoesOnWhileTheStoppedWorkIsHeldAndFollowsItsEnd) {
    const TRoadCase road = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(road.Held));
    const int32_t completions = fWindow->GetCompletedScanCount();
    const int32_t calculations = Overview().GetFullCalculationCount();
    Overview().RefreshOverviewPane(
        {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Preserve});
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fGate->GetEntered() == 1; }));
    ASSERT_TRUE(Busy());

    auto ranInside = std::make_shared<bool>(false);
    QueueFromWorker([ranInside] { *ranInside = true; });
    const test::TUiThreadHolds holds;
    switch (road.Road) {
    case TRoad::rdNewScan:
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("other")));
        ASSERT_TRUE(fStart.Started);
        EXPECT_FALSE(fStart.RanInside);
        // The new scan ends and shows while the old tree's work is still held.
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return fWindow->GetCompletedScanCount() == completions + 1 && !Session().HasScanTask(); }));
        EXPECT_EQ(Session().GetCurrentScan()->GetFullPath(), Path("other"));
        // The new tree takes every command at once.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return Session().CanStartScan() && Session().CanRescan() && Session().CanRefreshFolders() &&
                   Session().CanStartOverviewRefresh();
        }));
        break;
    case TRoad::rdFolderRefresh:
        fDisk.WriteFile("a/sub/new.txt", "new");
        EXPECT_TRUE(fWindow->RefreshScanFolders({.Paths = {Path("a/sub")}}));
        EXPECT_FALSE(*ranInside);
        // The refresh waits for the tree to be let go.
        EXPECT_TRUE(Session().GetFolderRefresher().HasWaitingRefreshes());
        EXPECT_FALSE(Session().HasScanTask());
        break;
    case TRoad::rdClose:
        fWindow->close();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->isVisible(); }));
        break;
    }
    EXPECT_EQ(fGate->GetPassed(), 0);
    EXPECT_TRUE(Responsive());
    EXPECT_TRUE(Busy());
    // The command did not hold the UI thread for the work either.
    const int ticks = holds.Ticks();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return holds.Ticks() > ticks; }));
    EXPECT_LT(holds.LongestMs(), 500);

    // The held work ends; what waited for it goes on.
    fGate->Open();
    if (road.Road == TRoad::rdClose) {
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !Busy(); }));
        return;
    }
    ASSERT_TRUE(test::WaitUntilSettled(*fWindow, {.EachLook = [&] {
        if (Overview().HasChangesToFollow())
            *fNow += 1000;
    }}));
    TIndexedRootFolder* scan = Session().GetCurrentScan();
    ASSERT_NE(scan, nullptr);
    if (road.Road == TRoad::rdFolderRefresh) {
        EXPECT_NE(FindScanItemByPath(scan, Path("a/sub/new.txt")), nullptr);
        EXPECT_FALSE(Session().GetFolderRefresher().HasWaitingRefreshes());
    }
    // The overview and its search follow the tree shown now.
    EXPECT_GT(Overview().GetFullCalculationCount(), calculations + 1);
    EXPECT_EQ(Overview().GetOverviewFullResultGeneration(), Session().GetPresentationGeneration());
    const TKeptAutomaticDuplicates& kept = Overview().GetAutomaticDuplicates().GetKept();
    EXPECT_EQ(kept.ScanGeneration, Session().GetGeneration());
    EXPECT_EQ(kept.PresentationGeneration, Session().GetPresentationGeneration());
    EXPECT_GE(kept.ResultGeneration, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, MainWindowAnalysisStopTest,
    ::testing::Values(
        TRoadCase{THeld::hdCalculation, TRoad::rdNewScan, "NewScanWhileCalculating"},
        TRoadCase{THeld::hdCalculation, TRoad::rdFolderRefresh, "FolderRefreshWhileCalculating"},
        TRoadCase{THeld::hdCalculation, TRoad::rdClose, "CloseWhileCalculating"},
        TRoadCase{THeld::hdDuplicateSearch, TRoad::rdNewScan, "NewScanWhileSearching"},
        TRoadCase{THeld::hdDuplicateSearch, TRoad::rdFolderRefresh, "FolderRefreshWhileSearching"},
        TRoadCase{THeld::hdDuplicateSearch, TRoad::rdClose, "CloseWhileSearching"}),
    [](const ::testing::TestParamInfo<TRoadCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace bh
