// The overview's refreshes on the plain UI loop with a real session: what
// waits, what runs beside what, which results are dropped as stale, and that
// a calculation that raises anything still lets its task go.

#include "overview/overview_refresh_controller.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "support/fake_shell.h"
#include "support/plain_ui_loop_test.h"
#include "support/running_scan_task.h"

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace bh {
namespace {

using TOutcome = std::function<TScanOverviewResultPtr(const TOverviewCalculationRequest&)>;

// The pane as the refreshes reach it, one line per call.
class PresenterRecorder : public IOverviewPresenter {
public:
    std::vector<std::string> Calls;
    std::vector<std::string> DuplicateCalls;
    std::vector<std::string> ExcludedPaths{"/data/cache"};
    bool SuppressedLastApply = false;

    void BeginOverviewRefresh(const TIndexedRootFolder* scan, int32_t, TExistingRows existing,
                              TOverviewRefreshScope scope) override {
        Calls.push_back(std::string("Begin ") + (scan ? "" : "empty ") + Scope(scope) +
                        (existing == TExistingRows::Preserve ? " keep" : " replace"));
    }
    void ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                               TExistingRows) override {
        Calls.push_back("Progress " + std::to_string(stage) + " " + result->ChangeCaption +
                        (result->SuppressComparisonPresentation ? " suppressed" : ""));
    }
    void ApplyOverview(const TScanOverviewResult* result) override {
        SuppressedLastApply = result->SuppressComparisonPresentation;
        Calls.push_back("Apply " + result->ChangeCaption);
    }
    void SetOverviewRefreshError(const std::string& message, TExistingRows,
                                 TOverviewRefreshScope scope) override {
        Calls.push_back("Error " + std::string(Scope(scope)) + " " + message);
    }
    void CancelOverviewRefresh() override { Calls.push_back("Cancel"); }
    void ShowScannedTotal(const TIndexedRootFolder&) override { Calls.push_back("Total"); }
    void SetRefreshingOverview(bool refreshing) override {
        Calls.push_back(refreshing ? "Refreshing" : "Refreshed");
    }
    std::vector<std::string> GetComparisonExcludedPaths() const override { return ExcludedPaths; }
    // The duplicate search's calls are kept apart from the calculation's.
    void BeginPossibleDuplicateRefresh(TExistingRows existing) override {
        DuplicateCalls.push_back(existing == TExistingRows::Preserve ? "Duplicates keep"
                                                                     : "Duplicates replace");
    }
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result, int32_t) override {
        DuplicateCalls.push_back("Duplicates " + std::to_string(result.Groups.size()) + " groups");
    }
    void SetPossibleDuplicateRefreshError(const std::string& message) override {
        DuplicateCalls.push_back("Duplicates error " + message);
    }

    std::vector<std::string> Take() { return std::exchange(Calls, {}); }

private:
    static const char* Scope(TOverviewRefreshScope scope) {
        switch (scope) {
        case TOverviewRefreshScope::ComparisonOnly:
            return "comparison";
        case TOverviewRefreshScope::DiscoveryOnly:
            return "discovery";
        case TOverviewRefreshScope::Full:
            break;
        }
        return "full";
    }
};

// Calculations that wait on their worker until the test says how they end.
class ScriptedCalculations {
public:
    struct TCall {
        TOverviewCalculationMode Mode;
        bool WithReference = false;
        std::vector<std::string> ExcludedPaths;
        std::promise<TOutcome> Outcome;
        bool Ended = false; // the test's thread only
    };

    TScanOverviewResultPtr Run(const TOverviewCalculationRequest& request) {
        std::future<TOutcome> outcome;
        {
            std::lock_guard lock(fLock);
            auto call = std::make_shared<TCall>();
            call->Mode = request.Mode;
            call->WithReference = request.ReferenceScan != nullptr;
            call->ExcludedPaths = request.ComparisonExcludedPaths;
            outcome = call->Outcome.get_future();
            fCalls.push_back(call);
        }
        return outcome.get()(request);
    }
    size_t Count() const {
        std::lock_guard lock(fLock);
        return fCalls.size();
    }
    std::shared_ptr<TCall> At(size_t index) const {
        std::lock_guard lock(fLock);
        return fCalls.at(index);
    }
    void End(size_t index, TOutcome outcome) {
        std::shared_ptr<TCall> call = At(index);
        if (!call->Ended) {
            call->Ended = true;
            call->Outcome.set_value(std::move(outcome));
        }
    }
    void EndAll() {
        for (size_t i = 0; i < Count(); ++i)
            End(i, [](const TOverviewCalculationRequest&) { return TScanOverviewResultPtr{}; });
    }

private:
    mutable std::mutex fLock;
    std::vector<std::shared_ptr<TCall>> fCalls;
};

