// The calculation and its producer tasks on several threads: the producers
// write their results while the calculation polls them, and a calculation,
// cancelled or not, never returns while one of its producers still runs.

#include "overview/overview_calculation.h"
#include "overview/overview_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace bh {
namespace {

using test::kGiB;
using test::MemoryTree;

// Runs one calculation for each cancellation delay, with three fake producers that sleep in short
// steps, poll their check and then hand over rows. Each producer raises a shared count on entry
// and lowers it once its rows are built. The test reads that count as soon as CalculateOverview
// returns, then ties a null result to the cancel flag and inspects the rows of a run that
// finished.
class OverviewCalculationTsanTest : public test::OverviewTest {
protected:
    // Each producer works a while, asking the check as it goes, and writes its rows.
    TOverviewProducers Producers() {
        // A cancel only cuts the sleeping short: the producer still builds its rows afterwards, so
        // writes also happen in cancelled runs.
        auto work = [](const std::function<bool()>& isCancelled, int milliseconds) {
            for (int i = 0; i < milliseconds && !isCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // The producers copy these lambdas, but the captured pointer makes every copy change the
        // same fixture counter.
        auto begin = [this] { ++fRunning; };
        auto done = [this] { --fRunning; };
        return {
            .IisStorage =
                [=](TIndexedRootFolder*, const TConsumerStorageCancellationCheck& check,
                    const TAnalysisTargetPtr&, std::vector<TConsumerStorageInfo>& logs,
                    std::vector<TConsumerStorageInfo>& sites) {
                    begin();
                    work(check, 20);
                    // Written through the caller's references before done(), so the write falls
                    // inside the counted span.
                    logs = {{.Kind = cskIisLogs, .Caption = "logs", .Amount = kGiB}};
                    sites = {{.Kind = cskIisDeployedSites, .Caption = "sites", .Amount = kGiB}};
                    done();
                },
            .ReclaimableData =
                [=](TIndexedRootFolder*, const TAnalysisTargetPtr&,
                    const TReclaimableDataCancellationCheck& check) {
                    begin();
                    work(check, 30);
                    std::vector<TReclaimableDataInfo> rows = {
                        {.Kind = rdkPipCache, .Caption = "pip", .Paths = {"/data/cache"}, .Amount = kGiB}};
                    done();
                    return rows;
                },
            .ConsumerStorage =
                [=](TIndexedRootFolder*, const TConsumerStorageCancellationCheck& check,
                    const TConsumerQuickRowsProc& onQuickRows, const TAnalysisTargetPtr&) {
                    begin();
                    work(check, 10);
                    // Quick rows come after about 10 ms and the final ones about 40 ms later; the
                    // test expects "final" to have replaced "quick".
                    onQuickRows({{.Kind = cskDownloads, .Caption = "quick", .Amount = kGiB}});
                    work(check, 40);
                    std::vector<TConsumerStorageInfo> rows = {
                        {.Kind = cskDownloads, .Caption = "final", .Amount = kGiB}};
                    done();
                    return rows;
                }};
    }

    std::atomic<int> fRunning{0};
};

TEST_F(OverviewCalculationTsanTest, NeverReturnsWhileAProducerRuns) {
    MemoryTree tree;
    for (int i = 0; i < 200; ++i)
        tree.File("folder" + std::to_string(i % 20) + "/file" + std::to_string(i), (i % 7) * kGiB / 3);
    tree.File("cache/pkg/a", 2 * kGiB);
    const auto saved = test::SaveAndLoad(tree);
    // -1 never cancels and 0 cancels at the first check. The others fall around the producers'
    // nominal ends at 20, 30 and 50 ms: 15, for example, comes after the quick rows but before the
    // first end.
    for (int cancelAfterMs : {-1, 0, 5, 15, 25, 35, 60}) {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> cancelled{false};
        int published = 0;
        const TScanOverviewResultPtr result = CalculateOverview(
            {.CurrentScan = tree.Root(),
             .ReferenceScan = saved.get(),
             .IsCancelled =
                 [&] {
                     // The flag is set only when someone asks after the deadline, and then stays
                     // set. At 60 ms the calculation may finish unasked, so either outcome is
                     // valid.
                     if (cancelAfterMs >= 0 &&
                         std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(cancelAfterMs))
                         cancelled = true;
                     return cancelled.load();
                 },
             .OnProgress = [&](TOverviewProgressStage,
                               TScanOverviewResultPtr partial) { published += partial != nullptr; }},
            {.Producers = Producers(),
             .Target = {.VolumeRoot = "/", .FileSystemName = "ext4"},
             .SwapFiles = std::vector<std::string>{}});
        EXPECT_EQ(fRunning, 0) << cancelAfterMs;
        // Compares with the flag, not the delay, because a late deadline may never have been
        // noticed.
        EXPECT_EQ(result == nullptr, cancelled.load()) << cancelAfterMs;
        if (result) {
            EXPECT_EQ(test::CaptionsOf(result->ReviewItems), (std::vector<std::string>{"sites", "final"}));
            EXPECT_GT(published, 3);
        }
    }
}

} // namespace
} // namespace bh
