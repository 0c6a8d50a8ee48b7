// A rescan while the overview's search for possible duplicates reads the
// tree: the scan's cancel stops and waits for the search before the old tree
// is freed, and the new scan's search runs on the new tree.

#include "overview/overview_refresh_controller.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/fake_shell.h"
#include "support/null_overview_presenter.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <string>

namespace bh {
namespace {

constexpr int64_t kMiB = 1048576;

class NoPane : public test::NullOverviewPresenter {
public:
    int Applied = 0;
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult&, int32_t) override { ++Applied; }
};

// Many large files of the same few names, so that the search has a while to walk.
std::unique_ptr<TIndexedRootFolder> LargeTree(const std::string& root) {
    auto tree = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = root});
    for (int f = 0; f < 300; ++f) {
        TIndexedFolder* folder = test::AddFolder(tree.get(), "f" + std::to_string(f));
        for (int i = 0; i < 40; ++i)
            test::AddFile(folder, "copy" + std::to_string(i % 7) + ".bin", 11 * kMiB, 11 * kMiB);
    }
    return tree;
}

class AutomaticDuplicateSearchTsanTest : public test::PlainUiLoopTest {};

TEST_F(AutomaticDuplicateSearchTsanTest, ARescanWhileTheSearchReadsTheTreeFreesTheOldTreeOnlyAfterIt) {
    TScanSession session;
    test::FakeShell shell;
    NoPane pane;
    std::atomic<int> searches{0};
    TOverviewRefreshRequests overviewRefreshes;
    TOverviewRefreshController controller(
        session, shell, overviewRefreshes,
        TOverviewRefreshServices{
            .Calculate = [](const TOverviewCalculationRequest&) -> TScanOverviewResultPtr {
                return std::make_unique<TScanOverviewResult>();
            },
            .CalculateDuplicates =
                [&](TIndexedRootFolder* scan, int32_t maxGroups,
                    const TAutomaticDuplicateCancellationCheck& check) {
                    ++searches;
                    return CalculateAutomaticDuplicateCandidates(scan, maxGroups, check);
                }});
    controller.SetPresenter(&pane);
    TObserverRegistration registration = session.AddObserver(controller, "Overview");
    session.GetState().PublishCurrentScan(LargeTree("/first"));

    for (int round = 0; round < 5; ++round) {
        controller.RefreshOverviewPane(
            {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Replace});
        ASSERT_TRUE(fLoop->RunUntil([&] { return searches.load() > round; }, 5000));
        // The rescan: the session's cancel asks the readers of the tree to
        // stop, and the tree goes once they let go of it.
        session.NotifyScanCancelling({.Generation = session.GetGeneration()});
        session.RetireCurrentScan();
        session.AdvanceGeneration();
        session.AdvancePresentationGeneration();
        session.GetState().PublishCurrentScan(LargeTree("/scan" + std::to_string(round)));
    }
    // The last scan's search runs to its end and lands.
    controller.RefreshOverviewPane(
        {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Replace});
    ASSERT_TRUE(fLoop->RunUntil(
        [&] {
            return !controller.GetAutomaticDuplicates().IsRunning() && !controller.IsOverviewAnalysisBusy();
        },
        20000));
    fLoop->ProcessPendingWork();
    EXPECT_GE(pane.Applied, 1);
    EXPECT_EQ(controller.GetAutomaticDuplicates().GetKept().Result.Groups.size(), 7u);
    registration.Reset();
}

} // namespace
} // namespace bh
