// A mount point's status is read on a thread of its own: a mount that does
// not answer holds the look a bounded time, and one thread at most waits on it.

#include "platform/directory_enumerator.h"
#include "platform/mount_point_status.h"
#include "support/fuse_test_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <gtest/gtest.h>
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
    for (int look = 0; look < 3; ++look)
        EXPECT_EQ(StatMountPointAt(folder.Get(), "remote", mountPoint, 100, status), ERROR_TIMEOUT);
    EXPECT_EQ(mount.GetWaiting(), 1) << "a later look joins the one that waits";
    // Once the mount answers, so does the look.
    mount.Hold(test::TFuseWaits::fwNothing);
    ASSERT_EQ(StatMountPointAt(folder.Get(), "remote", mountPoint, 60000, status), ERROR_SUCCESS);
    EXPECT_TRUE(status.IsMountRoot);
    EXPECT_EQ(status.Kind, fkDirectory);
}

} // namespace
} // namespace bh
