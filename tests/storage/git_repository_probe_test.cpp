/*
 * Checks the probe that decides from the disk alone whether a folder is a Git repository, and the
 * test for commit id text. One repository is made by Git itself; the others are laid out by hand
 * with "objects", "refs" and a HEAD, so that one part at a time can be changed. The HEAD cases
 * vary its bytes and the last case replaces parts with links or other file types.
 */
#include "storage/git_repository_probe.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(IsCommitIdTextTest, FortyOrSixtyFourHexadecimalDigits) {
    EXPECT_TRUE(IsCommitIdText(std::string(40, 'a')));
    // 16 + 6 + 16 + 2 = 40 digits, mixing both cases of letters.
    EXPECT_TRUE(IsCommitIdText("0123456789abcdefABCDEF0123456789abcdef01"));
    EXPECT_TRUE(IsCommitIdText(std::string(64, 'F')));
    for (const std::string& text : {std::string(39, 'a'), std::string(41, 'a'), std::string(63, 'a'),
                                    std::string(40, 'z'), std::string(39, 'a') + "g", std::string()})
        EXPECT_FALSE(IsCommitIdText(text)) << text;
}

class GitRepositoryProbeTest : public ::testing::Test {
protected:
    // A repository layout written by hand, with HEAD's bytes.
    std::string MakeRepository(const std::string& name, const std::string& head) {
        // These two folders and HEAD are enough to be accepted when HEAD's bytes are valid, so a
        // refusal points to the part a test has changed.
        fFolder.MakeFolder(name + "/.git/objects");
        fFolder.MakeFolder(name + "/.git/refs");
        fFolder.WriteFile(name + "/.git/HEAD", head);
        return fFolder / name;
    }

    test::TempFolder fFolder;
};

TEST_F(GitRepositoryProbeTest, ARepositoryMadeByGit) {
    std::string repo = fFolder.MakeFolder("made by git");
    test::ToolResult result = test::RunTool({"git", "init", "-q", repo});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(IsGitRepositoryFolder(repo));
    // A trailing slash makes no difference, but the path must name the folder that holds ".git",
    // neither ".git" itself nor a parent.
    EXPECT_TRUE(IsGitRepositoryFolder(repo + "/"));
    EXPECT_FALSE(IsGitRepositoryFolder(repo + "/.git"));
    EXPECT_FALSE(IsGitRepositoryFolder(fFolder.Path()));
}

TEST_F(GitRepositoryProbeTest, HeadIsTakenAsGitTakesIt) {
    // A reference needs "ref:" in lower case at the very start, then optional white space, even a
    // line break, then "refs/". A commit id needs its digits at the start, and what follows them
    // is ignored. The length limit is 4,096 bytes: "ref: refs/" has 10, so 4,086 more are accepted
    // and 4,087 are not.
    struct TCase {
        std::string Head;
        bool Accepted;
    };
    // What Git does not take makes it look for a repository elsewhere (the
    // folder itself as a bare one): never a repository here.
    for (const TCase& c : {TCase{"ref: refs/heads/main\n", true}, TCase{"ref:refs/heads/x", true},
                           TCase{"ref:\t\nrefs/heads/x", true}, TCase{"ref: main\n", false},
                           TCase{"REF: refs/heads/master\n", false}, TCase{"ref:heads/master\n", false},
                           TCase{" ref: refs/heads/main", false}, TCase{std::string(40, 'a') + "\n", true},
                           TCase{std::string(64, '0'), true}, TCase{std::string(40, 'a') + "junk", true},
                           TCase{std::string(40, 'z'), false}, TCase{std::string(39, 'a'), false},
                           TCase{" " + std::string(40, 'a'), false}, TCase{"", false}, TCase{"  \n", false},
                           TCase{"ref: refs/" + std::string(4086, 'x'), true},
                           TCase{"ref: refs/" + std::string(4087, 'x'), false}}) {
        // Several cases have the same length, such as the two of 41 bytes with a line break or a
        // leading space, so the hash keeps their folders apart.
        std::string repo = MakeRepository("repo-" + std::to_string(c.Head.size()) + "-" +
                                              std::to_string(std::hash<std::string>()(c.Head)),
                                          c.Head);
        EXPECT_EQ(IsGitRepositoryFolder(repo), c.Accepted)
            << c.Head.substr(0, 50) << " (" << c.Head.size() << ")";
    }
}

TEST_F(GitRepositoryProbeTest, EveryFolderMustBeReal) {
    const std::string head = "ref: refs/heads/main\n";
    std::string real = MakeRepository("real", head);
    // The copies and links below borrow from this repository, so it must be accepted first for
    // their refusals to mean anything.
    ASSERT_TRUE(IsGitRepositoryFolder(real));

    // ".git" a link to a real repository's ".git".
    fFolder.MakeFolder("linked-git");
    test::MakeSymlink(real + "/.git", fFolder / "linked-git/.git");
    EXPECT_FALSE(IsGitRepositoryFolder(fFolder / "linked-git"));
    // The repository reached through a linked parent.
    test::MakeSymlink(fFolder.Path(), fFolder / "parent-link");
    // The same folder was accepted by its direct path; a link in any earlier part of the path is
    // enough to refuse it.
    EXPECT_FALSE(IsGitRepositoryFolder(fFolder / "parent-link/real"));
    // "objects" or "refs" a link, or missing.
    std::string objectsLink = MakeRepository("objects-link", head);
    // remove() deletes only an empty directory, which works because nothing was put into
    // "objects".
    std::filesystem::remove(objectsLink + "/.git/objects");
    test::MakeSymlink(real + "/.git/objects", objectsLink + "/.git/objects");
    EXPECT_FALSE(IsGitRepositoryFolder(objectsLink));
    std::string noRefs = MakeRepository("no-refs", head);
    std::filesystem::remove(noRefs + "/.git/refs");
    EXPECT_FALSE(IsGitRepositoryFolder(noRefs));
    // HEAD a link, a folder or a FIFO (which must not block).
    std::string headLink = MakeRepository("head-link", head);
    std::filesystem::remove(headLink + "/.git/HEAD");
    test::MakeSymlink(real + "/.git/HEAD", headLink + "/.git/HEAD");
    EXPECT_FALSE(IsGitRepositoryFolder(headLink));
    std::string headFifo = MakeRepository("head-fifo", head);
    std::filesystem::remove(headFifo + "/.git/HEAD");
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a plain open
    // would hang the test here.
    test::MakeFifo(headFifo + "/.git/HEAD");
    EXPECT_FALSE(IsGitRepositoryFolder(headFifo));
    // A ".git" file: a linked worktree, not a repository here.
    fFolder.WriteFile("worktree/.git", "gitdir: " + real + "/.git/worktrees/w\n");
    EXPECT_FALSE(IsGitRepositoryFolder(fFolder / "worktree"));

    // An empty path and a missing folder are ordinary refusals, not errors.
    EXPECT_FALSE(IsGitRepositoryFolder(""));
    EXPECT_FALSE(IsGitRepositoryFolder(fFolder / "missing"));
}

} // namespace
} // namespace bh
