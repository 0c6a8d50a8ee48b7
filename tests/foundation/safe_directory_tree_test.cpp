/*
 * Builds small folder trees on disk and checks what EnumerateSafeDirectoryTree lists, what it
 * skips with a log entry and what it raises as an error. Links and mount points are skipped, while
 * a folder that cannot be opened or lies too deep ends the walk. The fixture sends the diagnostic
 * log to a folder of its own, outside the walked tree, so the log file does not turn up in the
 * results.
 */
#include "foundation/safe_directory_tree.h"
#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "support/as_nobody.h"
#include "support/deep_folder.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// The order in which a folder lists its entries depends on the file system, so the lists are
// compared sorted.
Paths Sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

class SafeDirectoryTreeTest : public ::testing::Test {
protected:
    // Declared before fEnv, whose initializer uses its path; members are built in this order and
    // destroyed in reverse.
    test::TempFolder fLogFolder;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogFolder.Path()};
    test::TempFolder fTemp;

    std::string Log() { return test::DiagnosticLogText(); }

    // Catches only EInOutError, so an exception of another type fails the test instead of passing
    // as a message.
    std::string WalkError(const std::string& path) {
        try {
            EnumerateSafeDirectoryTree(path);
        } catch (const EInOutError& e) {
            return e.Message();
        }
        return "no error";
    }
};

TEST_F(SafeDirectoryTreeTest, ListsFilesAndFoldersAndSkipsSymbolicLinks) {
    fTemp.WriteFile("top", "");
    fTemp.WriteFile("a/in a", "");
    fTemp.WriteFile("a/b/in b", "");
    fTemp.MakeFolder("a/empty");
    // Leads back to the start folder; a walk that followed it would go round in circles.
    ASSERT_EQ(::symlink("..", (fTemp / "a/up").c_str()), 0);
    // Resolves to a/top, which does not exist, so a dangling link is covered as well.
    ASSERT_EQ(::symlink("top", (fTemp / "a/to top").c_str()), 0);

    // The added slash must not show up as a double slash in the listed paths.
    auto tree = EnumerateSafeDirectoryTree(fTemp.Path() + "/");
    EXPECT_EQ(Sorted(tree->Files), (Paths{fTemp / "a/b/in b", fTemp / "a/in a", fTemp / "top"}));
    EXPECT_EQ(Sorted(tree->Folders), (Paths{fTemp / "a", fTemp / "a/b", fTemp / "a/empty"}));
    // Checked unsorted: a folder comes before the folders inside it.
    EXPECT_EQ(tree->Folders.front(), fTemp / "a");
    std::string log = Log();
    EXPECT_NE(
        log.find("[EnumerateSafeDirectoryTree] Skipped reparse point. Path=\"" + (fTemp / "a/up") + "\"\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Skipped reparse point. Path=\"" + (fTemp / "a/to top") + "\""), std::string::npos);
}

TEST_F(SafeDirectoryTreeTest, EmptyFolderAndLinkedStartGiveEmptyTrees) {
    std::string empty = fTemp.MakeFolder("empty");
    ASSERT_EQ(::symlink("empty", (fTemp / "link").c_str()), 0);
    auto tree = EnumerateSafeDirectoryTree(empty);
    EXPECT_TRUE(tree->Files.empty());
    EXPECT_TRUE(tree->Folders.empty());
    tree = EnumerateSafeDirectoryTree(fTemp / "link");
    EXPECT_TRUE(tree->Files.empty());
    // The empty lists alone would look the same for an empty folder, so the log entry is what
    // shows that the link was not entered.
    EXPECT_NE(Log().find("Skipped reparse-point directory. Path=\"" + (fTemp / "link") + "\""),
              std::string::npos);
}

