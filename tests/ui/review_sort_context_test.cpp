// The deletion review's background pass: preparation, sort, cancellation.

#include "foundation/file_operation.h"
#include "support/temp_folder.h"
#include "ui/review_sort_context.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// File i holds i bytes on disk, while the listed sizes repeat as 4096, 8192, 12288 and the times
// fall by one per index. Equal sizes, such as those of files 0 and 3, thus have to be ordered by
// time.
TReviewFileArray MakeFiles(const test::TempFolder& folder, int count) {
    auto files = std::make_shared<std::vector<TDownloadReviewFile>>();
    for (int i = 0; i < count; ++i) {
        TDownloadReviewFile file;
        file.Name = "f" + std::to_string(i);
        file.Path = folder.WriteFile(file.Name, std::string(static_cast<size_t>(i), 'x'));
        file.Folder = folder.Path();
        file.AllocatedSize = (i % 3 + 1) * 4096;
        file.Modified = 1000 - i;
        files->push_back(file);
    }
    return files;
}

TEST(ReviewSortContextTest, ThePreparationCapturesIdentitiesAndTheRunningSumsInRowOrder) {
    test::TempFolder folder;
    auto context = std::make_shared<TReviewSortContext>();
    context->Files = MakeFiles(folder, 4);
    // Neither sorted nor complete: SortIndexes is not set, so the order must come back as given,
    // and file 0 must be left out of the capture.
    context->Indexes = {3, 1, 2};
    context->CaptureIdentity = true;
    context->Generation = 7;
    int32_t finished = -1;
    context->OnFinished = [&](int32_t generation) { finished = generation; };
    context->RegisterPendingOperation();
    EXPECT_TRUE(IsFileOperationActive());
    context->Execute();
    context->ReleasePendingOperation();
    // Releasing once more than registering must leave no operation counted as active.
    context->ReleasePendingOperation();
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_EQ(finished, 7);
    // The sums run over rows 3, 1, 2 with sizes 4096, 8192 and 12288, after a leading 0.
    EXPECT_EQ(context->AllocatedPrefix, (std::vector<int64_t>{0, 4096, 4096 * 3, 4096 * 6}));
    EXPECT_TRUE((*context->Files)[3].IdentityAvailable);
    EXPECT_FALSE((*context->Files)[0].IdentityAvailable); // not listed
    EXPECT_EQ(context->Indexes, (std::vector<int32_t>{3, 1, 2}));
}

TEST(ReviewSortContextTest, ASortOrdersTheRowsAndACancelledOneLeavesNoSums) {
    test::TempFolder folder;
    auto files = MakeFiles(folder, 5);
    TReviewSortContext sort;
    sort.Files = files;
    sort.Indexes = {0, 1, 2, 3, 4};
    sort.SortIndexes = true;
    sort.Column = rcAllocated;
    sort.Ascending = false;
    sort.Execute();
    // Sizes 4, 8, 12, 4, 8 KB; equal sizes older first (the higher index is older).
    EXPECT_EQ(sort.Indexes, (std::vector<int32_t>{2, 4, 1, 3, 0}));
    EXPECT_EQ(sort.AllocatedPrefix.size(), 6u);
    EXPECT_FALSE((*files)[0].IdentityAvailable);

    TReviewSortContext cancelled;
    cancelled.Files = files;
    cancelled.Indexes = {0, 1, 2};
    cancelled.SortIndexes = true;
    // Cancelling before Execute makes the outcome independent of timing. A cancelled pass is not
    // an error: its message stays empty.
    cancelled.Cancel();
    cancelled.Execute();
    EXPECT_TRUE(cancelled.WasCancelled);
    EXPECT_TRUE(cancelled.AllocatedPrefix.empty());
    EXPECT_TRUE(cancelled.ErrorMessage.empty());

    TReviewSortContext broken;
    broken.Files = files;
    // Index 9 lies past the five files; Execute reports it in ErrorMessage and lets no exception
    // out.
    broken.Indexes = {0, 9};
    broken.Execute();
    EXPECT_FALSE(broken.ErrorMessage.empty());
}

} // namespace
} // namespace bh
