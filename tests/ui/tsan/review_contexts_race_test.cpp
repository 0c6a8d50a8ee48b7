// The deletion review's contexts between the UI thread and the pool: the
// preparation writes identities while the window reads the rows, a sort is
// cancelled while it runs, and an invalidation races the start of a move.

#include "support/temp_folder.h"
#include "ui/review_reconcile_context.h"
#include "ui/review_sort_context.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

TReviewFileArray MakeFiles(const test::TempFolder& folder, int count) {
    auto files = std::make_shared<std::vector<TDownloadReviewFile>>();
    for (int i = 0; i < count; ++i) {
        TDownloadReviewFile file;
        file.Name = "f" + std::to_string(i);
        file.Path = i < 50 ? folder.WriteFile(file.Name, "x") : folder / file.Name;
        file.AllocatedSize = i;
        file.Modified = count - i;
        files->push_back(file);
    }
    return files;
}

TEST(ReviewContextsRaceTest, ThePreparationWritesIdentitiesWhileTheRowsAreRead) {
    test::TempFolder folder;
    auto context = std::make_shared<TReviewSortContext>();
    context->Files = MakeFiles(folder, 2000);
    for (int i = 0; i < 2000; ++i)
        context->Indexes.push_back(i);
    context->CaptureIdentity = true;
    std::atomic<bool> finished{false};
    context->OnFinished = [&](int32_t) { finished.store(true); };
    std::thread pool([context] { context->Execute(); });
    int64_t sum = 0;
    while (!finished.load())
        for (const TDownloadReviewFile& file : *context->Files)
            sum += file.AllocatedSize + static_cast<int64_t>(file.Name.size() + file.Path.size());
    pool.join();
    EXPECT_GT(sum, 0);
    EXPECT_EQ(context->AllocatedPrefix.back(), 1999 * 2000 / 2);
}

TEST(ReviewContextsRaceTest, ASortCancelledWhileItRunsEndsWithoutSums) {
    test::TempFolder folder;
    auto files = MakeFiles(folder, 200'000);
    for (int round = 0; round < 5; ++round) {
        auto context = std::make_shared<TReviewSortContext>();
        context->Files = files;
        for (int i = 0; i < 200'000; ++i)
            context->Indexes.push_back(i);
        context->SortIndexes = true;
        context->Column = rcName;
        std::thread pool([context] { context->Execute(); });
        context->Cancel();
        pool.join();
        EXPECT_TRUE(context->WasCancelled || context->AllocatedPrefix.size() == 200'001);
        if (context->WasCancelled) {
            EXPECT_TRUE(context->AllocatedPrefix.empty());
        }
    }
}

TEST(ReviewContextsRaceTest, AnInvalidationAndTheStartOfAMoveAgreeOnOneOutcome) {
    for (int round = 0; round < 200; ++round) {
        TReviewReconcileContext context;
        std::atomic<bool> began{false};
        std::thread verifier([&] { began.store(context.TryBeginDelete()); });
        context.Invalidate();
        verifier.join();
        EXPECT_TRUE(context.IsInvalidated());
        // Either the move began (and the invalidation left it alone) or it never will.
        EXPECT_FALSE(context.TryBeginDelete());
        (void)began.load();
    }
}

} // namespace
} // namespace bh
