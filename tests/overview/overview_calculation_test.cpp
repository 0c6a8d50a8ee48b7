// The calculation: its four modes, the producers beside it (scripted here),
// what it publishes and in which order, and cancellation at every step.

#include "apps/apps_test_support.h"
#include "overview/overview_calculation.h"
#include "overview/overview_test_support.h"
#include "platform/exceptions.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bh {
namespace {

using test::kGiB;
using test::kMiB;
using test::MemoryTree;

// The path is built from the caption, so ReviewItem("quick") gets /data/quick and rows with
// different captions never share a path. That matters wherever rows could be matched by path.
TConsumerStorageInfo ReviewItem(const std::string& caption, int64_t amount = kGiB) {
    return {.Kind = cskAppleDeviceBackups,
            .Caption = caption,
            .PrimaryPath = "/data/" + caption,
            .Amount = amount};
}

// Without paths the row covers no folder, so it cannot remove a large file or a concentration from
// the result. A test that wants that effect has to pass the folder, as the one with /data/cache
// does.
TReclaimableDataInfo CleanupItem(const std::string& caption, std::vector<std::string> paths = {}) {
    return {.Kind = rdkPipCache, .Caption = caption, .Paths = std::move(paths), .Amount = kGiB};
}

// A one-shot signal between a producer and the test, with a patience limit.
class Gate {
public:
    // The flag is set under the lock before the notify, so a waiter either finds it already set or
    // is woken. Opening before anyone waits is therefore fine.
    void Open() {
        std::lock_guard lock(fLock);
        fOpen = true;
        fSignal.notify_all();
    }
    // Returns true once the gate is open, at once if it was opened earlier. It returns false after
    // ten seconds, so a publication that never comes fails the test instead of hanging it.
    bool Wait() {
        std::unique_lock lock(fLock);
        // The predicate covers both a spurious wakeup and an Open that ran before this call.
        return fSignal.wait_for(lock, std::chrono::seconds(10), [this] { return fOpen; });
    }

private:
    std::mutex fLock;
    std::condition_variable fSignal;
    // Nothing sets this back to false, so a second use needs a new gate.
    bool fOpen = false;
};

// Keeps the published pointer itself, because the checks read the results only after the
// calculation has returned.
struct TPublication {
    TOverviewProgressStage Stage;
    TScanOverviewResultPtr Result;
};

class OverviewCalculationTest : public test::OverviewTest {
protected:
    // The two 3 GiB files each sit alone in a folder, so they count both as large files and,
    // through big/one and big/two, as concentrations. disk.iso lies directly in the root and can
    // only be a large file. old.deb is the one file below /data/cache, the folder that one test
    // declares cleanable.
    OverviewCalculationTest() {
        fNow.File("big/one/a", 3 * kGiB);
        fNow.File("big/two/a", 3 * kGiB);
        fNow.File("disk.iso", 2 * kGiB);
        fNow.File("cache/pkg/old.deb", 2 * kGiB);
        fBefore.File("big/one/a", kGiB);
    }

