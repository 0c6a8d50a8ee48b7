// The search for possible duplicates that every full overview refresh starts,
// on the plain UI loop with a real session and a small tree: what it keeps,
// which results are dropped as stale, that its task and lease are always let
// go, and what the pane shows when it cannot run.

#include "overview/overview_refresh_controller.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/fake_shell.h"
#include "support/null_overview_presenter.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bh {
namespace {

constexpr int64_t kMiB = 1048576;

// The pane as the search reaches it; the calculation's calls are not looked at.
class DuplicatePaneRecorder : public test::NullOverviewPresenter {
public:
    std::vector<std::string> Calls;
    std::vector<int32_t> AppliedGenerations;

    void BeginPossibleDuplicateRefresh(TExistingRows existing) override {
        Calls.push_back(existing == TExistingRows::Preserve ? "Begin keep" : "Begin replace");
    }
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                          int32_t generation) override {
        Calls.push_back("Apply " + std::to_string(result.Groups.size()));
        AppliedGenerations.push_back(generation);
    }
    void SetPossibleDuplicateRefreshError(const std::string& message) override {
        Calls.push_back("Error " + message);
    }
    std::vector<std::string> Take() { return std::exchange(Calls, {}); }
};

class AutomaticDuplicateSearchTest : public test::PlainUiLoopTest {
protected:
    TScanSession fSession;
    test::FakeShell fShell;
    DuplicatePaneRecorder fPane;
    TOverviewRefreshRequests fOverviewRefreshes;
    std::unique_ptr<TOverviewRefreshController> fController;
    TObserverRegistration fRegistration, fRefreshRegistration;
    // The search waits on its worker until the gate opens or it is cancelled.
    std::atomic<bool> fGateOpen{true};
    std::atomic<int> fSearches{0};
    std::atomic<bool> fRaise{false};
    // What the window was last told to keep for the rows.
    std::vector<TKeptAutomaticDuplicates> fKept;

    void SetUp() override {
        auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/data"});
        // One group of two copies; a lone large file and small copies do not count.
        test::AddFile(test::AddFolder(root.get(), "a"), "movie.mkv", 20 * kMiB, 20 * kMiB);
        test::AddFile(test::AddFolder(root.get(), "b"), "movie.mkv", 20 * kMiB, 20 * kMiB);
        test::AddFile(root.get(), "alone.iso", 30 * kMiB, 30 * kMiB);
        test::AddFile(root->FindChild("a")->AsFolder(), "notes.txt", 100, 4096);
        test::AddFile(root->FindChild("b")->AsFolder(), "notes.txt", 100, 4096);
        fSession.GetState().PublishCurrentScan(std::move(root));

        fController = std::make_unique<TOverviewRefreshController>(
            fSession, fShell, fOverviewRefreshes,
            TOverviewRefreshServices{
                .Calculate = [](const TOverviewCalculationRequest&) -> TScanOverviewResultPtr {
                    return std::make_unique<TScanOverviewResult>();
                },
                .CalculateDuplicates =
                    [this](TIndexedRootFolder* scan, int32_t maxGroups,
                           const TAutomaticDuplicateCancellationCheck& isCancelled) {
                        ++fSearches;
                        while (!fGateOpen && !isCancelled())
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        if (fRaise)
                            throw EInvalidOperation("the index is damaged");
                        return CalculateAutomaticDuplicateCandidates(scan, maxGroups, isCancelled);
                    },
                .AutomaticDuplicatesKept =
                    [this](const TKeptAutomaticDuplicates& kept) { fKept.push_back(kept); }});
        fController->SetPresenter(&fPane);
        fRegistration = fSession.AddObserver(*fController, "Overview");
        fRefreshRegistration = fOverviewRefreshes.AddObserver(*fController);
    }
    void TearDown() override {
        fGateOpen = true;
        EXPECT_TRUE(fLoop->RunUntil(
            [&] { return !fController->IsOverviewAnalysisBusy() && !Search().IsRunning(); }, 5000));
        fRegistration.Reset();
        fRefreshRegistration.Reset();
        fController.reset();
    }

