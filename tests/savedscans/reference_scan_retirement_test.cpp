// Released references are freed on tasks; one whose task cannot start stays
// held and is tried again at every retry, with a log line each time.

#include "foundation/plain_ui_loop.h"
#include "platform/exceptions.h"
#include "savedscans/reference_scan_retirement.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"

namespace bh {
namespace {

class ReferenceScanRetirementTest : public test::SavedScanTest {
protected:
    std::shared_ptr<TPlainUiLoop> fLoop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation fUiThread{fLoop};
    bool fFail = true;
    int fAttempts = 0;
    TReferenceScanRetirement fRetirement{[this](TTaskProc proc) {
        ++fAttempts;
        if (fFail)
            throw Exception("The pool is shutting down");
        // The loop hears of each task's end.
        return TThreadPool::Default().CreateTask([proc] {
            proc();
            GetUiThread()->Queue([] {});
        });
    }};

    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ReferenceScanRetirementTest, AFailedLaunchKeepsTheScanAndEveryAttemptIsLogged) {
    fRetirement.RetireReferenceScan(std::make_unique<TSavedScan>());
    EXPECT_EQ(fRetirement.GetHeldCount(), 1u);
    fRetirement.RetryReferenceScanRetirements(true);
    EXPECT_EQ(fRetirement.GetHeldCount(), 1u);
    EXPECT_EQ(
        Count(LogText(), "Could not start reference release task: Exception: The pool is shutting down"), 2u);
    // Nothing is tried while something may read the scan.
    fRetirement.RetryReferenceScanRetirements(false);
    EXPECT_EQ(fAttempts, 2);
    fFail = false;
    fRetirement.Defer(std::make_unique<TSavedScan>());
    fRetirement.RetryReferenceScanRetirements(true);
    EXPECT_EQ(fRetirement.GetHeldCount(), 0u);
    // The tasks end on their own.
    EXPECT_TRUE(fLoop->RunUntil([&] { return Count(LogText(), "Released \"\" in ") == 2u; }, 10000));
}

} // namespace
} // namespace bh