    // The tree and the saved scan are borrowed from the fixture and the callback captures it, so a
    // request must not outlive the test. Tests change single fields of the returned copy.
    TOverviewCalculationRequest Request() {
        return {.CurrentScan = fNow.Root(),
                .ReferenceScan = fSaved.get(),
                .OnProgress = [this](TOverviewProgressStage stage, TScanOverviewResultPtr result) {
                    // The vector has no lock, so recording relies on progress calls never
                    // overlapping.
                    fPublished.push_back({stage, std::move(result)});
                }};
    }
    // Producers that answer at once: a reclaimable row, an IIS log row, a review row.
    TOverviewProducers Producers() {
        // Each producer raises fCalls once per run, so a complete round counts three. The lambdas
        // capture the fixture, and tests replace one member at a time to script a special case.
        return {.IisStorage =
                    [this](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                           const TAnalysisTargetPtr&, std::vector<TConsumerStorageInfo>& logs,
                           std::vector<TConsumerStorageInfo>&) {
                        ++fCalls;
                        // The rows go out through the first vector; the second, for deployed
                        // sites, stays untouched. At 3 GiB this row sorts ahead of the 2 GiB
                        // Windows category and the 1 GiB pip row in the expected cleanup lists.
                        logs = {{.Kind = cskIisLogs, .Caption = "IIS logs", .Amount = 3 * kGiB}};
                    },
                .ReclaimableData =
                    [this](TIndexedRootFolder*, const TAnalysisTargetPtr&,
                           const TReclaimableDataCancellationCheck&) {
                        ++fCalls;
                        return std::vector<TReclaimableDataInfo>{CleanupItem("pip")};
                    },
                .ConsumerStorage =
                    [this](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                           const TConsumerQuickRowsProc&, const TAnalysisTargetPtr&) {
                        // The quick-rows callback is ignored here, so the review section is
                        // published once, with the final rows.
                        ++fCalls;
                        return std::vector<TConsumerStorageInfo>{ReviewItem("backups")};
                    }};
    }
    TOverviewCalculationOptions Options() {
        // The clock stands at zero, so every measured duration is 0 ms and the measurement text of
        // two runs can be compared word for word.
        return {.Producers = Producers(),
                .Target = {.VolumeRoot = "/", .FileSystemName = "ext4"},
                .SwapFiles = std::vector<std::string>{},
                .Ticks = [] { return uint32_t{0}; }};
    }
    std::vector<TOverviewProgressStage> Stages() const {
        std::vector<TOverviewProgressStage> stages;
        for (const TPublication& p : fPublished)
            stages.push_back(p.Stage);
        return stages;
    }
    // The review publications: each one's rows and whether more were to come.
    std::vector<std::pair<std::vector<std::string>, bool>> ReviewPublications() const {
        // Filters on the stage, not on the content: review rows carried along in a cleanup or
        // analysis publication are not counted.
        std::vector<std::pair<std::vector<std::string>, bool>> reviews;
        for (const TPublication& p : fPublished)
            if (p.Stage == opsReviewItems)
                reviews.push_back({test::CaptionsOf(p.Result->ReviewItems), p.Result->ReviewItemsLoading});
        return reviews;
    }

