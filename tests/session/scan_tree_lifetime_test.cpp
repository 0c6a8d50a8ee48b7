// Who owns a scan tree: a replaced root is freed only once the last handle of
// it is gone, a handle is given only for the shown tree, a lease's reader and
// the scan task that builds a tree hold it until their work ends, and a
// reader of a replaced tree counts for that tree alone. Run under
// AddressSanitizer, reading a root through its handle after its retirement is
// the check that it lives.

#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bh {
namespace {

class ScanTreeLifetimeTest : public test::PlainUiLoopTest {
public:
    std::unique_ptr<TScanSession> fSession = std::make_unique<TScanSession>();

    TIndexedRootFolder* Show(const std::string& path) {
        fSession->GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = path, .SerialNumber = 1}));
        return fSession->GetCurrentScan();
    }
    // A new scan replaces the shown one, as the window's scan command does.
    void Replace(const std::string& path) {
        TScanReplacement replacement(*fSession);
        fSession->AdvanceGeneration();
        fSession->RetireCurrentScan();
        Show(path);
    }
    // Runs the UI thread's loop until the condition holds (or a generous time passed).
    bool RunUntil(const std::function<bool()>& condition) { return fLoop->RunUntil(condition, 120000); }
};

TEST_F(ScanTreeLifetimeTest, AReplacedTreeLivesUntilItsLastHandleIsGone) {
    TIndexedRootFolder* first = Show("/first");
    TScanTreeHandle held = fSession->TryHoldTree(first, fSession->GetGeneration());
    ASSERT_TRUE(held);
    TScanTreeHandle copy = held;
    EXPECT_EQ(fSession->GetTreeHandleCount(), 2);

    Replace("/second");
    TScanRetirement& retirement = fSession->GetRetirement();
    EXPECT_EQ(retirement.GetHeldCount(), 1u);
    EXPECT_EQ(retirement.GetTaskCount(), 0u);
    EXPECT_EQ(held.Get()->GetFullPath(), "/first");
    held.Reset();
    EXPECT_EQ(retirement.GetHeldCount(), 1u) << "a copy still holds it";
    EXPECT_EQ(copy.Get()->GetFullPath(), "/first");

    // The last handle goes on another thread; the session is told on the UI thread.
    TThreadPool::Default().Run([&copy] { copy.Reset(); })->Wait(INFINITE);
    ASSERT_TRUE(RunUntil([&] { return retirement.GetHeldCount() == 0; }));
    ASSERT_TRUE(
        RunUntil([&] { return Log().find("Released previous scan for \"/first\"") != std::string::npos; }));
    EXPECT_NE(Log().find("Readers of the previous scan for \"/first\" let go after "), std::string::npos)
        << Log();
}

// The scan task publishes its root as the worker does and builds it while a
// new scan retires it: the root stays until the task let go, and the task
// stays in the session's slot until it has ended.
TEST_F(ScanTreeLifetimeTest, TheScanTaskHoldsItsTreeAndItsSlotUntilItEnds) {
    struct TEnds : IScanSessionObserver {
        int Ended = 0;
        void OnScanTaskEnded() override { ++Ended; }
    } ends;
    TObserverRegistration registration = fSession->AddObserver(ends, "Ends");
    std::atomic<bool> retired{false};
    std::atomic<bool> builtAfterRetirement{false};
    TScanState& state = fSession->GetState();
    fSession->StartScanTask([&state, &retired, &builtAfterRetirement] {
        TScanTreeHandle tree = state.PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/built", .SerialNumber = 1}));
        while (!retired.load())
            std::this_thread::yield();
        builtAfterRetirement = tree.Get()->GetFullPath() == "/built";
    });
    ASSERT_TRUE(RunUntil([&] { return fSession->GetCurrentScan() != nullptr; }));
    fSession->MarkScanTaskStopping();
    Replace("/second");
    EXPECT_EQ(fSession->GetRetirement().GetHeldCount(), 1u) << "the task still builds it";
    EXPECT_TRUE(fSession->HasScanTask());
    EXPECT_TRUE(fSession->IsScanTaskStopping());
    EXPECT_FALSE(fSession->ReleaseEndedScanTask()) << "a running task is never taken out";
    retired = true;
    ASSERT_TRUE(RunUntil([&] { return !fSession->HasScanTask(); }));
    EXPECT_TRUE(builtAfterRetirement.load());
    EXPECT_FALSE(fSession->IsScanTaskStopping());
    EXPECT_EQ(ends.Ended, 1);
    ASSERT_TRUE(RunUntil([&] { return fSession->GetRetirement().GetHeldCount() == 0; }));
}

