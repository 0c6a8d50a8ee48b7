// Who owns a scan tree: a replaced root is freed only once the last handle of
// it is gone, a handle is given only for the shown tree, and a lease's reader
// holds its tree until its work ends. Run under AddressSanitizer, reading a
// root through its handle after its retirement is the check that it lives.

#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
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
    bool RunUntil(const std::function<bool()>& condition) { return fLoop->RunUntil(condition, 30000); }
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
    retirement.WaitForScanRetirementTasks();
    EXPECT_NE(Log().find("Readers of the previous scan for \"/first\" let go after "), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("Released previous scan for \"/first\""), std::string::npos) << Log();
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

TEST_F(ScanTreeLifetimeTest, AReaderThatIgnoresItsCancelKeepsItsTreeAndNoWaitHangs) {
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
    fSession->CancelTreeReaders();
    EXPECT_FALSE(fSession->WaitForTreeReaders(50));
    EXPECT_NE(Log().find("1 tree readers did not end within 50 ms of their cancel"), std::string::npos)
        << Log();

    Replace("/second");
    EXPECT_EQ(fSession->GetRetirement().GetHeldCount(), 1u);
    finish = true;
    reader->Wait(INFINITE);
    EXPECT_TRUE(readAfterRetirement.load());
    // The task let go of the tree as its work ended; its lease ends on the UI thread.
    ASSERT_TRUE(RunUntil([&] { return fSession->GetRetirement().GetHeldCount() == 0; }));
    ASSERT_TRUE(RunUntil([&] { return !fSession->HasActiveTreeReaders(); }));
}

TEST_F(ScanTreeLifetimeTest, TheSessionsEndWaitsForTheReadersOfItsTrees) {
    TIndexedRootFolder* shown = Show("/first");
    TScanTreeHandle held = fSession->TryHoldTree(shown, fSession->GetGeneration());
    ITaskPtr reader = TThreadPool::Default().Run([this, held]() mutable {
        // Reads once the session's end waits for it.
        while (Log().find("Waiting for the readers of the previous scan for \"/first\".") ==
               std::string::npos)
            std::this_thread::yield();
        EXPECT_EQ(held.Get()->GetFullPath(), "/first");
        held.Reset();
    });
    held.Reset();
    fSession.reset();
    reader->Wait(INFINITE);
    EXPECT_NE(Log().find("Released previous scan for \"/first\""), std::string::npos) << Log();
}

} // namespace
} // namespace bh