    // Must be declared before fTempDir, whose initializer reads this path. Members are destroyed
    // in reverse order, so the environment override also ends before the folder object does.
    test::TempFolder fTemp;
    test::ScopedEnv fTempDir{"TMPDIR", fTemp.Path()};
    MemoryTree fNow, fBefore;
    std::unique_ptr<TSavedScan> fSaved = test::SaveAndLoad(fBefore);
    std::vector<TPublication> fPublished;
    // Atomic because the producers run side by side and may count at the same moment.
    std::atomic<int> fCalls{0};
};

// Every mode gets the same fully filled request, so a section that stays empty is due to the mode
// and not to missing input.
TEST_F(OverviewCalculationTest, EachModeComputesOnlyItsSections) {
    const std::vector<TInstalledAppInfo> apps = {
        {.Kind = iakSteam, .ActionId = "steam:1", .DisplayName = "Game", .SizePaths = {"/data/big/one"}}};
    // This row comes out under the caption "Additional Windows cleanup", and its 2 GiB place it
    // between the IIS logs and pip.
    const std::vector<TWindowsCleanupInfo> categories = {{.Caption = "Other", .Amount = 2 * kGiB}};
    struct TCase {
        TOverviewCalculationMode Mode;
        int ProducerCalls;
        std::vector<TOverviewProgressStage> Stages;
    };
    // Full expects a single opsFolderAndFileAnalysis because no scripted cleanup row names a path.
    // When a producer's row covers a listed file, that stage is published a second time, as the
    // test of the dropped large file shows.
    const TCase cases[] = {
        {TOverviewCalculationMode::Full,
         3,
         {opsCleanup, opsFolderAndFileAnalysis, opsCleanup, opsCleanup, opsCleanup, opsReviewItems}},
        {TOverviewCalculationMode::ComparisonOnly, 0, {}},
        {TOverviewCalculationMode::InstalledAppsOnly, 0, {}},
        {TOverviewCalculationMode::DiscoveryOnly, 0, {opsCleanup}},
    };
    for (const TCase& c : cases) {
        // All cases share one fixture, so the publications and the call count of the previous mode
        // have to go first.
        fPublished.clear();
        fCalls = 0;
        TOverviewCalculationRequest request = Request();
        request.Mode = c.Mode;
        request.InstalledApps = apps;
        request.WindowsCleanupItems = categories;
        // Only discovery shows this row. Full takes its cleanup rows from the producers, so
        // "known" is absent there and pip stands in its place.
        request.KnownNonWindowsCleanup = {{.Kind = oekCleanup, .Caption = "known", .Amount = 1}};
        // The slash at the end is gone in the path expected from the result further down.
        request.ComparisonExcludedPaths = {"/data/excluded/"};
        const TScanOverviewResultPtr result = CalculateOverview(request, Options());
        ASSERT_TRUE(result);
        const int mode = static_cast<int>(c.Mode);
        EXPECT_EQ(fCalls, c.ProducerCalls) << mode;
        // The producers run side by side: which of them publishes first is theirs to decide.
        EXPECT_THAT(Stages(), ::testing::UnorderedElementsAreArray(c.Stages)) << mode;
        const bool full = c.Mode == TOverviewCalculationMode::Full;
        const bool comparison = c.Mode == TOverviewCalculationMode::ComparisonOnly;
        // From here to the end of the loop body this flag hides the vector of the same name, so
        // the request must have taken its apps before this line.
        const bool apps = c.Mode == TOverviewCalculationMode::InstalledAppsOnly;
        const bool discovery = c.Mode == TOverviewCalculationMode::DiscoveryOnly;
        EXPECT_EQ(result->ComparisonOnly, comparison) << mode;
        // The flag is also set when only the installed apps are computed, so by itself it does not
        // tell those two modes apart.
        EXPECT_EQ(result->DiscoveryOnly, apps || discovery) << mode;
        EXPECT_EQ(!result->Changed.empty(), full || comparison) << mode;
        EXPECT_EQ(!result->ComparisonMeasurementDetail.empty(), full || comparison) << mode;
        // The caption is filled in three modes, including the one for installed apps, which
        // compares no folders. Discovery alone leaves it empty.
        EXPECT_EQ(result->ChangeCaption.empty(), discovery) << mode;
        EXPECT_EQ(!result->Concentrations.empty(), full) << mode;
        EXPECT_EQ(!result->LargeFiles.empty(), full) << mode;
        EXPECT_EQ(!result->ReviewItems.empty(), full) << mode;
        EXPECT_EQ(!result->InstalledApps.empty(), apps) << mode;
        EXPECT_EQ(!result->InstalledAppsMeasurementDetail.empty(), apps) << mode;
        // Full does not size the apps even though the request names them: the list stays empty and
        // is marked as still loading.
        EXPECT_EQ(result->InstalledAppsLoading, full) << mode;
        // The comparison mode receives excluded paths too but does not hand them back; only full
        // and discovery results carry them.
        EXPECT_EQ(!result->ComparisonExcludedPaths.empty(), full || discovery) << mode;
        // Rows are listed by falling amount: 3, 2 and 1 GiB in full mode, 2 GiB and then a single
        // byte in discovery.
        const std::vector<std::string> cleanup =
            full        ? std::vector<std::string>{"IIS logs", "Additional Windows cleanup", "pip"}
            : discovery ? std::vector<std::string>{"Additional Windows cleanup", "known"}
                        : std::vector<std::string>{};
        EXPECT_EQ(test::CaptionsOf(result->Cleanup), cleanup) << mode;
        if (full || discovery) {
            EXPECT_EQ(result->CleanupTempPath, fTemp.Path()) << mode;
            EXPECT_EQ(result->NonWindowsCleanupExcludedPaths.front(), "/data/excluded") << mode;
        }
    }
}

// Breaks one producer per case and leaves the other two as scripted. The failure must reach
// neither the caller nor the sections of the others, and it must leave one line in the log under
// the producer's category.
TEST_F(OverviewCalculationTest, AProducerThatRaisesLeavesOnlyItsSectionEmpty) {
    struct TCase {
        const char* Category;
        std::function<void(TOverviewProducers&)> Break;
        std::string Logged;
        std::vector<std::string> Cleanup, Review;
    };
    const TCase cases[] = {
        {"ReclaimableData",
         [](TOverviewProducers& p) {
             // The return type has to be spelled out: a lambda that only throws would be deduced
             // as returning void, which does not convert to a function returning rows.
             p.ReclaimableData =
                 [](TIndexedRootFolder*, const TAnalysisTargetPtr&,
                    const TReclaimableDataCancellationCheck&) -> std::vector<TReclaimableDataInfo> {
                 // The platform's own exceptions are logged with their class name, so the expected
                 // line starts the error with EInOutError.
                 throw EInOutError("The volume is gone.");
             };
         },
         "Analysis unavailable: EInOutError: The volume is gone.",
         {"IIS logs"},
         {"backups"}},
        {"IisLogStorage",
         [](TOverviewProducers& p) {
             p.IisStorage = [](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                               const TAnalysisTargetPtr&, std::vector<TConsumerStorageInfo>&,
                               std::vector<TConsumerStorageInfo>&) {
                 // A standard exception is logged under the plain word Exception, followed by its
                 // message.
                 throw std::runtime_error("no configuration");
             };
         },
         "Analysis unavailable: Exception: no configuration",
         {"pip"},
         {"backups"}},
        {"ConsumerStorage",
         [](TOverviewProducers& p) {
             p.ConsumerStorage = [](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                                    const TConsumerQuickRowsProc&,
                                    const TAnalysisTargetPtr&) -> std::vector<TConsumerStorageInfo> {
                 // An int has no message and is no std::exception, so only a catch-all handler
                 // stops it. The log then says "unknown exception".
                 throw 42;
             };
         },
         "Analysis unavailable: Exception: unknown exception",
         {"IIS logs", "pip"},
         {}},
    };
    for (const TCase& c : cases) {
        // Fresh options for each case, otherwise the producers broken earlier would stay broken in
        // the later ones.
        TOverviewCalculationOptions options = Options();
        c.Break(options.Producers);
        const TScanOverviewResultPtr result = CalculateOverview(Request(), options);
        ASSERT_TRUE(result) << c.Category;
        EXPECT_EQ(test::CaptionsOf(result->Cleanup), c.Cleanup) << c.Category;
        EXPECT_EQ(test::CaptionsOf(result->ReviewItems), c.Review) << c.Category;
        // The folder analysis needs no producer, so it has to deliver its rows whichever one
        // fails.
        EXPECT_FALSE(result->Concentrations.empty()) << c.Category;
        const auto lines = test::LogLinesOf(c.Category);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.Logged), lines.end()) << c.Category;
    }
}

