/*
 * Checks the Git probes that combine a scanned index tree with reads from disk: recognising a
 * ".git" folder, finding the repository root of a path, and telling linked worktrees from other
 * folders with a ".git" file. The fixture's cases first lay out files, then call Scan, which
 * builds the tree and the context the probes share. Entries come from that tree, while changes
 * made after the scan show that the disk is consulted too. The last case covers the file and
 * folder checks that need no tree.
 */
#include "storage/development_context.h"
#include "storage/development_test_support.h"
#include "storage/git_repository_probe.h"
#include "storage/git_tree_probes.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

class GitTreeProbesTest : public ::testing::Test {
protected:
    // Scans the temporary folder and makes the context of an analysis of it.
    TDevelopmentContext& Scan() {
        // The context keeps a pointer to this tree, so a new scan needs a new context. The
        // returned reference is valid until the next call.
        fRoot = test::ScanFolder(fFolder.Path());
        fContext = std::make_unique<TDevelopmentContext>(
            TDevelopmentContextOptions{.Scan = fRoot.get(), .Target = test::LinuxTarget(*fRoot)});
        return *fContext;
    }
    TIndexedFolder* Folder(const std::string& relative) {
        // Looks in the tree, not on disk, so the folder must have existed when Scan ran.
        return test::FindFolderEntry(fRoot.get(), relative);
    }
    TIndexedFile* File(const std::string& relative) { return test::FindEntry(fRoot.get(), relative); }

    void MakeRepository(const std::string& name, const std::string& head) {
        fFolder.MakeFolder(name + "/.git/objects");
        fFolder.MakeFolder(name + "/.git/refs");
        fFolder.WriteFile(name + "/.git/HEAD", head);
    }

    test::TempFolder fFolder;
    // Members are destroyed in reverse order, so the context goes before the tree it points to.
    // Keep the root declared first.
    std::unique_ptr<TIndexedRootFolder> fRoot;
    std::unique_ptr<TDevelopmentContext> fContext;
};

TEST_F(GitTreeProbesTest, GitFoldersInTheTree) {
    struct TCase {
        std::string Name;
        std::string Head;
        bool Accepted;
    };
    // The same limit as for the probe on disk: 10 + 4,086 = 4,096 bytes are accepted and one more
    // is refused.
    const TCase cases[] = {{"empty", "", false},
                           {"too-long", "ref: refs/" + std::string(4087, 'x'), false},
                           {"longest", "ref: refs/" + std::string(4086, 'x'), true},
                           {"symbolic", "ref: refs/heads/main\n", true},
                           {"upper-case", "REF: refs/heads/main\n", false},
                           {"commit", std::string(40, 'a') + "\n", true},
                           {"sha256", std::string(64, 'b'), true},
                           {"short", std::string(39, 'a'), false},
                           {"not-hex", std::string(40, 'z'), false}};
    for (const TCase& c : cases)
        MakeRepository(c.Name, c.Head);
    fFolder.MakeFolder("no-refs/.git/objects");
    fFolder.WriteFile("no-refs/.git/HEAD", "ref: x");
    TDevelopmentContext& probes = Scan();
    for (const TCase& c : cases)
        EXPECT_EQ(IsGitDirectoryInTree(Folder(c.Name + "/.git"), probes), c.Accepted) << c.Name;
    EXPECT_FALSE(IsGitDirectoryInTree(Folder("no-refs/.git"), probes));
    // A null folder is a plain no, so a failed lookup can be passed straight on.
    EXPECT_FALSE(IsGitDirectoryInTree(nullptr, probes));

    // HEAD changed on disk after the scan: its size no longer matches.
    fFolder.WriteFile("symbolic/.git/HEAD", "ref: refs/heads/a-much-longer-branch-name\n");
    EXPECT_FALSE(IsGitDirectoryInTree(Folder("symbolic/.git"), probes));
}

TEST_F(GitTreeProbesTest, RepositoryRootOfAFolder) {
    test::Git({"init", "-q", fFolder / "repo"});
    fFolder.MakeFolder("repo/src/app/deep");
    fFolder.MakeFolder("plain/app");
    TDevelopmentContext& probes = Scan();
    // The search climbs from "deep" through "app" and "src" to the folder that holds ".git". The
    // default is used only when no repository is found.
    EXPECT_EQ(GetRepositoryRoot(fFolder / "repo/src/app/deep", "/default", probes), fFolder / "repo");
    EXPECT_EQ(GetRepositoryRoot(fFolder / "repo/src/app/", "", probes), fFolder / "repo");
    // The first search already passed through "src/app", so the second one is answered from what
    // it remembered and makes the single hit.
    EXPECT_EQ(probes.Counters().OwnershipHits, 1);
    // Without a repository the default is returned, less its trailing slash; with an empty
    // default, the folder itself is.
    EXPECT_EQ(GetRepositoryRoot(fFolder / "plain/app", fFolder / "plain/", probes), fFolder / "plain");
    EXPECT_EQ(GetRepositoryRoot(fFolder / "plain/app", "", probes), fFolder / "plain/app");
    EXPECT_EQ(GetRepositoryRoot("/not/scanned", "/base", probes), "/base");

    // A repository whose ".git" lies above the scanned folder is not seen.
    fRoot = test::ScanFolder(fFolder / "repo/src");
    TDevelopmentContext inner({.Scan = fRoot.get(), .Target = test::LinuxTarget(*fRoot)});
    EXPECT_EQ(GetRepositoryRoot(fFolder / "repo/src/app", "/base", inner), "/base");
}

