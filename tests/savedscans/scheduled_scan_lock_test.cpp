// The scheduled-scan lock between two holders: the same process twice, and
// another process holding the lock file with flock.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scheduled_scan_lock.h"
#include "support/as_nobody.h"
#include "support/fed_tool.h"
#include "support/file_helpers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

class ScheduledScanLockTest : public test::SavedScanTest {};

TEST_F(ScheduledScanLockTest, OneHolderAtATimeAndTheFileIsMadeWhenMissing) {
    EXPECT_EQ(GetScheduledScanLockFileName(), GetSavedScansFolder() + "/Scheduled/.scan.lock");
    TScheduledScanLock first;
    // A wait of 0 tries once and returns at once. The call also makes the missing folder and file.
    ASSERT_TRUE(AcquireScheduledScanLock(first, 0));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(FileExists(GetScheduledScanLockFileName()));
    TScheduledScanLock second;
    // The holder is in the same process, so the lock must belong to the open file; a lock owned by
    // the process would be granted again.
    EXPECT_FALSE(AcquireScheduledScanLock(second, 0));
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_TRUE(AcquireScheduledScanLock(second, 0));
}

// A folder the user may not write says so, not that the path is missing.
TEST_F(ScheduledScanLockTest, AFolderThatCannotBeMadeSaysWhy) {
    const std::string scans = GetSavedScansFolder();
    ASSERT_TRUE(ForceDirectories(scans));
    // Others may enter the folder but not create "Scheduled" in it.
    test::SetMode(scans, 0755);
    // The number tells the outcomes apart: 0 for the right message, 1 for no exception, 2 for a
    // wrong message.
    const int code = test::RunAsNobody([] {
        TScheduledScanLock lock;
        try {
            AcquireScheduledScanLock(lock, 0);
        } catch (const EOSError& e) {
            return e.Message().find("Permission denied") != std::string::npos &&
                           e.Message().find("No such file or directory") == std::string::npos
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ScheduledScanLockTest, AnotherProcessIsWaitedForUntilItLetsGo) {
    // The flock tool creates the lock file but not its folder.
    ASSERT_TRUE(ForceDirectories(GetSavedScansFolder() + "/Scheduled"));
    const std::string held = fFolder / "held";
    // The marker is touched only once flock has the lock, and cat then keeps it until its input
    // ends.
    test::FedTool holder({"flock", GetScheduledScanLockFileName(), "sh", "-c", "touch " + held + "; cat"});
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(test::WaitForFile(held));
    TScheduledScanLock lock;
    EXPECT_FALSE(AcquireScheduledScanLock(lock, 0));

    // Letting go needs a second thread, as this one is blocked in the wait below.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Finish();
    });
    EXPECT_TRUE(AcquireScheduledScanLock(lock, 5000));
    release.join();
    EXPECT_NE(LogText().find("[ScheduledScan] Waited "), std::string::npos);
    EXPECT_NE(LogText().find(" ms for another scheduled scan to finish."), std::string::npos);
}

TEST_F(ScheduledScanLockTest, AWaitEndsWhenCancelled) {
    TScheduledScanLock first;
    ASSERT_EQ(AcquireLockFile(".other.lock", first, 0), lwAcquired);
    TScheduledScanLock scan;
    EXPECT_EQ(AcquireLockFile(".scan.lock", scan, 0), lwAcquired) << "another file, another lock";
    std::atomic<bool> cancelled{false};
    std::thread cancel([&cancelled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelled = true;
    });
    const uint64_t start = GetTickCount64();
    TScheduledScanLock second;
    // Without the callback the wait could last the full minute, so returning within a second shows
    // that it is asked while waiting.
    EXPECT_EQ(AcquireLockFile(".other.lock", second, 60000, [&cancelled] { return cancelled.load(); }),
              lwCancelled);
    cancel.join();
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_FALSE(second.IsHeld());
}

TEST_F(ScheduledScanLockTest, AFailureOtherThanAHeldLockRaises) {
    // A folder where the lock file belongs.
    ASSERT_TRUE(ForceDirectories(GetScheduledScanLockFileName()));
    TScheduledScanLock lock;
    EXPECT_THROW(AcquireScheduledScanLock(lock, 0), EOSError);
}

} // namespace
} // namespace bh
