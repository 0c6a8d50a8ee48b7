// The session's Qt-free core while scans replace one another: folder reads
// of the targeted refresh and its queue, the overview's calculation and its
// search for possible duplicates, and a reader whose lease holds the tree
// all run on the pool while the UI thread replaces the shown scan as
// the window does, and a reader of the first tree never ends meanwhile.
// Run under ThreadSanitizer: a root freed while anything still reads it, or
// published by a read of another, shows as a race.

#include "overview/overview_refresh_controller.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresher.h"
#include "support/fake_shell.h"
#include "support/null_overview_presenter.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace bh {
namespace {

// Lets go of no rows: the test has no folder tree.
class NoRows : public IFolderRefreshView {
public:
    IReleasedFolderRowsPtr ReleaseRefreshTargets(std::vector<TFolderRefreshTarget>&, uint64_t) override {
        struct TRows : IReleasedFolderRows {
            void ShowAgain() override {}
        };
        return std::make_unique<TRows>();
    }
};

// Counts every entry below the folder.
int64_t CountEntries(const TIndexedFolder* folder) {
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    folder->GetChildrenSnapshot(files, folders);
    int64_t count = static_cast<int64_t>(files.size() + folders.size());
    for (const TIndexedFolder* sub : folders)
        count += CountEntries(sub);
    return count;
}

class ScanReplacementTsanTest : public test::PlainUiLoopTest {
protected:
    TScanSession fSession;
    test::FakeShell fShell;
    test::NullOverviewPresenter fPane;
    NoRows fRows;
    TOverviewRefreshRequests fOverviewRefreshes;
    test::TempFolder fDisk;

    void SetUp() override {
        for (int f = 0; f < 20; ++f)
            for (int i = 0; i < 30; ++i)
                fDisk.WriteFile("f" + std::to_string(f) + "/copy" + std::to_string(i % 5) + ".bin",
                                std::string(4096, 'x'));
    }
    // A real scan of the folder becomes the shown one.
    void ShowScan() {
        auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        root->CheckInitialize();
        root->WaitToComplete();
        fSession.GetState().PublishCurrentScan(std::move(root));
    }
    // What the window's scan command does to the shown scan before the next
    // one's task starts: the readers are cancelled and not waited for, the
    // slot's task is, from the event loop, as the window goes on once it ended.
    void ReplaceScan() {
        TScanReplacement replacement(fSession);
        fSession.NotifyScanCancelling({.Generation = fSession.GetGeneration() + 1});
        fSession.CancelTreeReaders();
        fSession.AdvanceGeneration();
        if (TIndexedRootFolder* scan = fSession.GetCurrentScan())
            scan->SetCancelled(true);
        fSession.MarkScanTaskStopping();
        ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.HasScanTask(); }, 60000));
        fSession.SetResultsPublished(false);
        fSession.CancelCleanupRefresh();
        fSession.RetireCurrentScan();
        ShowScan();
        fSession.SetResultsPublished(true);
    }
};

