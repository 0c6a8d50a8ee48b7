// The targeted refresh's Qt-free parts: the worker that reads folders of a
// scan again, and the queue of refresh requests.

#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresh.h"
#include "session/review_refresh_queue.h"
#include "session/scan_path_lookup.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Reads chosen folders of a finished scan again with RefreshFolderTargets and checks the reported
// savings, the error text and the updated tree; a separate test drives TReviewRefreshQueue without
// touching a disk. The order of steps matters in the fixture's tests: write files, Scan(), build
// targets, change the disk, then refresh. A target holds a raw pointer into the scanned tree and
// the size its folder had when the target was made, so the tree must outlive it.
class FolderRefreshTest : public ::testing::Test {
protected:
    test::TempFolder fLogs;
    // Declared after fLogs because its initializer reads fLogs.Path(), and members are built in
    // the order of their declaration.
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    test::TempFolder fDisk;

    std::unique_ptr<TIndexedRootFolder> Scan() {
        auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        root->CheckInitialize();
        return root;
    }
    TFolderRefreshTarget Target(TIndexedRootFolder& root, const std::string& relative) {
        TFolderRefreshTarget target;
        target.Path = fDisk / relative;
        // The result is used without a null check, so relative must name a folder that the scan
        // already holds.
        target.Folder = FindScanFolderByPath(&root, target.Path);
        target.PreviousAllocatedSize = target.Folder->GetTotalAllocatedFolderSize();
        return target;
    }
};

TEST_F(FolderRefreshTest, EachFolderIsReadAgainAndWhatItLostIsMeasured) {
    fDisk.WriteFile("a/big.bin", std::string(64 * 1024, 'x'));
    fDisk.WriteFile("a/small.txt", "s");
    fDisk.WriteFile("b/one.txt", "1");
    auto root = Scan();
    std::vector<TFolderRefreshTarget> targets = {Target(*root, "a"), Target(*root, "b")};
    const int64_t before = targets[0].PreviousAllocatedSize;
    ASSERT_EQ(::unlink((fDisk / "a/big.bin").c_str()), 0);
    fDisk.WriteFile("b/grown.bin", std::string(64 * 1024, 'g'));

    TFolderRefreshOutcome outcome =
        RefreshFolderTargets(targets, {.TrackSavings = true, .AdditionalSavingsCandidates = {{"/extra", 7}}});
    EXPECT_EQ(outcome.ErrorMessage, "");
    // The candidate handed in through the options comes first, then the targets in their own
    // order: 1 + 2 = 3.
    ASSERT_EQ(outcome.SavingsCandidates.size(), 3u);
    EXPECT_EQ(outcome.SavingsCandidates[0].Path, "/extra");
    EXPECT_EQ(outcome.SavingsCandidates[1].Path, fDisk / "a");
    EXPECT_EQ(outcome.SavingsCandidates[1].AllocatedSize,
              before - targets[0].Folder->GetTotalAllocatedFolderSize());
    EXPECT_GT(outcome.SavingsCandidates[1].AllocatedSize, 0);
    // A folder that grew lost nothing.
    EXPECT_EQ(outcome.SavingsCandidates[2].AllocatedSize, 0);
    // Three files at the scan, less big.bin, plus grown.bin, gives 3 again: the root's total
    // follows the refreshed folders.
    EXPECT_EQ(root->GetTotalFileNumber(), 3);
    EXPECT_EQ(targets[0].Folder->FindChild("big.bin"), nullptr);
    // Without savings tracking every folder counts 0.
    outcome = RefreshFolderTargets(targets, {});
    // These options carry no extra candidate, so index 0 is now folder a.
    EXPECT_EQ(outcome.SavingsCandidates[0].AllocatedSize, 0);
}

TEST_F(FolderRefreshTest, AFolderThatFailsDoesNotStopTheOthers) {
    fDisk.WriteFile("locked/x.txt", "x");
    fDisk.WriteFile("open/y.txt", "y");
    auto root = Scan();
    std::vector<TFolderRefreshTarget> targets = {Target(*root, "locked"), Target(*root, "open")};
    // Written after the scan, so finding z.txt in the tree later proves that the second target was
    // read although the first one failed.
    fDisk.WriteFile("open/z.txt", "z");
    // Gone from disk: its listing fails.
    ASSERT_EQ(::unlink((fDisk / "locked/x.txt").c_str()), 0);
    // rmdir removes only an empty folder, which is why x.txt is unlinked first.
    ASSERT_EQ(::rmdir((fDisk / "locked").c_str()), 0);
    TFolderRefreshOutcome outcome = RefreshFolderTargets(targets, {});
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the failed folder's path and a colon.
    EXPECT_EQ(outcome.ErrorMessage.rfind(fDisk / "locked: ", 0), 0u) << outcome.ErrorMessage;
    EXPECT_EQ(outcome.ErrorMessage.find("\r\n"), std::string::npos);
    // Two targets but one candidate: the folder that failed adds none, so candidates cannot be
    // matched to targets by index after an error.
    EXPECT_EQ(outcome.SavingsCandidates.size(), 1u);
    EXPECT_NE(targets[1].Folder->FindChild("z.txt"), nullptr);
}

TEST(ReviewRefreshQueue, RequestsOfAnOlderPresentationOrTreeAreDroppedWithTheirCompletion) {
    TReviewRefreshQueue queue;
    std::vector<std::string> completed;
    auto request = [&](const std::string& name, int32_t presentation, int32_t scanGeneration) {
        TReviewRefreshRequest r;
        r.Paths = {name};
        r.ExpectedPresentationGeneration = presentation;
        r.ScanGeneration = scanGeneration;
        // The name is captured by value because the callback runs after this helper has returned;
        // completed outlives the queue's use of it.
        r.OnComplete = [&completed, name] { completed.push_back(name); };
        return r;
    };
    // The shown tree came with scan generation 7; the overview shows presentation 4.
    queue.Append(request("stale presentation", 3, 7));
    queue.Append(request("untied", -1, -1));
    queue.Append(request("older tree", -1, 6));
    queue.Append(request("current", 4, 8));
    TReviewRefreshRequest next;
    // Presentation 3 is not 4, so the first request is dropped and its callback runs. The next one
    // has -1 for both numbers, which ties it to nothing, and it is taken. The rest is not looked
    // at yet: "older tree" has not completed.
    ASSERT_TRUE(queue.TakeNext(4, 7, next));
    EXPECT_EQ(next.Paths, std::vector<std::string>{"untied"});
    EXPECT_EQ(completed, std::vector<std::string>{"stale presentation"});
    // A restored request goes back to the front, ahead of "older tree" and "current", so the next
    // call takes it again.
    queue.Restore(std::move(next));
    ASSERT_TRUE(queue.TakeNext(4, 7, next));
    EXPECT_EQ(next.Paths, std::vector<std::string>{"untied"});
    // Scan generation 6 is below 7, so "older tree" is dropped on the way; 8 is not below 7, so a
    // request newer than the shown tree is still taken.
    ASSERT_TRUE(queue.TakeNext(4, 7, next));
    EXPECT_EQ(next.Paths, std::vector<std::string>{"current"});
    EXPECT_EQ(completed, (std::vector<std::string>{"stale presentation", "older tree"}));
    EXPECT_FALSE(queue.TakeNext(4, 7, next));

    // A replacement drops what is left, and each caller goes on.
    queue.Append(request("left", -1, 7));
    queue.DropAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(completed.back(), "left");
}

} // namespace
} // namespace bh
