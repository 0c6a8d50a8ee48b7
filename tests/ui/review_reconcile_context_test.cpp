// The move's checks and the list after it: the identity of every selected
// file, the check as the move reaches each file, and the rows and selection
// that remain.

#include "fileops/review_file_identity.h"
#include "platform/file_status.h"
#include "support/temp_folder.h"
#include "ui/review_reconcile_context.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ReviewReconcileContextTest : public ::testing::Test {
protected:
    test::TempFolder fFolder;

    // Writes count files of four bytes each and captures their identities at once, so a later swap
    // on disk shows as a difference. AllocatedSize is made up, 10 for f0, 20 for f1 and so on, so
    // the expected sums can be worked out by hand.
    TReviewFileArray Files(int count) {
        auto files = std::make_shared<std::vector<TDownloadReviewFile>>();
        for (int i = 0; i < count; ++i) {
            TDownloadReviewFile file;
            file.Name = "f" + std::to_string(i);
            file.Path = fFolder.WriteFile(file.Name, "data");
            file.AllocatedSize = 10 * (i + 1);
            CaptureReviewFileIdentity(file);
            files->push_back(file);
        }
        return files;
    }
    std::shared_ptr<TReviewReconcileContext> Context(int count, std::vector<int32_t> selected) {
        auto context = std::make_shared<TReviewReconcileContext>();
        context->Files = Files(count);
        for (int i = 0; i < count; ++i)
            context->Indexes.push_back(i);
        // Read before the move below, which may leave selected empty; an empty list stands for all
        // files selected.
        context->InitiallyAllSelected = selected.empty();
        context->SelectedFileIndexes = std::move(selected);
        return context;
    }
};

TEST_F(ReviewReconcileContextTest, VerificationStopsAtTheFirstChangedFileOrAnInvalidation) {
    auto context = Context(3, {2, 0});
    ASSERT_TRUE(context->ValidateSelectedFiles());
    // The requested paths follow the order of the selection, here 2 before 0, not the order of the
    // rows.
    EXPECT_EQ(context->RequestedFiles, (std::vector<std::string>{fFolder / "f2", fFolder / "f0"}));

    // The replacement ends up with the same name, size and content but another inode: f0 still
    // exists while the copy is made, so its number cannot be reused.
    std::filesystem::copy_file(fFolder / "f0", fFolder / "f0.new");
    std::filesystem::rename(fFolder / "f0.new", fFolder / "f0");
    EXPECT_FALSE(context->ValidateSelectedFiles());
    EXPECT_EQ(context->ValidationError, "No files were moved because \"" + fFolder / "f0" +
                                            "\" a different file now occupies the same path.");

    // Nothing on disk changed here; the invalidation alone fails the check and also refuses the
    // start of the move.
    auto all = Context(2, {});
    all->Invalidate();
    EXPECT_FALSE(all->ValidateSelectedFiles());
    EXPECT_EQ(all->ValidationError, kReviewScanChangedText);
    EXPECT_FALSE(all->TryBeginDelete());

    // Index 5 lies past the two files, which is reported as an invalid snapshot.
    auto outside = Context(2, {5});
    EXPECT_FALSE(outside->ValidateSelectedFiles());
    EXPECT_EQ(outside->ValidationError, kReviewSnapshotInvalidText);
}

TEST_F(ReviewReconcileContextTest, AMoveThatBeganIsNotInvalidated) {
    auto context = Context(1, {});
    EXPECT_TRUE(context->TryBeginDelete());
    // The invalidation comes after the successful start. It is still recorded, and a second start
    // is refused.
    context->Invalidate();
    EXPECT_TRUE(context->IsInvalidated());
    EXPECT_FALSE(context->TryBeginDelete());
}

TEST_F(ReviewReconcileContextTest, TheMoveChecksEachFileAsItReachesIt) {
    auto context = Context(2, {});
    ASSERT_TRUE(context->ValidateSelectedFiles());
    // Reads the status at the moment of the call, as a move would find the file, so the check
    // compares what is there now with what was captured before.
    auto itemOf = [](const std::string& path) {
        TFileStatus status;
        StatPath(path, status);
        return TFileOperationItem{path,         false,       status.Device,
                                  status.Inode, status.Size, status.LastWriteTime};
    };
    EXPECT_TRUE(context->VerifyItemAtMove(itemOf(fFolder / "f1")));
    // Swapped after the verification: left where it is.
    std::filesystem::copy_file(fFolder / "f1", fFolder / "f1.new");
    std::filesystem::rename(fFolder / "f1.new", fFolder / "f1");
    EXPECT_FALSE(context->VerifyItemAtMove(itemOf(fFolder / "f1")));
    // A path that was never requested.
    EXPECT_FALSE(context->VerifyItemAtMove(itemOf(fFolder.WriteFile("other", "x"))));
}

TEST_F(ReviewReconcileContextTest, TheRemainingSelectionIsKeptAsTheSmallerSet) {
    struct Case {
        const char* Name;
        int Rows;
        std::vector<int32_t> Selected; // empty: all
        std::vector<int32_t> Deleted;
        std::vector<int32_t> Remaining;
        bool SelectAllByDefault;
        // Positions in Remaining, not file indexes: they name the rows that differ from
        // SelectAllByDefault. In "few selected" file 2 stays selected and is row 1 of {0, 2, 3, 4,
        // 5}; in "most selected" only file 5 is unselected, which is row 4 of {1, 2, 3, 4, 5}.
        std::vector<int32_t> Exceptions;
        int64_t SelectedCount;
        int64_t SelectedSize;
    } cases[] = {
        // Two of five could not move: they stay, still selected.
        {"all selected, three moved", 5, {}, {0, 2, 4}, {1, 3}, true, {}, 2, 20 + 40},
        {"few selected", 6, {1, 2}, {1}, {0, 2, 3, 4, 5}, false, {1}, 1, 30},
        {"most selected", 6, {0, 1, 2, 3, 4}, {0}, {1, 2, 3, 4, 5}, true, {4}, 4, 20 + 30 + 40 + 50},
    };
    for (const Case& c : cases) {
        auto context = Context(c.Rows, c.Selected);
        std::vector<std::string> deleted;
        for (int32_t index : c.Deleted)
            deleted.push_back((*context->Files)[static_cast<size_t>(index)].Path);
        context->PrepareReconciliation(deleted);
        EXPECT_EQ(context->ReconcileError, "") << c.Name;
        EXPECT_EQ(context->RemainingIndexes, c.Remaining) << c.Name;
        EXPECT_EQ(context->SelectAllByDefault, c.SelectAllByDefault) << c.Name;
        EXPECT_EQ(context->SelectionExceptions, c.Exceptions) << c.Name;
        EXPECT_EQ(context->SelectedCount, c.SelectedCount) << c.Name;
        EXPECT_EQ(context->SelectedAllocatedSize, c.SelectedSize) << c.Name;
        // The running sums start with a 0 before the first row, so two remaining rows have three
        // entries.
        EXPECT_EQ(context->AllocatedPrefix.size(), c.Remaining.size() + 1) << c.Name;
    }
    // The deleted path is a valid one, so the error comes from the selected index 7 in a list of
    // two files.
    auto broken = Context(2, {7});
    broken->PrepareReconciliation({fFolder / "f0"});
    EXPECT_EQ(broken->ReconcileError, "The selected review index is outside the file snapshot.");
}

} // namespace
} // namespace bh