TEST_F(ScanReplacementTsanTest, ScansReplaceOneAnotherWhileReadsRefreshesAndCalculationsRun) {
    TOverviewRefreshController controller(fSession, fShell, fOverviewRefreshes);
    controller.SetPresenter(&fPane);
    TObserverRegistration registration = fSession.AddObserver(controller, "Overview");
    TFolderRefreshHost host;
    host.View = &fRows;
    host.Shell = &fShell;
    fSession.GetFolderRefresher().Attach(host);
    ShowScan();
    fSession.SetResultsPublished(true);

    std::atomic<int64_t> counted{0};
    std::atomic<int> replaced{0};
    std::vector<ITaskPtr> readers;
    // A reader of the first tree that ignores its cancel until the test's end
    // (a hash of a file on a mount that does not answer).
    std::atomic<bool> released{false};
    TIndexedRootFolder* first = fSession.GetCurrentScan();
    ITreeReaderLeasePtr stuck = fSession.TryAcquireTreeReaderLease(first, fSession.GetGeneration());
    ASSERT_NE(stuck, nullptr);
    readers.push_back(fSession.StartTreeReaderTask(stuck, [first, &released, &counted] {
        released.wait(false);
        counted += CountEntries(first);
    }));
    int ended = 0;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        // Two folder reads, one running and one queued behind it.
        for (const char* folder : {"/f1", "/f2"}) {
            TReviewRefreshRequest read;
            read.Paths = {fDisk.Path() + folder};
            read.OnComplete = [&ended] { ++ended; };
            fSession.GetFolderRefresher().QueueReviewRefresh(std::move(read));
        }
        const bool readerRound = round % 2 == 1;
        if (readerRound) {
            // Both reads end, whatever the first tree's reader does, and their task leaves the slot.
            ASSERT_TRUE(fLoop->RunUntil(
                [&] { return fSession.GetReviewRefreshQueue().IsEmpty() && !fSession.HasScanTask(); },
                60000));
            // A reader whose lease holds the tree ignores its cancel: it walks the tree once it was replaced.
            TIndexedRootFolder* scan = fSession.GetCurrentScan();
            ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(scan, fSession.GetGeneration());
            ASSERT_NE(lease, nullptr);
            readers.push_back(fSession.StartTreeReaderTask(lease, [scan, round, &replaced, &counted] {
                for (int seen = replaced.load(); seen <= round; seen = replaced.load())
                    replaced.wait(seen);
                counted += CountEntries(scan);
            }));
        }
        controller.RefreshOverviewPane(
            {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Replace});
        ReplaceScan();
        EXPECT_TRUE(fSession.GetReviewRefreshQueue().IsEmpty()) << "the old scan's reads are dropped";
        if (readerRound) {
            // (An earlier scan's reader or cancelled calculation may still be letting go of its own.)
            EXPECT_GE(fSession.GetRetirement().GetHeldCount(), 1u) << "the reader holds the old tree";
        }
        ++replaced;
        replaced.notify_all();
        fLoop->ProcessPendingWork();
        // Once what ran on the replaced tree let go, every answer about the new tree is yes.
        ASSERT_TRUE(fLoop->RunUntil(
            [&] {
                return !controller.IsOverviewAnalysisBusy() &&
                       !controller.GetAutomaticDuplicates().IsRunning() && fSession.GetTreeHandleCount() == 0;
            },
            60000));
        EXPECT_TRUE(fSession.HasAnyTreeReaders()) << "the first tree's reader still runs";
        const std::vector<std::pair<std::string, bool>> answers = {
            {"Scan", fSession.CanStartScan()},
            {"Refresh", fSession.CanRescan()},
            {"tree changes", !fSession.MustTreeChangesWait()},
            {"folder reads", fSession.CanRefreshFolders()},
            {"queued reads", fSession.CanStartQueuedRefresh()},
            {"idle", fSession.IsScanIdle()},
            {"comparison", fSession.CanChangeComparison()},
            {"overview", fSession.CanStartOverviewRefresh()},
            {"tree readers", fSession.CanStartTreeReader()},
            {"tree edits", fSession.CanModifyTree()},
        };
        for (const auto& [answer, available] : answers)
            EXPECT_TRUE(available) << answer << " in round " << round;
    }
    released = true;
    released.notify_all();
    for (const ITaskPtr& reader : readers)
        reader->Wait(INFINITE);
    ASSERT_TRUE(fLoop->RunUntil(
        [&] {
            return fSession.GetRetirement().GetHeldCount() == 0 && !controller.IsOverviewAnalysisBusy() &&
                   !controller.GetAutomaticDuplicates().IsRunning() && !fSession.IsCleanupRefreshActive() &&
                   !fSession.HasAnyTreeReaders();
        },
        60000));
    EXPECT_EQ(ended, 2 * kRounds) << "every queued read's caller went on";
    EXPECT_EQ(counted.load(), (kRounds / 2 + 1) * CountEntries(fSession.GetCurrentScan()));
    fSession.GetFolderRefresher().Detach();
    registration.Reset();
}

} // namespace
} // namespace bh