TEST_F(ScanTreeLifetimeTest, AHandleIsGivenOnlyForTheShownTree) {
    struct TCase {
        std::string Name;
        std::function<void(ScanTreeLifetimeTest&)> Arrange;
        bool Given;
    };
    // Each case asks for the tree shown first, at the generation it was shown in.
    const std::vector<TCase> cases = {
        {"shown", [](ScanTreeLifetimeTest&) {}, true},
        {"an older generation of it", [](ScanTreeLifetimeTest& t) { t.fSession->AdvanceGeneration(); },
         false},
        {"replaced", [](ScanTreeLifetimeTest& t) { t.Replace("/second"); }, false},
        {"the window closes", [](ScanTreeLifetimeTest& t) { t.fSession->SetClosing(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fSession = std::make_unique<TScanSession>();
        TIndexedRootFolder* first = Show("/first");
        const int32_t generation = fSession->GetGeneration();
        c.Arrange(*this);
        EXPECT_EQ(static_cast<bool>(fSession->TryHoldTree(first, generation)), c.Given);
        EXPECT_EQ(fSession->TryAcquireTreeReaderLease(first, generation) != nullptr, c.Given);
        if (ITreeReaderLeasePtr lease = fSession->TryAcquireTreeReaderLease(first, generation))
            lease->Complete();
    }
    // While the replacement runs, not even the tree still shown is handed out.
    fSession = std::make_unique<TScanSession>();
    TIndexedRootFolder* shown = Show("/first");
    TScanReplacement replacement(*fSession);
    EXPECT_FALSE(fSession->TryHoldTree(shown, fSession->GetGeneration()));
    EXPECT_EQ(fSession->TryAcquireTreeReaderLease(shown, fSession->GetGeneration()), nullptr);
}

// A reader that ignores its cancel (a hash of a file on a mount that does not
// answer) keeps its own tree alive and holds nothing of the tree shown after it.
TEST_F(ScanTreeLifetimeTest, AReaderOfAReplacedTreeKeepsOnlyItsOwnTree) {
    TIndexedRootFolder* first = Show("/first");
    std::atomic<bool> finish{false};
    std::atomic<bool> readAfterRetirement{false};
    ITreeReaderLeasePtr lease = fSession->TryAcquireTreeReaderLease(first, fSession->GetGeneration());
    ASSERT_NE(lease, nullptr);
    ITaskPtr reader = fSession->StartTreeReaderTask(lease, [first, &finish, &readAfterRetirement] {
        while (!finish.load())
            std::this_thread::yield();
        readAfterRetirement = first->GetFullPath() == "/first";
    });
    EXPECT_TRUE(fSession->HasActiveTreeReaders());
    fSession->CancelTreeReaders();

    Replace("/second");
    EXPECT_EQ(fSession->GetRetirement().GetHeldCount(), 1u);
    EXPECT_FALSE(fSession->HasActiveTreeReaders()) << "the shown tree has no reader";
    EXPECT_TRUE(fSession->HasAnyTreeReaders());
    TIndexedRootFolder* second = fSession->GetCurrentScan();
    ITreeReaderLeasePtr next = fSession->TryAcquireTreeReaderLease(second, fSession->GetGeneration());
    ASSERT_NE(next, nullptr) << "the shown tree gets its own readers";
    EXPECT_TRUE(fSession->HasActiveTreeReaders());
    next->Complete();
    EXPECT_FALSE(fSession->HasActiveTreeReaders());

    finish = true;
    reader->Wait(INFINITE);
    EXPECT_TRUE(readAfterRetirement.load());
    // The task let go of the tree as its work ended; its lease ends on the UI thread.
    ASSERT_TRUE(RunUntil([&] { return fSession->GetRetirement().GetHeldCount() == 0; }));
    ASSERT_TRUE(RunUntil([&] { return !fSession->HasAnyTreeReaders(); }));
}

// The session's end waits for no reader: a tree still read is freed by its last reader.
TEST_F(ScanTreeLifetimeTest, TheSessionsEndLeavesAReadTreeToItsLastReader) {
    TIndexedRootFolder* shown = Show("/first");
    TScanTreeHandle held = fSession->TryHoldTree(shown, fSession->GetGeneration());
    std::atomic<bool> sessionGone{false};
    std::atomic<bool> readAfterEnd{false};
    ITaskPtr reader = TThreadPool::Default().Run([held, &sessionGone, &readAfterEnd]() mutable {
        while (!sessionGone.load())
            std::this_thread::yield();
        readAfterEnd = held.Get()->GetFullPath() == "/first";
        held.Reset();
    });
    held.Reset();
    fSession.reset();
    EXPECT_NE(Log().find("Previous scan for \"/first\" still read by 1 readers at the end; its last reader "
                         "frees it."),
              std::string::npos)
        << Log();
    sessionGone = true;
    reader->Wait(INFINITE);
    EXPECT_TRUE(readAfterEnd.load());
}

} // namespace
} // namespace bh
