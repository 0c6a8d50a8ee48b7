// Local folders are stamped with this machine's clock; a FUSE mount and the
// kernel's own views are not taken for one.

#include "platform/file_times_clock.h"
#include "platform/unique_fd.h"
#include "support/fuse_test_server.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace bh {
namespace {

bool FromThisClock(const std::string& path) {
    const TUniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return fd && AreFileTimesFromThisClock(fd.Get());
}

TEST(FileTimesClockTest, OnlyTheKernelsLocalFileSystemsAreStampedWithThisClock) {
    EXPECT_TRUE(FromThisClock("/dev/shm")) << "memory (tmpfs)";
    EXPECT_FALSE(FromThisClock("/proc"));
    EXPECT_FALSE(AreFileTimesFromThisClock(-1));
    test::TempFolder temp;
    test::FuseTestServer mount(temp.MakeFolder("mount"), {.Files = {{"a.txt", 10}}});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    EXPECT_FALSE(FromThisClock(temp / "mount"));
}

} // namespace
} // namespace bh