TOutcome Result(const std::string& caption) {
    return [caption](const TOverviewCalculationRequest& request) {
        auto result = std::make_unique<TScanOverviewResult>();
        result->ComparisonOnly = request.Mode == TOverviewCalculationMode::ComparisonOnly;
        result->DiscoveryOnly = request.Mode == TOverviewCalculationMode::DiscoveryOnly;
        result->ChangeCaption = caption;
        return result;
    };
}

class OverviewRefreshControllerTest : public test::PlainUiLoopTest {
protected:
    TScanSession fSession;
    test::FakeShell fShell;
    PresenterRecorder fPane;
    ScriptedCalculations fCalculations;
    // Never read: the scripted calculations only see whether a reference is given.
    alignas(8) unsigned char fReferenceBytes[8] = {};
    bool fReferenceSet = false;
    bool fComparisonLoading = false;
    // Other work the pane's refresh started (a discovery) still runs.
    bool fOtherWork = false;
    // The installed applications' own measurements a full refresh asked for.
    int fInstalledAppUpdates = 0;
    // The numbers (from 1) of the task creations that fail.
    std::set<int> fFailingTasks;
    int fTaskCount = 0;
    TOverviewRefreshRequests fOverviewRefreshes;
    std::unique_ptr<TOverviewRefreshController> fController;
    TObserverRegistration fRegistration, fRefreshRegistration;

    void SetUp() override {
        fController = std::make_unique<TOverviewRefreshController>(
            fSession, fShell, fOverviewRefreshes,
            TOverviewRefreshServices{
                .ReferenceScan =
                    [this] {
                        return fReferenceSet ? reinterpret_cast<const TSavedScan*>(fReferenceBytes) : nullptr;
                    },
                .IsComparisonLoading = [this] { return fComparisonLoading; },
                .BeginInstalledAppOverviewUpdate = [this] { ++fInstalledAppUpdates; },
                .Calculate =
                    [this](const TOverviewCalculationRequest& request) { return fCalculations.Run(request); },
                .CreateTask = [this](TTaskProc proc) -> ITaskPtr {
                    if (fFailingTasks.count(++fTaskCount))
                        throw EInvalidOperation("the pool is shutting down");
                    return TThreadPool::Default().CreateTask(std::move(proc));
                }});
        fController->SetPresenter(&fPane);
        fRegistration = fSession.AddObserver(*fController, "Overview");
        fRefreshRegistration = fOverviewRefreshes.AddObserver(*fController);
        fSession.GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/data"}));
    }
    void TearDown() override {
        fCalculations.EndAll();
        EXPECT_TRUE(fLoop->RunUntil([&] { return !fController->IsOverviewAnalysisBusy(); }, 5000));
        fRegistration.Reset();
        fRefreshRegistration.Reset();
        fController.reset();
    }

    void Refresh(TOverviewRefreshScope scope, TExistingRows existing = TExistingRows::Preserve) {
        fController->RefreshOverviewPane({.Scope = scope, .Existing = existing});
    }
    void WaitForCalls(size_t count) {
        ASSERT_TRUE(fLoop->RunUntil([&] { return fCalculations.Count() >= count; }, 5000)) << count;
    }
    // Ends the calculation and runs its completion.
    void End(size_t index, TOutcome outcome) {
        fCalculations.End(index, std::move(outcome));
        fLoop->RunFor(30);
        ASSERT_TRUE(fLoop->RunUntil(
            [&] { return !fController->IsOverviewAnalysisBusy() || fCalculations.Count() > index + 1; },
            5000));
    }
    // The calculation and the search for possible duplicates it starts have ended.
    void Settle() {
        ASSERT_TRUE(fLoop->RunUntil(
            [&] {
                return !fController->IsOverviewAnalysisBusy() &&
                       !fController->GetAutomaticDuplicates().IsRunning();
            },
            5000));
        fLoop->ProcessPendingWork();
    }
};

constexpr auto kFull = TOverviewRefreshScope::Full;
constexpr auto kComparison = TOverviewRefreshScope::ComparisonOnly;
constexpr auto kDiscovery = TOverviewRefreshScope::DiscoveryOnly;

