// A mount point's status is read on its mount's thread: a mount that does not
// answer holds the look a bounded time, and one thread at most waits on it,
// the window's looks at that mount included.

#include "platform/cpu_usage.h"
#include "platform/directory_enumerator.h"
#include "platform/mount_point_status.h"
#include "platform/mount_threads.h"
#include "support/fuse_test_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace bh {
namespace {

TEST(MountPointStatusTest, AMountThatDoesNotAnswerHoldsOneThreadAndTheLookGivesUp) {
    test::TempFolder disk;
    const std::string mountPoint = disk.MakeFolder("remote");
    test::FuseTestServer mount(mountPoint, {.Files = {{"a.txt", 10}}});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    TUniqueFd folder;
    ASSERT_EQ(OpenDirectory(disk.Path(), folder), ERROR_SUCCESS);
    TFileStatus status;
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    EXPECT_EQ(StatMountPointAt(folder.Get(), "remote", mountPoint, 100, status), ERROR_TIMEOUT);
    // Its thread goes on waiting.
    for (int pass = 0; mount.GetWaiting() == 0 && pass < 30000; ++pass)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mount.GetWaiting(), 1);
    const std::optional<uint32_t> threads = ReadProcessThreadCount();
    ASSERT_TRUE(threads.has_value());
    for (int look = 0; look < 50; ++look)
        EXPECT_EQ(StatMountPointAt(folder.Get(), "remote", mountPoint, 20, status), ERROR_TIMEOUT);
    EXPECT_EQ(mount.GetWaiting(), 1) << "a later look waits behind the one that hangs";
    EXPECT_LE(ReadProcessThreadCount().value_or(0), *threads + 2) << "a thread a look";
    // The window's looks at the disk wait on that same thread: one queued there has not begun.
    const uint64_t windowLook = TMountThreads::Get().Run(mountPoint, [] {});
    EXPECT_TRUE(TMountThreads::Get().Withdraw(windowLook));
    // Once the mount answers, so does the look.
    mount.Hold(test::TFuseWaits::fwNothing);
    ASSERT_EQ(StatMountPointAt(folder.Get(), "remote", mountPoint, 60000, status), ERROR_SUCCESS);
    EXPECT_TRUE(status.IsMountRoot);
    EXPECT_EQ(status.Kind, fkDirectory);
}

} // namespace
} // namespace bh