TEST_F(OverviewCalculationTest, QuickRowsThenFinalRows) {
    // Holds the producer back until its quick rows have been seen in a publication. Without it the
    // final rows could be ready before the quick ones were shown, and the test would depend on
    // timing.
    Gate quickShown;
    TOverviewCalculationOptions options = Options();
    options.Producers.ConsumerStorage = [&](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                                            const TConsumerQuickRowsProc& onQuickRows,
                                            const TAnalysisTargetPtr&) {
        onQuickRows({ReviewItem("quick")});
        // If the quick publication never comes, the wait runs out, this check fails and the
        // producer still returns, so the calculation can end.
        EXPECT_TRUE(quickShown.Wait());
        return std::vector<TConsumerStorageInfo>{ReviewItem("final", 2 * kGiB), ReviewItem("second")};
    };
    TOverviewCalculationRequest request = Request();
    request.OnProgress = [&](TOverviewProgressStage stage, TScanOverviewResultPtr result) {
        // Tests the loading flag as well as the stage: only a publication that announces more rows
        // is the quick pass.
        if (stage == opsReviewItems && result->ReviewItemsLoading)
            quickShown.Open();
        // The pointer is moved away here, so the flag has to be read before this line.
        fPublished.push_back({stage, std::move(result)});
    };
    const TScanOverviewResultPtr result = CalculateOverview(request, options);
    ASSERT_TRUE(result);
    using TReview = std::pair<std::vector<std::string>, bool>;
    // The final rows replace the quick one instead of joining it: "quick" is absent from the
    // second publication.
    EXPECT_EQ(ReviewPublications(), (std::vector<TReview>{{{"quick"}, true}, {{"final", "second"}, false}}));
    EXPECT_EQ(test::CaptionsOf(result->ReviewItems), (std::vector<std::string>{"final", "second"}));
    EXPECT_FALSE(result->ReviewItemsLoading);
}