TEST_F(OverviewRefreshControllerTest, ARefreshDuringAScanWaitsUntilTheScanPublishedItsResults) {
    test::RunningScanTask scanTask(fSession);
    Refresh(kDiscovery);
    Refresh(kComparison);
    EXPECT_TRUE(fController->GetPending().IsPending());
    EXPECT_TRUE(fPane.Calls.empty());
    EXPECT_EQ(fCalculations.Count(), 0u);

    fSession.SetResultsPublished(true);
    // The scan's completion asks for the full overview; what waited folds in.
    TScanCompletion completion;
    completion.RunFollowUpWork = true;
    fSession.NotifyScanCompleted(completion);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin full replace"}));
    WaitForCalls(1);
    EXPECT_EQ(fCalculations.At(0)->Mode, TOverviewCalculationMode::Full);
    End(0, Result("done"));
    Settle();
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Apply done"}));
    EXPECT_EQ(fInstalledAppUpdates, 1);
    EXPECT_EQ(fController->GetOverviewFullResultGeneration(), fSession.GetPresentationGeneration());
}

TEST_F(OverviewRefreshControllerTest, AComparisonBeforeTheFirstFullResultRunsAsAFullRefreshThatReplaces) {
    Refresh(kComparison);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin full replace"}));
    WaitForCalls(1);
    EXPECT_EQ(fCalculations.At(0)->Mode, TOverviewCalculationMode::Full);
    End(0, Result("full"));
    Settle();
    fPane.Take();
    // Once the full result stands, a comparison stays a comparison and leaves the shown clean-up folders out.
    Refresh(kComparison);
    WaitForCalls(2);
    EXPECT_EQ(fCalculations.At(1)->Mode, TOverviewCalculationMode::ComparisonOnly);
    EXPECT_EQ(fCalculations.At(1)->ExcludedPaths, fPane.ExcludedPaths);
}

TEST_F(OverviewRefreshControllerTest, ARefreshDuringARefreshDropsTheStaleResultAndRunsOnceItArrived) {
    Refresh(kFull);
    WaitForCalls(1);
    fPane.Take();
    const int32_t generation = fController->GetOverviewAnalysisGeneration();
    Refresh(kDiscovery);
    // Discovery-only does not cover the running full calculation: it goes on.
    EXPECT_EQ(fController->GetOverviewAnalysisGeneration(), generation);
    Refresh(kFull, TExistingRows::Replace);
    EXPECT_EQ(fController->GetOverviewAnalysisGeneration(), generation + 1);
    EXPECT_TRUE(fController->GetPending().IsPending());
    fPane.Take();

    // The stale result is dropped, its task let go, and the merged request starts.
    End(0, Result("stale"));
    WaitForCalls(2);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin full replace"}));
    EXPECT_EQ(fCalculations.At(1)->Mode, TOverviewCalculationMode::Full);
    End(1, Result("fresh"));
    Settle();
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Apply fresh"}));
    EXPECT_FALSE(fController->GetPending().IsPending());
}

TEST_F(OverviewRefreshControllerTest, AComparisonChosenDuringAFullRefreshRunsBesideItAndBothResultsLand) {
    fReferenceSet = true;
    Refresh(kFull, TExistingRows::Replace);
    WaitForCalls(2);
    // The full calculation leaves the comparison to the task beside it.
    std::shared_ptr<ScriptedCalculations::TCall> full = fCalculations.At(0);
    std::shared_ptr<ScriptedCalculations::TCall> comparison = fCalculations.At(1);
    if (full->Mode != TOverviewCalculationMode::Full)
        std::swap(full, comparison);
    EXPECT_FALSE(full->WithReference);
    EXPECT_EQ(comparison->Mode, TOverviewCalculationMode::ComparisonOnly);
    EXPECT_TRUE(comparison->WithReference);
    EXPECT_TRUE(fController->HasConcurrentComparisonTask());

    // The user picks another scan meanwhile: a comparison-only refresh. It
    // waits for the running comparison and does not stale the full one.
    const int32_t generation = fController->GetOverviewAnalysisGeneration();
    fPane.Take();
    Refresh(kComparison);
    EXPECT_EQ(fController->GetOverviewAnalysisGeneration(), generation);
    EXPECT_TRUE(fController->GetPending().IsPending());

    const size_t comparisonIndex = fCalculations.At(0) == comparison ? 0 : 1;
    fCalculations.End(comparisonIndex, Result("compared"));
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fController->HasConcurrentComparisonTask(); }, 5000));
    fCalculations.End(1 - comparisonIndex, Result("full"));
    ASSERT_TRUE(fLoop->RunUntil([&] { return fCalculations.Count() == 3; }, 5000));
    const std::vector<std::string> calls = fPane.Take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "Begin comparison keep");
    EXPECT_EQ(calls[1], "Apply compared");
    EXPECT_EQ(calls[2], "Apply full");
    // The full result left WHAT CHANGED to the comparison.
    EXPECT_TRUE(fPane.SuppressedLastApply);
    // Once the full task ended, the waiting comparison runs.
    EXPECT_EQ(fCalculations.At(2)->Mode, TOverviewCalculationMode::ComparisonOnly);
}

