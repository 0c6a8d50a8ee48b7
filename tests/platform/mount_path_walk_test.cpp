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
    const uint64_t held = TMountThreads::Get().RunOnPath(through, [&](const std::string&) {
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
    TMountThreads::Get().RunOnPath(local, [&](const std::string&) { localRan.set_value(); });
    EXPECT_EQ(localRan.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Withdrawn while it waits, the body never runs, even once the mount answers.
    EXPECT_TRUE(TMountThreads::Get().Withdraw(held));
    mount.Hold(test::TFuseWaits::fwNothing);
    std::promise<void> after;
    TMountThreads::Get().RunOnPath(disk / "nas/docs", [&](const std::string&) { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(heldRan.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST(MountPathWalkTest, ABodyReadsWhereItsPathWasWalkedThoughALinkInItTurnsMeanwhile) {
    test::TempFolder disk;
    const std::string mountPoint = std::filesystem::canonical(disk.MakeFolder("share")).string();
    test::FuseTestServer mount(mountPoint, {.Files = {{"docs/a.txt", 10}}});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const std::string local = std::filesystem::canonical(disk.MakeFolder("local")).string();
    disk.WriteFile("local/kept.txt", "x");
    const std::string nas = disk / "nas";
    std::filesystem::create_directory_symlink(local, nas);
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    std::promise<std::vector<std::string>> listed;
    TMountThreads::Get().RunOnPath(nas, [&](const std::string& walked) {
        // The link turns into the mount that does not answer after the walk, as a user may turn it.
        std::filesystem::remove(nas);
        std::filesystem::create_directory_symlink(mountPoint, nas);
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(walked, error))
            names.push_back(entry.path().filename());
        listed.set_value(names);
    });
    auto names = listed.get_future();
    ASSERT_EQ(names.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(names.get(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(mount.GetWaiting(), 0);
    // The disk that holds the link answers still.
    std::promise<void> localRan;
    TMountThreads::Get().RunOnPath(local, [&](const std::string&) { localRan.set_value(); });
    EXPECT_EQ(localRan.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    mount.Hold(test::TFuseWaits::fwNothing);
}

TEST(MountPathWalkTest, WhatWasReadBelowTheWalkedPathIsNamedAsWritten) {
    const struct {
        std::string Path, Walked, AsWritten, Named;
    } cases[] = {
        {"/mnt/nas/scans/a.bhs", "/mnt/nas/scans", "/home/u/Scans", "/home/u/Scans/a.bhs"},
        {"/mnt/nas/scans", "/mnt/nas/scans", "/home/u/Scans", "/home/u/Scans"},
        // A sibling whose name begins alike is not below it.
        {"/mnt/nas/scans2/a.bhs", "/mnt/nas/scans", "/home/u/Scans", "/mnt/nas/scans2/a.bhs"},
        {"/other/a.bhs", "/mnt/nas/scans", "/home/u/Scans", "/other/a.bhs"},
        {"/a.bhs", "/", "/home/u/root", "/home/u/root/a.bhs"},
        {"/home/u/Scans/a.bhs", "/home/u/Scans", "/home/u/Scans", "/home/u/Scans/a.bhs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamedAsWritten(c.Path, c.Walked, c.AsWritten), c.Named) << c.Path;
}

} // namespace
} // namespace bh
