// The session's targeted refresh with a view that records what it was told:
// the rows let go before the task and shown again when it is published, and
// nothing shown by a window that has gone or is closing.

#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresher.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh {
namespace {

// Runs the session's folder refresher against a real temporary folder, with a view and callbacks
// that only record what reaches them. A refresh lets the view's rows go, reads the folders in a
// task held in the session's scan slot, then reports back through the UI loop: rows shown again,
// scan completion, and the caller's OnComplete. A waiting close replaces the first two with the
// Close callback, and a detached window gets none of them. The tests therefore have to run the
// loop before they look at results.
class RecordingView : public IFolderRefreshView {
public:
    std::vector<std::string> Released;
    int ShownAgain = 0;

    IReleasedFolderRowsPtr ReleaseRefreshTargets(std::vector<TFolderRefreshTarget>& targets,
                                                 uint64_t) override {
        for (const TFolderRefreshTarget& target : targets)
            Released.push_back(target.Path);
        struct TRows : IReleasedFolderRows {
            // Refers to the view's own counter, so the view must outlive the rows object it hands
            // out.
            int& Shown;
            explicit TRows(int& shown) : Shown(shown) {}
            void ShowAgain() override { ++Shown; }
        };
        return std::make_unique<TRows>(ShownAgain);
    }
};

class FolderRefresherTest : public test::PlainUiLoopTest {
protected:
    void SetUp() override {
        fDisk.WriteFile("a/one.txt", "1");
        fDisk.WriteFile("a/inner/two.txt", "2");
        fDisk.WriteFile("b/three.txt", "3");
        auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        root->CheckInitialize();
        // The scan is published and marked as shown before the window attaches, so each test
        // starts with a finished scan to refresh.
        fSession.GetState().PublishCurrentScan(std::move(root));
        fSession.SetResultsPublished(true);
        fSession.GetFolderRefresher().Attach({.View = &fView,
                                              .Shell = &fShell,
                                              .CompleteScan =
                                                  [this](TScanCompletion completion) {
                                                      fCompletions.push_back(completion);
                                                      fPublishedAtCompletion = fSession.AreResultsPublished();
                                                  },
                                              .Close = [this] { ++fCloses; }});
    }
    // fShell and fView are declared after fSession and so are destroyed before it. Detaching here
    // keeps the refresher from holding pointers to them, or callbacks into the fixture, while the
    // members go.
    void TearDown() override { fSession.GetFolderRefresher().Detach(); }

    bool Ended() {
        // Waits for a count above zero, so a test that refreshes twice must set fEnded back to 0
        // first or the second wait returns at once.
        return fLoop->RunUntil([&] { return fEnded > 0; }, 60000);
    }
    TFolderRefreshRequest Request(std::vector<std::string> paths) {
        return {.Paths = std::move(paths), .OnComplete = [this] { ++fEnded; }, .RefreshOverview = true};
    }

    test::TempFolder fDisk;
    TScanSession fSession;
    test::FakeShell fShell;
    RecordingView fView;
    std::vector<TScanCompletion> fCompletions;
    // The slot's task is still there as the refresh completes; its end clears the mark.
    bool fPublishedAtCompletion = false;
    int fCloses = 0;
    int fEnded = 0;
};

TEST_F(FolderRefresherTest, TheOutermostFoldersAreReadAgainAndShownLikeAScansEnd) {
    fDisk.WriteFile("a/inner/new.txt", "n");
    // Three paths shrink to one target: a/inner lies inside a, which is read with its subfolders,
    // and missing is not in the scan.
    ASSERT_TRUE(fSession.GetFolderRefresher().RefreshScanFolders(
        Request({fDisk / "a/inner", fDisk / "a", fDisk / "missing"})));
    EXPECT_EQ(fView.Released, std::vector<std::string>{fDisk / "a"});
    // The loop has not run yet: the rows are released and the published mark is cleared inside the
    // starting call itself, while the task occupies the slot.
    EXPECT_TRUE(fSession.HasScanTask());
    EXPECT_FALSE(fSession.AreResultsPublished());
    ASSERT_TRUE(Ended());

    EXPECT_EQ(fView.ShownAgain, 1);
    ASSERT_EQ(fCompletions.size(), 1u);
    EXPECT_TRUE(fCompletions[0].RunFollowUpWork);
    EXPECT_FALSE(fCompletions[0].TakeAutomaticSnapshot);
    EXPECT_TRUE(fPublishedAtCompletion);
    // The three files from SetUp plus a/inner/new.txt make 4, which shows that refreshing a
    // reached its subfolder.
    EXPECT_EQ(fSession.GetCurrentScan()->GetTotalFileNumber(), 4);
    EXPECT_EQ(fCloses, 0);

    // No path of the scan: nothing runs, and the caller goes on at once.
    fEnded = 0;
    // OnComplete runs before the task leaves the slot, so Ended() alone does not mean that the
    // slot is free for another refresh.
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.HasScanTask(); }, 60000))
        << "the refresh's task ended";
    // True here means the request was dealt with, not that a task was started: OnComplete has
    // already run when the call returns, with no turn of the loop.
    EXPECT_TRUE(fSession.GetFolderRefresher().RefreshScanFolders(Request({fDisk / "missing"})));
    EXPECT_EQ(fEnded, 1);
    EXPECT_EQ(fView.Released.size(), 1u);
}

TEST_F(FolderRefresherTest, AWaitingCloseEndsItAndAGoneWindowHearsNothing) {
    ASSERT_TRUE(fSession.GetFolderRefresher().RefreshScanFolders(Request({fDisk / "b"})));
    // Set after the start but before the loop runs, so the refresh meets the waiting close when it
    // ends.
    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, true);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(fCloses, 1);
    EXPECT_EQ(fView.ShownAgain, 0) << "the window closes: its rows are not shown again";
    EXPECT_TRUE(fCompletions.empty());
    // The task's end comes after the refresh's, and frees the slot.
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.HasScanTask(); }, 60000));

    // Without this the next refresh would end in a close as well, and the detached case would not
    // be tested by itself.
    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
    fEnded = 0;
    ASSERT_TRUE(fSession.GetFolderRefresher().RefreshScanFolders(Request({fDisk / "a"})));
    // Fetched before Detach() so that the test has its own hold on the task and can wait for it.
    const ITaskPtr task = fSession.GetScanTask();
    fSession.GetFolderRefresher().Detach();
    task->Wait(INFINITE);
    // Wait() blocks this thread without running the loop; whatever the task left for the loop is
    // handled here, and must find the window gone.
    fLoop->ProcessPendingWork();
    // Even the caller's own callback is silent after a detach, unlike the waiting close above,
    // where it still ran.
    EXPECT_EQ(fEnded, 0);
    EXPECT_EQ(fView.ShownAgain, 0);
    // Without a window nothing starts.
    EXPECT_FALSE(fSession.GetFolderRefresher().RefreshScanFolders(Request({fDisk / "a"})));
}

} // namespace
} // namespace bh
