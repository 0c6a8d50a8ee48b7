// A path is resolved one name at a time, each on the thread of the mount
// that holds it: links and ".." are taken as the disk has them, and a link
// into a mount that does not answer holds that mount's thread alone.

#include "platform/mount_path_walk.h"
#include "platform/mount_threads.h"
#include "support/fuse_test_server.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

namespace bh {
namespace {

std::string Walked(const std::string& path) {
    const std::vector<TMountEntry> mounts = ReadMountTable();
    TMountPathWalk walk = BeginMountPathWalk(path);
    std::string mount = NextMountOfWalk(walk, mounts);
    while (std::optional<std::string> next = WalkOnMount(walk, mount, mounts))
        mount = *next;
    return walk.Resolved;
}

TEST(MountPathWalkTest, LinksAndParentsResolveAsTheDiskHasThem) {
    test::TempFolder temp;
    const std::string real = std::filesystem::canonical(temp.Path());
    temp.MakeFolder("a/b/c");
    std::filesystem::create_directory_symlink(real + "/a/b", temp / "abs");
    std::filesystem::create_directory_symlink("a/b/c", temp / "rel");
    std::filesystem::create_directory_symlink("../../rel", temp / "a/b/up");
    std::filesystem::create_symlink("loop", temp / "loop");
    const struct {
        std::string Path;
        std::string Resolved;
    } cases[] = {
        {temp / "abs", real + "/a/b"},
        {temp / "rel/", real + "/a/b/c"},
        // ".." after a link is the parent of where the link leads, not of the link.
        {temp / "rel/..", real + "/a/b"},
        {temp / "a/b/up/../c", real + "/a/b/c"},
        {temp / "abs/missing/../deeper", real + "/a/b/deeper"},
        {temp / "./a//b/.", real + "/a/b"},
        {temp / "loop/x", real + "/loop/x"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walked(c.Path), c.Resolved) << c.Path;
}

TEST(MountPathWalkTest, ALinkIntoAMountThatDoesNotAnswerHoldsOnlyThatMount) {
    test::TempFolder disk;
    const std::string mountPoint = std::filesystem::canonical(disk.MakeFolder("share")).string();
    test::FuseTestServer mount(mountPoint, {.Files = {{"docs/a.txt", 10}}});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    std::filesystem::create_directory_symlink(mountPoint, disk / "nas");
    const std::string local = disk.MakeFolder("local");
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    std::promise<bool> heldRan;
    // As a window's look: the body looks at the path itself.
    const std::string through = disk / "nas/docs";
    const uint64_t held = TMountThreads::Get().RunOnPath(through, [&] {
        std::error_code error;
        heldRan.set_value(std::filesystem::exists(through, error));
    });
    // Its look waits on the mount the link leads to.
    for (int pass = 0; mount.GetWaiting() == 0 && pass < 30000; ++pass)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(mount.GetWaiting(), 0);
    EXPECT_EQ(TMountThreads::Get().WaitsOn(held), mountPoint);
    // A look at the disk that holds the link answers meanwhile.
    std::promise<void> localRan;
    TMountThreads::Get().RunOnPath(local, [&] { localRan.set_value(); });
    EXPECT_EQ(localRan.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Withdrawn while it waits, the body never runs, even once the mount answers.
    EXPECT_TRUE(TMountThreads::Get().Withdraw(held));
    mount.Hold(test::TFuseWaits::fwNothing);
    std::promise<void> after;
    TMountThreads::Get().RunOnPath(disk / "nas/docs", [&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(heldRan.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

} // namespace
} // namespace bh