TEST_F(SafeDirectoryTreeTest, MountPointsAreSkippedLikeReparsePoints) {
    fTemp.WriteFile("kept", "");
    std::string mountPoint = fTemp.MakeFolder("mnt");
    auto mount = test::ScopedMount::Tmpfs(mountPoint);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    // Written after mounting, so the file lies on the mounted file system and not in the folder
    // underneath.
    fTemp.WriteFile("mnt/other file system", "");
    auto tree = EnumerateSafeDirectoryTree(fTemp.Path());
    EXPECT_EQ(tree->Files, Paths{fTemp / "kept"});
    EXPECT_TRUE(tree->Folders.empty());
    EXPECT_NE(Log().find("Skipped reparse point. Path=\"" + mountPoint + "\""), std::string::npos);
}

TEST_F(SafeDirectoryTreeTest, PathsBeyondPathMaxAreWalkedNotSkipped) {
    // 45 names of 120 characters with their slashes make 5445 characters, more than the 4096 of
    // PATH_MAX.
    std::string deep = test::MakeDeepFolder(fTemp.Path(), 45, std::string(120, 'w'));
    ASSERT_GT(deep.size(), 5000u);
    TUniqueFd fd;
    // The kernel refuses a path this long in a single call, so the leaf is created relative to the
    // opened folder.
    ASSERT_EQ(OpenDirectory(deep, fd), ERROR_SUCCESS);
    ::close(::openat(fd.Get(), "leaf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));

    auto tree = EnumerateSafeDirectoryTree(fTemp.Path());
    EXPECT_EQ(tree->Folders.size(), 45u);
    EXPECT_EQ(tree->Folders.back(), deep);
    EXPECT_EQ(tree->Files, Paths{deep + "/leaf"});
    EXPECT_EQ(Log().find("Skipped"), std::string::npos);
}

TEST_F(SafeDirectoryTreeTest, FolderBelowTheDepthLimitIsAnError) {
    // One level more than allowed; the message has to name that first folder beyond the limit.
    std::string deepest = test::MakeDeepFolder(fTemp.Path(), kSafeDirectoryMaxDepth + 1, "d");
    EXPECT_EQ(WalkError(fTemp.Path()),
              "Directory traversal exceeded the maximum depth of 1024 at \"" + deepest + "\".");
}

TEST_F(SafeDirectoryTreeTest, UnusableStartsAndUnreadableFoldersRaise) {
    EXPECT_EQ(WalkError(""), "Invalid directory path: ");
    EXPECT_EQ(WalkError(fTemp / "missing"),
              "Could not safely open directory \"" + (fTemp / "missing") + "\": No such file or directory");
    fTemp.WriteFile("file", "");
    EXPECT_EQ(WalkError(fTemp / "file"),
              "Could not safely open directory \"" + (fTemp / "file") + "\": Not a directory");

    // Other users must be able to pass through the temporary folder, or the walk would fail at its
    // start and not at the closed folder.
    ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    std::string closed = fTemp.MakeFolder("open/closed");
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    std::string expected = "Could not safely open directory \"" + closed + "\": Permission denied";
    std::string start = fTemp / "open";
    // Root passes permission checks, so the walk runs as an unprivileged user, and the comparison
    // is made there with just 0 or 1 as its result.
    int result = test::RunAsNobody([&] { return WalkError(start) == expected ? 0 : 1; });
    EXPECT_EQ(result, 0);
}

TEST_F(SafeDirectoryTreeTest, CancellationAborts) {
    fTemp.WriteFile("a/one", "");
    fTemp.WriteFile("a/two", "");
    for (int allowed : {0, 1, 2}) {
        int calls = 0;
        try {
            // Refuses after the given number of calls: with 1 allowed, the first call sees 0 >= 1
            // and goes on, the second sees 1 >= 1 and cancels. For 2 the walk has to ask at least
            // three times.
            EnumerateSafeDirectoryTree(fTemp.Path(), [&] { return calls++ >= allowed; });
            ADD_FAILURE() << "not cancelled after " << allowed;
        } catch (const EAbort& e) {
            EXPECT_EQ(e.Message(), "Operation cancelled");
        }
    }
}

} // namespace
} // namespace bh