    const TAutomaticDuplicateSearch& Search() const { return fController->GetAutomaticDuplicates(); }
    void Refresh(TExistingRows existing) {
        fController->RefreshOverviewPane({.Scope = TOverviewRefreshScope::Full, .Existing = existing});
    }
    void WaitForSearchStarted(int count) {
        ASSERT_TRUE(fLoop->RunUntil([&] { return fSearches.load() >= count; }, 5000)) << count;
    }
    // The search and the calculation beside it have ended and their completions ran.
    void Settle() {
        ASSERT_TRUE(fLoop->RunUntil(
            [&] { return !Search().IsRunning() && !fController->IsOverviewAnalysisBusy(); }, 5000));
        fLoop->ProcessPendingWork();
    }
    // One search that ran to its end with the gate open.
    void RunSearch(TExistingRows existing) {
        Refresh(existing);
        Settle();
    }
};

TEST_F(AutomaticDuplicateSearchTest, AFullRefreshFillsTheSectionAndARefreshThatReplacesForgetsTheKeptResult) {
    RunSearch(TExistingRows::Replace);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin replace", "Apply 1"}));
    const int32_t first = Search().GetGeneration();
    EXPECT_EQ(fPane.AppliedGenerations, (std::vector<int32_t>{first}));
    ASSERT_FALSE(fKept.empty());
    EXPECT_EQ(fKept.back().ResultGeneration, first);
    ASSERT_EQ(fKept.back().Result.Groups.size(), 1u);
    EXPECT_EQ(fKept.back().Result.Groups[0].FileName, "movie.mkv");
    EXPECT_EQ(fKept.back().ScanGeneration, fSession.GetGeneration());
    EXPECT_EQ(fKept.back().PresentationGeneration, fSession.GetPresentationGeneration());
    EXPECT_NE(Log().find("[AutomaticDuplicates] Worker started after "), std::string::npos);
    EXPECT_NE(Log().find("; scan generation=0; overview presentation=0."), std::string::npos);
    EXPECT_NE(Log().find("; scanned=5; eligible=3; candidate groups=1; retained=1."), std::string::npos);
    EXPECT_FALSE(fSession.HasActiveTreeReaders());

    // A preserving refresh keeps the result while its search runs, for the
    // window as for the pane.
    fGateOpen = false;
    Refresh(TExistingRows::Preserve);
    WaitForSearchStarted(2);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin keep"}));
    EXPECT_EQ(Search().GetKept().ResultGeneration, first);
    EXPECT_EQ(fKept.back().ResultGeneration, first);
    EXPECT_EQ(fKept.back().Result.Groups.size(), 1u);
    fGateOpen = true;
    Settle();
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Apply 1"}));
    EXPECT_EQ(fKept.back().ResultGeneration, first + 1);

    // One that replaces forgets it before its search starts.
    fGateOpen = false;
    Refresh(TExistingRows::Replace);
    WaitForSearchStarted(3);
    EXPECT_EQ(Search().GetKept().ResultGeneration, -1);
    EXPECT_EQ(fKept.back().ResultGeneration, -1);
    EXPECT_TRUE(fKept.back().Result.Groups.empty());
}

TEST_F(AutomaticDuplicateSearchTest, ACancelWhileTheSearchRunsStopsItAndItsResultIsOnlyLoggedAsStale) {
    fGateOpen = false;
    Refresh(TExistingRows::Replace);
    WaitForSearchStarted(1);
    const int32_t generation = Search().GetGeneration();
    fPane.Take();
    // The gate stays shut: only the cancellation check lets the search end.
    fController->CancelOverviewAnalysis();
    ASSERT_TRUE(fLoop->RunUntil(
        [&] { return !fController->IsOverviewAnalysisBusy() && !Search().IsRunning(); }, 5000));
    EXPECT_FALSE(fSession.HasActiveTreeReaders());
    EXPECT_TRUE(fPane.Take().empty());
    EXPECT_EQ(Search().GetKept().ResultGeneration, -1);
    EXPECT_NE(Log().find("[AutomaticDuplicates] Discarded stale result for generation=" +
                         std::to_string(generation) + ", scan=0, presentation=0."),
              std::string::npos);

    // The next full refresh searches again.
    fGateOpen = true;
    RunSearch(TExistingRows::Preserve);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin keep", "Apply 1"}));
}

