/*
 * Checks what TempFolder removes and what it leaves: a chain of folders too deep for one path, a
 * folder with a bind mount inside, and a program that ends normally or is killed. The last case
 * needs a real process, so RunChild starts this same program again, filtered to the one child
 * test, and an environment variable tells that test how to end.
 */
#include "support/deep_folder.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bh::test {
namespace {

namespace fs = std::filesystem;

// Lists direct children only; the iterator leaves out \".\" and \"..\", so an empty result means
// an empty folder.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs this test program's TempFolderChild test in a new process whose TMPDIR
// is `temp`, and returns how it ended (waitpid status).
int RunChild(const std::string& temp, const std::string& ending) {
    const pid_t pid = ::fork();
    // The exec matters: the program's own temporary folder is made during static initialization,
    // so only a fresh start makes one below the new TMPDIR. If the exec fails, 127 comes back and
    // the caller's status check fails.
    if (pid == 0) {
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::setenv("BH_TEMP_FOLDER_CHILD", ending.c_str(), 1);
        ::execl("/proc/self/exe", "support_tests", "--gtest_filter=TempFolderChild.*", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Not a test of its own: the child that RunChild starts.
TEST(TempFolderChild, MakesATempFolderThenEnds) {
    const char* ending = std::getenv("BH_TEMP_FOLDER_CHILD");
    if (!ending)
        GTEST_SKIP() << "runs only as the child of TempFolderTest";
    TempFolder folder;
    folder.WriteFile("sub/file.txt", "x");
    if (std::string(ending) == "killed")
        ::raise(SIGKILL);
}

TEST(TempFolderTest, AChainDeeperThanAPathCanNameGoesWithItsFolder) {
    std::string root;
    {
        TempFolder folder;
        root = folder.Path();
        const std::string deep = MakeDeepFolder(folder.Path(), 45, std::string(120, 'd'));
        // 45 names of 120 characters, each with its slash, make 5,445 characters, beyond Linux's
        // PATH_MAX of 4,096.
        ASSERT_GT(deep.size(), 5000u);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempFolderTest, WhatIsBoundBelowAFolderIsNotEmptiedWithIt) {
    TempFolder outside;
    const std::string kept = outside.WriteFile("kept.txt", "keep me");
    // Held by pointer so that the folder can be destroyed while the mount below it still stands.
    auto folder = std::make_unique<TempFolder>();
    const std::string bound = folder->MakeFolder("bound");
    {
        ScopedMount mount = ScopedMount::Bind(outside.Path(), bound);
        if (!mount.Mounted())
            GTEST_SKIP() << "bind mounts need root";
        folder->WriteFile("own.txt", "goes");
        // Taken before the reset, as the folder object is gone afterwards.
        const std::string own = *folder / "own.txt";
        folder.reset();
        EXPECT_FALSE(fs::exists(own));
        EXPECT_TRUE(fs::exists(bound + "/kept.txt"));
    }
    EXPECT_TRUE(fs::exists(kept));
}

TEST(TempFolderTest, AProgramKeepsItsTempFoldersInOneFolderThatGoesWhenItEnds) {
    TempFolder temp;

    const int exited = RunChild(temp.Path(), "exit");
    ASSERT_TRUE(WIFEXITED(exited) && WEXITSTATUS(exited) == 0) << exited;
    EXPECT_TRUE(Entries(temp.Path()).empty());

    // A child killed by its test leaves its folders, but inside its parent's
    // temporary folder, which its parent removes.
    const int killed = RunChild(temp.Path(), "killed");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    const std::vector<std::string> left = Entries(temp.Path());
    // The child that exited left nothing, so the one entry is the killed child's program folder,
    // and the one inside it is its TempFolder.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("bh-run-", 0), 0u);
    EXPECT_EQ(Entries(temp / left[0]).size(), 1u);
}

} // namespace
} // namespace bh::test