TEST_F(OverviewRefreshControllerTest, AnythingTheCalculationRaisesStillLetsTheTaskGoAndALaterRefreshRuns) {
    Refresh(kFull);
    WaitForCalls(1);
    fPane.Take();
    End(0, [](const TOverviewCalculationRequest&) -> TScanOverviewResultPtr { throw 42; });
    Settle();
    const std::vector<std::string> calls = fPane.Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("Error full ", 0), 0u) << calls[0];
    EXPECT_FALSE(fController->IsOverviewAnalysisBusy());
    // A full calculation's error counts as its full result: a comparison is not widened.
    EXPECT_EQ(fController->GetOverviewFullResultGeneration(), fSession.GetPresentationGeneration());

    // A discovery-only failure only logs and leaves the rows.
    Refresh(kDiscovery);
    WaitForCalls(2);
    fPane.Take();
    End(1, [](const TOverviewCalculationRequest&) -> TScanOverviewResultPtr {
        throw EInvalidOperation("the drive went away");
    });
    Settle();
    EXPECT_TRUE(fPane.Take().empty());
    EXPECT_NE(Log().find("Discovery-only overview failed: the drive went away"), std::string::npos);

    Refresh(kFull);
    WaitForCalls(3);
    End(2, Result("again"));
    Settle();
    EXPECT_EQ(fPane.Take().back(), "Apply again");
}

TEST_F(OverviewRefreshControllerTest, FailedStartsAreReportedAndAFailedComparisonLaunchWaitsForTheFullTask) {
    fFailingTasks = {1, 3};
    EXPECT_THROW(Refresh(kFull), EInvalidOperation);
    EXPECT_EQ(fPane.Take(),
              (std::vector<std::string>{"Begin full keep", "Error full the pool is shutting down"}));
    EXPECT_FALSE(fController->IsOverviewAnalysisBusy());
    EXPECT_FALSE(fController->GetPending().IsPending());

    // The full task starts, the comparison beside it does not: it waits for the full task.
    fReferenceSet = true;
    Refresh(kFull);
    WaitForCalls(1);
    EXPECT_FALSE(fController->HasConcurrentComparisonTask());
    EXPECT_EQ(*fController->GetPending().Get(),
              (TOverviewRefreshRequest{.Scope = kComparison, .Existing = TExistingRows::Preserve}));
    EXPECT_NE(
        Log().find("Concurrent comparison task could not start; queued a serialized comparison fallback."),
        std::string::npos);
    EXPECT_FALSE(fCalculations.At(0)->WithReference);
    End(0, Result("full"));
    WaitForCalls(2);
    EXPECT_EQ(fCalculations.At(1)->Mode, TOverviewCalculationMode::ComparisonOnly);
    EXPECT_TRUE(fCalculations.At(1)->WithReference);
    End(1, Result("compared"));
    Settle();
    EXPECT_EQ(fPane.Take().back(), "Apply compared");
}

TEST_F(OverviewRefreshControllerTest, CancelAndWaitLeaveNoTaskAndNoPendingRequestAndTheIndicatorEnds) {
    fController->OverviewRefreshRequested();
    WaitForCalls(1);
    EXPECT_TRUE(fController->IsManualOverviewRefreshActive());
    // The indicator holds while the work it started runs.
    fSession.NotifyHousekeeping();
    EXPECT_TRUE(fController->IsManualOverviewRefreshActive());
    Refresh(kDiscovery);
    Refresh(kFull);
    EXPECT_TRUE(fController->GetPending().IsPending());
    fPane.Take();

    fController->CancelOverviewAnalysis();
    EXPECT_FALSE(fController->IsManualOverviewRefreshActive());
    EXPECT_FALSE(fController->GetPending().IsPending());
    fCalculations.End(0, Result("late"));
    // The cancelled task ends on its own; its completion lets it go.
    EXPECT_TRUE(fController->IsOverviewAnalysisBusy());
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fController->IsOverviewAnalysisBusy(); }, 5000));
    fLoop->ProcessPendingWork();
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Refreshed", "Cancel"}));
}