TEST_F(GitTreeProbesTest, LinkedWorktrees) {
    test::Git({"init", "-q", fFolder / "main"});
    fFolder.WriteFile("main/file.txt", "x");
    test::Git({"-C", fFolder / "main", "add", "file.txt"});
    test::Git({"-C", fFolder / "main", "commit", "-q", "-m", "first"});
    // Git writes both directions: the ".git" file in "wt" names an administrative folder, and the
    // gitdir file there names "wt/.git" in return.
    test::Git({"-C", fFolder / "main", "worktree", "add", "-q", fFolder / "wt", "-b", "wt"});
    test::Git({"-C", fFolder / "main", "worktree", "add", "-q", fFolder / "other", "-b", "other"});
    // A copy whose administrative folder names the other worktree.
    fFolder.MakeFolder("copy");
    // The copied file leads to the folder for "wt", whose gitdir names "wt/.git" and not
    // "copy/.git", so the way back does not match.
    fs::copy_file(fFolder / "wt/.git", fFolder / "copy/.git");
    // A relative gitdir line and relative administrative files.
    const std::string admin = fFolder / "main/.git/worktrees/wt";
    fFolder.MakeFolder("rel");
    // This path is relative to the folder that holds the ".git" file.
    fFolder.WriteFile("rel/.git", "gitdir: ../main/.git/worktrees/rel\n");
    fFolder.MakeFolder("main/.git/worktrees/rel");
    // These paths start from the administrative folder: two levels up is "main/.git", and four
    // levels up is the temporary folder, where "rel" lies.
    fFolder.WriteFile("main/.git/worktrees/rel/commondir", "../..\n");
    fFolder.WriteFile("main/.git/worktrees/rel/gitdir", "../../../../rel/.git\n");
    // Not below a "worktrees" folder of a ".git" folder.
    fFolder.MakeFolder("elsewhere/admin");
    // The links in both directions agree here, so only the place of the administrative folder is
    // wrong.
    fFolder.WriteFile("elsewhere/admin/commondir", fFolder / "main/.git");
    fFolder.WriteFile("elsewhere/admin/gitdir", fFolder / "odd/.git");
    fFolder.MakeFolder("odd");
    fFolder.WriteFile("odd/.git", "gitdir: " + fFolder / "elsewhere/admin");
    // A submodule's ".git" file.
    fFolder.MakeFolder("sub");
    // It leads to "modules" instead of "worktrees", so it is no linked worktree.
    fFolder.WriteFile("sub/.git", "gitdir: ../main/.git/modules/sub");

    TDevelopmentContext& probes = Scan();
    auto worktree = [&](const std::string& name) {
        return IsLinkedWorktreeFolder(Folder(name), File(name + "/.git"), probes);
    };
    EXPECT_TRUE(worktree("wt"));
    EXPECT_TRUE(worktree("other"));
    EXPECT_TRUE(worktree("rel"));
    EXPECT_FALSE(worktree("copy"));
    EXPECT_FALSE(worktree("odd"));
    EXPECT_FALSE(worktree("sub"));
    // A main working tree has a ".git" folder, so there is no ".git" file to pass.
    EXPECT_FALSE(IsLinkedWorktreeFolder(Folder("main"), nullptr, probes));
    EXPECT_TRUE(fs::exists(admin));

    // A link on the way to the administrative folder.
    fs::rename(fFolder / "main/.git/worktrees", fFolder / "main/.git/real-worktrees");
    fs::create_directory_symlink("real-worktrees", fFolder / "main/.git/worktrees");
    EXPECT_FALSE(worktree("wt"));
}

TEST(SmallGitFilesTest, ReadWholeAndOnlyRegularFiles) {
    test::TempFolder folder;
    const std::string file = folder.WriteFile("HEAD", "ref: x\n");
    std::string text;
    // The second argument is the expected size, with -1 for unknown, and the third is the largest
    // size allowed. The file has 7 bytes.
    EXPECT_TRUE(ReadSmallTextFile(file, 7, 4096, text));
    EXPECT_EQ(text, "ref: x\n");
    // A wrong size fails and also clears the text left from the successful read above.
    EXPECT_FALSE(ReadSmallTextFile(file, 6, 4096, text));
    EXPECT_TRUE(text.empty());
    // Without an expected size the limit still holds: 7 bytes do not fit in 6.
    EXPECT_FALSE(ReadSmallTextFile(file, -1, 6, text));
    EXPECT_FALSE(ReadSmallTextFile(file, -1, 4096, text, [] { return true; }));
    // An empty file is read successfully, so only the return value tells it from a failure.
    EXPECT_TRUE(ReadSmallTextFile(folder.WriteFile("empty", ""), -1, 4096, text));
    EXPECT_TRUE(text.empty());
    fs::create_symlink(file, folder / "link");
    // Neither a link to a readable file nor a folder counts as a regular file.
    EXPECT_FALSE(ReadSmallTextFile(folder / "link", -1, 4096, text));
    EXPECT_FALSE(ReadSmallTextFile(folder.Path(), -1, 4096, text));
    EXPECT_TRUE(IsPlainDirectoryOnDisk(folder.Path()));
    EXPECT_FALSE(IsPlainDirectoryOnDisk(file));
    fs::create_directory_symlink(folder.Path(), folder / "dirlink");
    // The link leads to a folder accepted above, yet the link itself is refused.
    EXPECT_FALSE(IsPlainDirectoryOnDisk(folder / "dirlink"));
    EXPECT_FALSE(IsPlainDirectoryOnDisk("relative"));
}

} // namespace
} // namespace bh