TEST_F(OverviewCalculationTest, TheQuickPassAndTheEndSeenInOnePollPublishInThatOrder) {
    // Written on the producer's side and read in the progress callback, hence atomic.
    std::atomic<bool> consumerDone{false};
    TOverviewCalculationOptions options = Options();
    options.Producers.ConsumerStorage = [&](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&,
                                            const TConsumerQuickRowsProc& onQuickRows,
                                            const TAnalysisTargetPtr&) {
        onQuickRows({ReviewItem("quick")});
        // Set before the return, so it says only that the quick rows were handed over, not that
        // the producer has ended. The pause in the progress callback covers the rest.
        consumerDone = true;
        return std::vector<TConsumerStorageInfo>{ReviewItem("final")};
    };
    TOverviewCalculationRequest request = Request();
    request.OnProgress = [&](TOverviewProgressStage stage, TScanOverviewResultPtr result) {
        // The last publication before the producers are polled: let every one end first.
        if (stage == opsFolderAndFileAnalysis) {
            // The loop has no time limit, so it relies on the producer having been started before
            // this stage is published.
            while (!consumerDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        fPublished.push_back({stage, std::move(result)});
    };
    ASSERT_TRUE(CalculateOverview(request, options));
    using TReview = std::pair<std::vector<std::string>, bool>;
    // Although the final rows were ready at the first look, the quick ones are still published
    // first, and still marked as loading.
    EXPECT_EQ(ReviewPublications(), (std::vector<TReview>{{{"quick"}, true}, {{"final"}, false}}));
    const auto lines = test::LogLinesOf("ConsumerStorage");
    // Only the start of the line is compared; what follows the row count is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Publishing 1 quick row(s) ");
    }));
}

// The producer stops without ever calling the quick-rows callback, so there is nothing to show
// early.
TEST_F(OverviewCalculationTest, AFailureBeforeTheQuickPassPublishesTheReviewOnce) {
    TOverviewCalculationOptions options = Options();
    options.Producers.ConsumerStorage =
        [](TIndexedRootFolder*, const TConsumerStorageCancellationCheck&, const TConsumerQuickRowsProc&,
           const TAnalysisTargetPtr&) -> std::vector<TConsumerStorageInfo> { throw EAbort("stopped"); };
    ASSERT_TRUE(CalculateOverview(Request(), options));
    using TReview = std::pair<std::vector<std::string>, bool>;
    // Exactly one publication, with no rows and loading false: a failed producer still ends the
    // loading state.
    EXPECT_EQ(ReviewPublications(), (std::vector<TReview>{{{}, false}}));
}

TEST_F(OverviewCalculationTest, ALargeFileInAFolderAProducerCleansIsDropped) {
    TOverviewCalculationOptions options = Options();
    options.Producers.ReclaimableData = [](TIndexedRootFolder*, const TAnalysisTargetPtr&,
                                           const TReclaimableDataCancellationCheck&) {
        // The row names /data/cache, while the file lies two levels down in cache/pkg. Both the
        // file and its folder must go, so coverage reaches through the whole subtree.
        return std::vector<TReclaimableDataInfo>{CleanupItem("package cache", {"/data/cache"})};
    };
    const TScanOverviewResultPtr result = CalculateOverview(Request(), options);
    ASSERT_TRUE(result);
    EXPECT_EQ(test::CaptionsOf(result->LargeFiles),
              (std::vector<std::string>{"big/one/a", "big/two/a", "disk.iso"}));
    EXPECT_EQ(test::CaptionsOf(result->Concentrations), (std::vector<std::string>{"big/one", "big/two"}));
    std::vector<bool> suppressed;
    for (const TPublication& p : fPublished)
        if (p.Stage == opsFolderAndFileAnalysis)
            suppressed.push_back(p.Result->SuppressComparisonPresentation);
    // The analysis appears twice: first as found, then again after the cleanup row has removed
    // what it covers. Only the repeat has the flag that suppresses the comparison.
    EXPECT_EQ(suppressed, (std::vector<bool>{false, true}));
    // The very first publication comes before any producer's rows have been taken in.
    EXPECT_EQ(test::CaptionsOf(fPublished.front().Result->Cleanup), (std::vector<std::string>{}));
    // The search result is dereferenced at once, so at least one analysis publication must exist.
    // The reference stays valid as long as fPublished holds the pointer.
    const TScanOverviewResult& first =
        *std::find_if(fPublished.begin(), fPublished.end(), [](const TPublication& p) {
             return p.Stage == opsFolderAndFileAnalysis;
         })->Result;
    EXPECT_EQ(test::CaptionsOf(first.LargeFiles),
              (std::vector<std::string>{"big/one/a", "big/two/a", "disk.iso", "cache/pkg/old.deb"}));
    EXPECT_EQ(test::CaptionsOf(first.Concentrations),
              (std::vector<std::string>{"big/one", "big/two", "cache/pkg"}));
    // Dropping covered files trims the large files and the concentrations but takes nothing from
    // the change rows.
    EXPECT_EQ(first.Changed.size(), result->Changed.size());
    EXPECT_TRUE(first.Cleanup.empty());
}

