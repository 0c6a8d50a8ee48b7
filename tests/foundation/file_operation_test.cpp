/*
 * Tests the bookkeeping around a file operation that ends on another thread. BeginFileOperation
 * raises a count, and a queued completion stops the progress display, enables the owner window,
 * calls the callback and lowers the count again. A completion queued from a worker waits until the
 * UI loop processes its work. The scripted user interaction stands in for the screen, so window
 * calls and message boxes are read back from it.
 */
#include "foundation/file_operation.h"
#include "foundation/silent_progress_callback.h"
#include "platform/exceptions.h"
#include "support/plain_ui_loop_test.h"
#include "support/scripted_user_interaction.h"

#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

class FileOperationTest : public test::PlainUiLoopTest {
protected:
    // Declared before the installation, because members are initialised in order and the
    // installation is built from this pointer.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
};

// A progress display that records when it was stopped and may refuse to stop.
class RecordingProgress : public TSilentProgressCallback {
public:
    // Keeps a reference to the caller's list, so the list must outlive the display.
    explicit RecordingProgress(std::vector<std::string>& order, bool raise = false)
        : fOrder(order), fRaise(raise) {}
    void Stop() override {
        // Noted before the throw, so that a stop that raises is still recorded.
        fOrder.push_back("stop");
        if (fRaise)
            throw EInOutError("display gone", 6);
    }

private:
    std::vector<std::string>& fOrder;
    bool fRaise;
};

TEST(FileOperationResultTest, SuccessfulNeedsANonNegativeCodeAndNothingAborted) {
    struct Case {
        HRESULT HResult;
        bool Aborted;
        // S_FALSE is 1 and still counts as success, while E_FAIL is negative as a signed 32-bit
        // value. An abort outweighs even S_OK.
        bool Successful;
    } cases[] = {{S_OK, false, true}, {S_FALSE, false, true}, {S_OK, true, false}, {E_FAIL, false, false}};
    for (const Case& c : cases) {
        TFileOperationResult result;
        result.HResult = c.HResult;
        result.AnyOperationsAborted = c.Aborted;
        EXPECT_EQ(result.Successful(), c.Successful) << c.HResult << " " << c.Aborted;
    }
    EXPECT_TRUE(TFileOperationResult{}.Successful());
}

TEST(FileOperationResultTest, Win32CodesBecomeHResults) {
    // Zero stays zero. Other codes get 0x80070000 in front: ERROR_CANCELLED is 1223, or 0x4C7,
    // which gives 0x800704C7.
    EXPECT_EQ(HResultFromWin32(0), 0);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(ERROR_CANCELLED)), 0x800704C7u);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(ERROR_RETRY)), 0x800704D5u);
}

TEST_F(FileOperationTest, CompletionStopsProgressEnablesOwnerThenCompletesAndLowersTheCount) {
    std::vector<std::string> order;
    auto progress = std::make_shared<RecordingProgress>(order);
    TFileOperationResult seen;
    BeginFileOperation();
    std::thread worker([&] {
        TFileOperationResult result;
        result.HResult = E_FAIL;
        QueueFileOperationCompletion(
            result,
            [&](const TFileOperationResult& r) {
                // The owner was enabled before: a missing call fails the test, it does not crash it.
                const std::vector<std::string>& calls = fUser->WindowCalls();
                order.push_back("complete, owner " +
                                (calls.empty() ? std::string("untouched") : calls.back()));
                seen = r;
            },
            7, progress);
    });
    // Joined before the loop runs, so the checks that follow prove that queueing from a worker
    // does none of the completion's steps itself.
    worker.join();
    EXPECT_TRUE(IsFileOperationActive());
    EXPECT_TRUE(order.empty());
    fLoop->ProcessPendingWork();
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "complete, owner enable 7"}));
    EXPECT_EQ(seen.HResult, E_FAIL);
    EXPECT_FALSE(IsFileOperationActive());
}

TEST_F(FileOperationTest, ARaisingCompletionOrProgressStillLowersTheCount) {
    std::vector<std::string> order;
    // Begun twice for two completions: if either one failed to lower the count, the operation
    // would still be active at the end.
    BeginFileOperation();
    BeginFileOperation();
    QueueFileOperationCompletion({}, [](const TFileOperationResult&) { throw EAbort("completion failed"); },
                                 0, {});
    bool completed = false;
    QueueFileOperationCompletion(
        {}, [&](const TFileOperationResult&) { completed = true; },
        test::ScriptedUserInteraction::kDestroyedWindow, std::make_shared<RecordingProgress>(order, true));
    // No pending work is processed first: queued from the UI thread, both completions have already
    // run when the calls return.
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_TRUE(completed);
    EXPECT_TRUE(fUser->WindowCalls().empty()); // a destroyed owner is left alone
    EXPECT_NE(Log().find("[DeleteFilesAsync.ProgressStop] EInOutError: display gone"), std::string::npos);
}

TEST_F(FileOperationTest, UnsafeEntriesAreRefusedWithAnExplanation) {
    // A safe entry passes without a box. The refusal below both returns false and tells the user.
    EXPECT_TRUE(EnsureWin32ActionsSafe(true, 3));
    EXPECT_TRUE(fUser->Boxes().empty());
    EXPECT_FALSE(EnsureWin32ActionsSafe(false, 3));
    auto boxes = fUser->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Owner, 3u);
    EXPECT_EQ(boxes[0].Caption, "File operation unavailable");
    EXPECT_EQ(boxes[0].Text, "This FAT entry cannot be safely addressed by its normal path.\r\n\r\n"
                             "It remains included in scan totals, but file operations are disabled.");
    EXPECT_EQ(boxes[0].Icon, mbiInformation);
    EXPECT_EQ(boxes[0].Buttons, mbbOk);
}

TEST_F(FileOperationTest, CacheEnumerationGenerationAndCount) {
    int32_t generation = GetCacheEnumerationGeneration();
    InvalidateCacheEnumerations();
    EXPECT_EQ(GetCacheEnumerationGeneration(), generation + 1);
    EXPECT_FALSE(IsCacheEnumerationActive());
    // A running deletion makes the enumeration count as active too, until it is ended.
    BeginCacheDeletion();
    EXPECT_TRUE(IsCacheEnumerationActive());
    EndCacheDeletion();
    EXPECT_FALSE(IsCacheEnumerationActive());
}

} // namespace
} // namespace bh