TEST_F(OverviewRefreshControllerTest, TheManualIndicatorEndsOnlyWhenEverythingItStartedEnded) {
    fOtherWork = true;
    fSession.AddRunningWork({.Name = "Discovery",
                             .IsRunning = [this] { return fOtherWork; },
                             .Holds = TWorkHold::whManualRefresh});
    fController->OverviewRefreshRequested();
    WaitForCalls(1);
    End(0, Result("done"));
    Settle();
    EXPECT_TRUE(fController->IsManualOverviewRefreshActive());
    fOtherWork = false;
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    EXPECT_FALSE(fController->IsManualOverviewRefreshActive());
}

// The tree changes in bursts (a watcher's reports, a file that grows, the
// folders a refresh read): each housekeeping step shows the tree's total at
// once, and one calculation that keeps the rows follows the burst once it
// settled, no sooner than ten seconds after the last one started.
TEST_F(OverviewRefreshControllerTest, TreeChangesShowInTheTotalAtOnceAndCostOneCalculationAtThePace) {
    uint64_t now = 100000;
    fController->SetClock([&now] { return now; });
    Refresh(kFull);
    WaitForCalls(1);
    End(0, Result("before"));
    Settle();
    fPane.Take();

    auto step = [&](uint64_t ms) {
        now += ms;
        fSession.NotifyHousekeeping();
    };
    fSession.NotifyTreeEntriesRemoved();
    step(500);
    fSession.NotifyTreeEntriesChanged();
    fSession.NotifyFoldersRefreshed();
    step(500);
    // Settled, but the last calculation started a second ago: the total alone follows.
    step(5000);
    EXPECT_FALSE(fController->HasOverviewTask());
    EXPECT_TRUE(fController->HasChangesToFollow());
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Total", "Total", "Total"}));
    step(4000);
    EXPECT_TRUE(fController->HasOverviewTask());
    WaitForCalls(2);
    EXPECT_EQ(fCalculations.At(1)->Mode, TOverviewCalculationMode::Full);
    End(1, Result("after"));
    Settle();
    step(20000);
    EXPECT_FALSE(fController->HasOverviewTask());
    EXPECT_EQ(fCalculations.Count(), 2u);
    EXPECT_EQ(fController->GetFullCalculationCount(), 2);
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Begin full keep", "Apply after"}));
}

// A move to the Trash reads the folder that held an item and then the Trash
// folder that took it: the overview follows after the last, once.
TEST_F(OverviewRefreshControllerTest, ATargetedRefreshWithMoreQueuedCostsOneCalculationAfterTheLast) {
    Refresh(kFull);
    WaitForCalls(1);
    End(0, Result("before"));
    Settle();
    fPane.Take();

    TScanCompletion completion;
    completion.RunFollowUpWork = true;
    TReviewRefreshRequest trash;
    trash.Paths = {"/data/.local/share/Trash"};
    trash.RefreshOverview = true;
    fSession.GetReviewRefreshQueue().Append(trash);
    fSession.NotifyFoldersRefreshed();
    fSession.NotifyScanCompleted(completion);
    // Nothing starts while the next refresh waits for its turn, not even at a housekeeping step.
    fSession.NotifyHousekeeping();
    EXPECT_FALSE(fController->HasOverviewTask());
    EXPECT_TRUE(fController->GetPending().IsPending());

    fSession.GetReviewRefreshQueue().Clear();
    fSession.NotifyFoldersRefreshed();
    fSession.NotifyScanCompleted(completion);
    EXPECT_TRUE(fController->HasOverviewTask());
    WaitForCalls(2);
    End(1, Result("after"));
    Settle();
    fSession.NotifyHousekeeping();
    EXPECT_EQ(fCalculations.Count(), 2u);
    EXPECT_FALSE(fController->GetPending().IsPending());
    EXPECT_FALSE(fController->HasChangesToFollow());
    EXPECT_EQ(fPane.Take(), (std::vector<std::string>{"Total", "Begin full replace", "Apply after"}));
}

} // namespace
} // namespace bh