TEST_F(OverviewCalculationTest, KnownIisRowsStandForItsProducer) {
    TOverviewCalculationRequest request = Request();
    // Deployed-site rows alone are enough to replace the producer; no log rows are given, which
    // the log line below reports as 0.
    request.KnownIisDeployedSiteItems = {{.Kind = cskIisDeployedSites, .Caption = "sites", .Amount = kGiB}};
    ASSERT_TRUE(CalculateOverview(request, Options()));
    // Two of the three producers ran: the known rows took the place of the IIS one.
    EXPECT_EQ(fCalls, 2);
    const auto lines = test::LogLinesOf("IisLogStorage");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Publishing 0 cached log and 1 cached deployed-site row(s)."),
        lines.end());
    using TReview = std::pair<std::vector<std::string>, bool>;
    // The known row is shown at once, with loading still true because the consumer storage
    // producer has yet to deliver.
    EXPECT_EQ(ReviewPublications().front(), (TReview{{"sites"}, true}));
}

TEST_F(OverviewCalculationTest, WithoutProgressTheSameResult) {
    const TScanOverviewResultPtr published = CalculateOverview(Request(), Options());
    TOverviewCalculationRequest quiet = Request();
    quiet.OnProgress = nullptr;
    const TScanOverviewResultPtr alone = CalculateOverview(quiet, Options());
    // Both pointers are dereferenced below, so a null has to end the test here.
    ASSERT_TRUE(published && alone);
    // All members in this list must have the same type, or the loop does not compile. The sections
    // are compared by path and order; a difference in amounts alone would not show.
    for (auto section : {&TScanOverviewResult::Cleanup, &TScanOverviewResult::ReviewItems,
                         &TScanOverviewResult::Changed, &TScanOverviewResult::ChangedMissing,
                         &TScanOverviewResult::Concentrations, &TScanOverviewResult::LargeFiles,
                         &TScanOverviewResult::SystemFiles, &TScanOverviewResult::NonWindowsCleanup})
        EXPECT_EQ(test::PathsOf((*alone).*section), test::PathsOf((*published).*section));
    EXPECT_EQ(alone->ChangeCaption, published->ChangeCaption);
    // Holds only because the clock is fixed; real durations would differ between the two runs.
    EXPECT_EQ(alone->ComparisonMeasurementDetail, published->ComparisonMeasurementDetail);
    EXPECT_EQ(alone->ComparisonExcludedPaths, published->ComparisonExcludedPaths);
}

TEST_F(OverviewCalculationTest, CancellationAtEveryStepReturnsNullAndPublishesNothingAfter) {
    int finishedAt = 0;
    // Limit 0 cancels at the first question, and each pass lets one more go by, so every point
    // that asks is hit once before a run completes. finishedAt doubles as the stop flag, with 0
    // meaning no run has completed yet. The upper bound ends the loop if none ever does.
    for (int limit = 0; limit < 100000 && !finishedAt; ++limit) {
        fPublished.clear();
        // Counts the questions answered so far. With limit 2 the first two are answered no and the
        // third yes.
        int asked = 0;
        // Once true, cancelled stays true, as a real cancellation would, and the counter stops. A
        // publication that arrives while it is true sets publishedAfter.
        bool cancelled = false, publishedAfter = false;
        TOverviewCalculationRequest request = Request();
        // The scripted producers never ask, so only the calculating thread counts.
        request.IsCancelled = [&] { return cancelled = cancelled || asked++ >= limit; };
        request.OnProgress = [&](TOverviewProgressStage, TScanOverviewResultPtr) {
            publishedAfter |= cancelled;
        };
        const TScanOverviewResultPtr result = CalculateOverview(request, Options());
        EXPECT_FALSE(publishedAfter) << limit;
        // A null result is accepted only if cancellation was really reported; a null for another
        // reason fails.
        if (result)
            finishedAt = limit;
        else
            EXPECT_TRUE(cancelled) << limit;
    }
    // The first limit that completes equals the number of questions a whole run asks. More than
    // twenty are required, since with a few the loop would have tested hardly any step. It also
    // fails if no run completed.
    EXPECT_GT(finishedAt, 20);
}

} // namespace
} // namespace bh
