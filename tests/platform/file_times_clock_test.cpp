// Local folders are stamped with this machine's clock; a FUSE mount and the
// kernel's own views are not taken for one. (This kernel has no FAT, exFAT
// or NTFS driver to show the file systems whose change time can be set.)

#include "platform/file_times_clock.h"
#include "platform/unique_fd.h"
#include "support/fuse_test_server.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace bh {
namespace {

TFileTimesClock ClockOf(const std::string& path) {
    const TUniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return fd ? GetFileTimesClock(fd.Get()) : TFileTimesClock::ftcOther;
}

TEST(FileTimesClockTest, OnlyTheKernelsLocalFileSystemsAreStampedWithThisClock) {
    test::TempFolder temp;
    EXPECT_EQ(ClockOf("/dev/shm"), TFileTimesClock::ftcThisMachine) << "memory (tmpfs)";
    EXPECT_EQ(ClockOf("/proc"), TFileTimesClock::ftcOther);
    EXPECT_EQ(GetFileTimesClock(-1), TFileTimesClock::ftcOther);
    test::FuseTestServer mount(temp.MakeFolder("mount"), {.Files = {{"a.txt", 10}}});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    EXPECT_EQ(ClockOf(temp / "mount"), TFileTimesClock::ftcOther);
}

} // namespace
} // namespace bh