TEST_F(AutomaticDuplicateSearchTest, AResultAfterARescanIsDroppedWhileItsTaskAndLeaseAreStillLetGo) {
    fGateOpen = false;
    Refresh(TExistingRows::Replace);
    WaitForSearchStarted(1);
    fPane.Take();
    // The scan moved on without a cancel reaching the search: its generation still matches.
    fSession.AdvanceGeneration();
    fGateOpen = true;
    ASSERT_TRUE(fLoop->RunUntil([&] { return !Search().IsRunning(); }, 5000));
    EXPECT_FALSE(fSession.HasActiveTreeReaders());
    EXPECT_TRUE(fPane.Take().empty());
    EXPECT_EQ(Search().GetKept().ResultGeneration, -1);
    EXPECT_NE(Log().find("Discarded stale result for generation=" + std::to_string(Search().GetGeneration()) +
                         ", scan=0, presentation=0."),
              std::string::npos);
}

TEST_F(AutomaticDuplicateSearchTest,
       AFullRefreshWhileTheSearchRunsStartsNoSecondOneAndTheIndicatorWaitsForIt) {
    fGateOpen = false;
    fController->OverviewRefreshRequested();
    WaitForSearchStarted(1);
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fController->IsOverviewAnalysisBusy(); }, 5000));
    // The calculation ended; the search it started still runs.
    fSession.NotifyHousekeeping();
    EXPECT_TRUE(fController->IsManualOverviewRefreshActive());

    Refresh(TExistingRows::Replace);
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fController->IsOverviewAnalysisBusy(); }, 5000));
    fLoop->RunFor(20);
    EXPECT_EQ(fSearches.load(), 1);
    fGateOpen = true;
    Settle();
    // The running search's result is still current and lands once.
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin keep", "Apply 1"}));
    EXPECT_EQ(fSearches.load(), 1);
    EXPECT_FALSE(fController->IsManualOverviewRefreshActive());
}

TEST_F(AutomaticDuplicateSearchTest, WhatKeepsTheSearchFromAResultIsWhatThePaneShows) {
    struct TCase {
        const char* Name;
        bool CleanupRefresh; // no lease is given meanwhile
        bool Raise;
        std::string Shown;
        std::string Logged;
    };
    const TCase cases[] = {
        {"no lease", true, false, "Error The scanned file index was not available.", ""},
        {"raised", false, true, "Error the index is damaged",
         "[AutomaticDuplicates] EInvalidOperation: the index is damaged"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fRaise = c.Raise;
        if (c.CleanupRefresh)
            fSession.BeginCleanupRefresh();
        const std::string before = Log();
        RunSearch(TExistingRows::Replace);
        fSession.EndCleanupRefresh();
        EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin replace", c.Shown}));
        EXPECT_EQ(Search().GetKept().ResultGeneration, -1);
        EXPECT_FALSE(fSession.HasActiveTreeReaders());
        const std::string added = Log().substr(before.size());
        if (c.Logged.empty())
            EXPECT_EQ(added.find("[AutomaticDuplicates]"), std::string::npos) << added;
        else
            EXPECT_NE(added.find(c.Logged), std::string::npos) << added;
    }
}

// The watcher took entries out of the tree: a copy that left makes its group
// one of a single file, which is no candidate any more; a file of no group
// changes nothing. Removals in a row make one pass.
TEST_F(AutomaticDuplicateSearchTest, FilesThatLeftTheTreeLeaveTheKeptGroups) {
    struct Case {
        const char* Folder;
        const char* Removed;
        std::vector<std::string> Pane;
        size_t Groups;
    };
    for (const Case& c :
         std::vector<Case>{{"a", "/data/a/notes.txt", {}, 1u}, {"b", "/data/b/movie.mkv", {"Apply 0"}, 0u}}) {
        SCOPED_TRACE(c.Removed);
        RunSearch(TExistingRows::Replace);
        fPane.Take();
        fKept.clear();
        TIndexedRootFolder* scan = fSession.GetCurrentScan();
        scan->FindChild(c.Folder)->AsFolder()->DeleteChild(c.Removed);
        fSession.NotifyTreeEntriesRemoved();
        fSession.NotifyTreeEntriesRemoved();
        fLoop->ProcessPendingWork();
        EXPECT_EQ(fPane.Take(), c.Pane);
        EXPECT_EQ(Search().GetKept().Result.Groups.size(), c.Groups);
        ASSERT_EQ(fKept.size(), c.Pane.size());
        if (!fKept.empty()) {
            EXPECT_EQ(fKept.back().Result.Groups.size(), c.Groups);
        }
    }
}

} // namespace
} // namespace bh
