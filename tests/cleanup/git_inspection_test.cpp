/*
 * Builds throwaway Git repositories below one temporary folder, runs the inspection on them and
 * compares the result with plain Git's own answer or with the expected start of a block reason.
 * The usual path is: arrange a repository, call Inspect, then pass its result and the same path to
 * Indicators, which yields the warning signs and the block text. HOME and XDG_CONFIG_HOME point
 * into the temporary folder, so global settings a case writes stay inside the test. Tests that act
 * for nobody set PKEXEC_UID and need root. Marker files show whether a configured program ran, and
 * callbacks in the options let a test change a repository while it is being inspected.
 */
#include "cleanup/git_inspection.h"
#include "cleanup/git_output_parsing.h"
#include "cleanup/git_repository_fixture.h"
#include "cleanup/git_tree_checks.h"
#include "cleanup/isolated_git.h"
#include "platform/captured_process.h"
#include "platform/clock_pair.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/process_spawn.h"
#include "support/as_nobody.h"
#include "support/nobody_process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using test::Commit;

// Opening a FIFO for reading blocks until a writer appears, so code that opens one of these
// without looking at its type hangs. A failed ASSERT leaves only this helper: the failure is
// recorded, but the caller carries on.
void MakeFifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

using test::MakeRepository;
using test::RunGit;

// An access control list on the folder that lets nobody do nothing there,
// whatever its permission bits say for others.
void CloseToNobody(const std::string& folder) {
    // Two 16-bit fields and one 32-bit field fill eight bytes without padding, so the array below
    // can be copied byte for byte into the attribute's value. Adding or reordering fields would
    // change what the kernel is given.
    struct Entry {
        uint16_t Tag, Permissions;
        uint32_t Id;
    };
    // The id given to the entries that name no particular user. Only the second entry carries a
    // real id, nobody's, and it is the one with permissions 0.
    constexpr uint32_t kUndefined = UINT32_MAX;
    const Entry entries[] = {{0x01, 7, kUndefined},
                             {0x02, 0, test::kNobodyId},
                             {0x04, 5, kUndefined},
                             {0x10, 5, kUndefined},
                             {0x20, 5, kUndefined}};
    // The value is a four-byte header, its first byte 2 and the others zero, followed by the five
    // entries: 4 + 5 * 8 = 44 bytes. Zero bytes are part of it, so it is built with explicit
    // lengths and not as a C string.
    std::string value(4, '\0');
    value[0] = 2;
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0);
}

// The block of a repository whose work tree Git takes to be `folder`.
std::string OtherWorkTreeText(const std::string& folder) {
    // The folder is inserted as given, so callers must pass the path in the form Git resolves it
    // to. The pinned-repository test compares the whole block with this text, the table of hostile
    // repositories only its start.
    return "Git takes the folder \"" + folder +
           "\" as this repository's work tree, not the folder being removed. Review the repository from "
           "that folder instead.";
}

// Members are built in the order they are declared, and the later ones use the earlier: fHome
// needs fTemp, and both environment guards need fHome. Destruction runs the other way, so the
// guards go before the folder their values point into. Reordering the members breaks both.
class GitInspectionTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;
    // The acting user's global configuration lives in a home of the test's own.
    std::string fHome = fTemp.MakeFolder("home");
    test::ScopedEnv fHomeVariable{"HOME", fHome};
    // Set besides HOME because Git prefers this variable over $HOME/.config when it looks for its
    // global ignore and attributes files. A value inherited from the person running the tests
    // would lead out of the temporary folder.
    test::ScopedEnv fConfigHome{"XDG_CONFIG_HOME", fHome + "/.config"};

    // Takes the options by value and overwrites Git with the executable found on this machine, so
    // callers may leave that field empty, as those passing ".Git = {}" do. The two steps stay
    // separate functions: the first gives an exit code and output, the second turns them into the
    // result the tests read.
    TGitRepositoryPreflight Inspect(const std::string& path, TGitInspectionOptions options = {}) {
        options.Git = FindTrustedGitExecutable();
        return ReadGitInspectionOutcome(InspectGitRepository(path, options));
    }
    // One evaluation fills both the block reason and the list of signs; the list is returned and
    // the reason copied out only when asked for. The tests expect a blocked repository to give an
    // empty list, so they check the two together.
    std::vector<std::string> Indicators(const TGitRepositoryPreflight& result, const std::string& path,
                                        std::string* block = nullptr) {
        std::string reason;
        std::vector<std::string> indicators;
        EvaluateGitRepositoryPreflight(result, path, fTemp.Path(), reason, indicators);
        if (block)
            *block = reason;
        return indicators;
    }
    // A tracked file changed: comparing it runs a clean filter or needs its blob.
    void ChangeReadme(const std::string& path) {
        // Mode "w" empties the file and rewrites it in place, and nothing is staged, so README
        // ends up as the one modified file that tests expect as ModifiedCount 1.
        std::FILE* file = std::fopen((path + "/README").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("changed\n", file);
        std::fclose(file);
    }
    // The repository's configuration changed as Git changes it.
    void Configure(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
        // Going through "git config" leaves the quoting to Git, which matters for names such as
        // the "url.<command>.insteadOf" key used below. Pairs are applied in order, and a key that
        // already has a value gets the new one in its place.
        for (const auto& [key, value] : values)
            RunGit(path, {"config", key, value});
    }
    // Writes a file below the test's folder, by its path.
    std::string Write(const std::string& path, const std::string& text) {
        // The path must begin with the temporary folder and a slash; the + 1 drops that slash.
        // With the folder at /t/x, "/t/x/busy/a.txt" becomes "busy/a.txt", the relative name
        // WriteFile takes. The return value is used by callers as the full path of the file.
        return fTemp.WriteFile(path.substr(fTemp.Path().size() + 1), text);
    }
    // A clone of a bare upstream that holds the first commit.
    std::string CloneOfUpstream(const std::string& name) {
        // Leaves three repositories behind: "<name>-seed", the bare "<name>.git" and the clone
        // "<name>". The upstream is bare because Git by default refuses a push to the branch a
        // non-bare repository has checked out, and one test pushes to main here.
        const std::string seed = MakeRepository(fTemp, name + "-seed");
        RunGit(fTemp.Path(), {"clone", "-q", "--bare", seed, fTemp / (name + ".git")});
        RunGit(fTemp.Path(), {"clone", "-q", fTemp / (name + ".git"), fTemp / name});
        return fTemp / name;
    }
    // A removed submodule's Git folder at .git/modules/<name>: a clone's, with commits of its own.
    void KeepRemovedSubmodule(const std::string& path, const std::string& name, int commits) {
        // The name may contain slashes, as in "a/b", which one folder name cannot. Hashing path
        // and name together gives a flat name that also differs between the cases, whose
        // repositories share one temporary folder.
        const std::string flat = std::to_string(std::hash<std::string>()(path + name));
        const std::string origin = MakeRepository(fTemp, "store-origin-" + flat);
        const std::string work = fTemp / ("store-work-" + flat);
        RunGit(fTemp.Path(), {"clone", "-q", origin, work});
        for (int i = 0; i < commits; ++i)
            Commit(fTemp, work, "work" + std::to_string(i), "work");
        // The rename needs its parent folder to exist. For "a/b" the parent is .git/modules/a,
        // itself a kept Git folder, so the outer one must be kept first: a folder cannot be
        // renamed onto one that already has content.
        std::filesystem::create_directories(
            std::filesystem::path(path + "/.git/modules/" + name).parent_path());
        // Moving the clone's whole .git takes its references, reflogs and remote-tracking branches
        // along. With commits = 0 everything in it is therefore on a remote; with 1 there is
        // exactly one commit that is not.
        std::filesystem::rename(work + "/.git", path + "/.git/modules/" + name);
    }
    // README rewritten at the same size after it was committed, with the
    // times a rewrite within the index's second leaves: its modification
    // time and the index's the same second (ctime is not compared).
    void RacyRewrite(const std::string& path) {
        // Git also compares a file's change time by default, and "touch" cannot set that one.
        // Without this setting the later rewrite would show through the change time, and the
        // index's own time would not be put to the test.
        RunGit(path, {"config", "core.trustctime", "false"});
        Write(path + "/README", "hallo\n");
        ASSERT_EQ(test::RunTool({"touch", "-d", "@1700000000", path + "/README"}).ExitCode, 0);
        RunGit(path, {"commit", "-q", "-am", "racy"});
        // "hallo" and "HELLO" with their newline are both six bytes, and the index recorded size 6
        // and time 1700000000 at the commit. Once both times are set below, size and time match
        // the record, and only the index being no newer than the file tells Git to compare
        // contents. The index is dated last because the commit wrote it anew.
        Write(path + "/README", "HELLO\n");
        for (const std::string& file : {path + "/README", path + "/.git/index"})
            ASSERT_EQ(test::RunTool({"touch", "-d", "@1700000000", file}).ExitCode, 0) << file;
    }
};

// Only the folder and file permissions decide here: the planted "git" is executable and comes
// earlier in the search list, yet must lose to the system's.
TEST_F(GitInspectionTest, FindsOnlyAGitThatOnlyRootCanChange) {
    EXPECT_EQ(FindTrustedGitExecutableIn("/usr/bin"), "/usr/bin/git");
    // A copy in a folder everybody may write is passed over.
    const std::string open = fTemp.MakeFolder("open");
    // The mode is set with chmod because the umask would strip write bits from a mode given when
    // the folder is created, and the folder would then not be open to everybody.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string copy = fTemp.WriteFile("open/git", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    // Three entries separated by colons: "relative" is not an absolute path, the second folder can
    // be written by everybody, so the third one answers. With the open folder alone nothing
    // qualifies and the result is the empty string.
    EXPECT_EQ(FindTrustedGitExecutableIn("relative:" + open + ":/usr/bin"), "/usr/bin/git");
    EXPECT_EQ(FindTrustedGitExecutableIn(open), "");
}

TEST_F(GitInspectionTest, ACleanCloneShowsNoSignOfUnpublishedWork) {
    const std::string path = CloneOfUpstream("clean");
    const TGitRepositoryPreflight result = Inspect(path);
    ASSERT_TRUE(result.Success) << result.ErrorText;
    EXPECT_EQ(result.TopLevel, path);
    EXPECT_EQ(result.Branch, "main");
    EXPECT_EQ(result.Upstream, "origin/main");
    EXPECT_EQ(result.Remote, fTemp / "clean.git");
    EXPECT_EQ(result.Worktrees, std::vector<std::string>{path});
    // The token is compared only for its length and for being equal or different. The steps below
    // rely on it changing whenever the repository does, even when none of the counts move.
    EXPECT_EQ(result.StateToken.size(), 64u);
    std::string block;
    EXPECT_EQ(Indicators(result, path, &block), std::vector<std::string>{});
    EXPECT_EQ(block, "");
    // Nothing changed: the same token and fingerprint; one new file: another token.
    EXPECT_EQ(GitPreflightFingerprint(Inspect(path)), GitPreflightFingerprint(result));
    fTemp.WriteFile("clean/new.txt", "x");
    // Each token is kept and compared with the one taken just before it. Comparing all of them
    // with the first would let a step pass on the difference an earlier step had made.
    const std::string withFile = Inspect(path).StateToken;
    EXPECT_NE(withFile, result.StateToken);
    // Rewritten at the same size, or a link led elsewhere: another token each time.
    fTemp.WriteFile("clean/new.txt", "y");
    const std::string rewritten = Inspect(path).StateToken;
    EXPECT_NE(rewritten, withFile);
    // Both links dangle, and their targets "a" and "b" have the same length, so neither the number
    // of untracked entries nor their size changes when one replaces the other. Only the target
    // text can move the token.
    ASSERT_EQ(::symlink("a", (path + "/link").c_str()), 0);
    const std::string withLink = Inspect(path).StateToken;
    std::filesystem::remove(path + "/link");
    ASSERT_EQ(::symlink("b", (path + "/link").c_str()), 0);
    const std::string linkedElsewhere = Inspect(path).StateToken;
    EXPECT_NE(linkedElsewhere, withLink);
    // A reflog entry that changes no count: another token.
    std::string log;
    std::getline(std::ifstream(path + "/.git/logs/HEAD"), log);
    // Repeats the first line of the log at its end. No new commit is named, so the counts stay as
    // they were and the token has to take in the log's own state.
    std::ofstream(path + "/.git/logs/HEAD", std::ios::app) << log << "\n";
    EXPECT_NE(Inspect(path).StateToken, linkedElsewhere);
}

TEST_F(GitInspectionTest, AheadAndBehindItsUpstreamOnlyAheadIsASign) {
    const std::string path = CloneOfUpstream("moved");
    const std::string other = fTemp / "other";
    RunGit(fTemp.Path(), {"clone", "-q", fTemp / "moved.git", other});
    Commit(fTemp, other, "theirs.txt", "theirs");
    RunGit(other, {"push", "-q", "origin", "main"});
    RunGit(path, {"fetch", "-q"});
    // The upstream now holds one commit this clone's main lacks. Removing the clone loses nothing
    // by that, so being behind is counted but gives no sign.
    TGitRepositoryPreflight result = Inspect(path);
    ASSERT_TRUE(result.Success) << result.ErrorText;
    EXPECT_EQ(result.BehindCount, 1);
    EXPECT_EQ(Indicators(result, path), std::vector<std::string>{});

    // The new commit sits on main, and local-only is then started at it without an upstream. It is
    // counted once under local branches and once under references or reflogs, since the second
    // count includes the first. No "ahead" line is expected, because the current branch has
    // nothing to be ahead of.
    Commit(fTemp, path, "mine.txt", "mine");
    RunGit(path, {"checkout", "-q", "-b", "local-only"});
    result = Inspect(path);
    EXPECT_EQ(
        Indicators(result, path),
        (std::vector<std::string>{"1 commit reachable from local branches but not remote-tracking branches",
                                  "1 commit reachable from local refs or reflogs but not remote-tracking "
                                  "branches",
                                  "branch without an upstream: local-only"}));
    // Back on main the same commit is one ahead of origin/main, while the fetched commit still
    // makes it one behind. The sign for being ahead stands first in the list, hence front().
    RunGit(path, {"checkout", "-q", "main"});
    result = Inspect(path);
    EXPECT_EQ(result.AheadCount, 1);
    EXPECT_EQ(result.BehindCount, 1);
    EXPECT_EQ(Indicators(result, path).front(), "current branch is 1 commit ahead of its upstream");
}

TEST_F(GitInspectionTest, CountsTheWorkingTreeAStashAndAConflict) {
    const std::string path = MakeRepository(fTemp, "busy");
    Commit(fTemp, path, "other.txt", "one\n");
    fTemp.WriteFile("busy/other.txt", "stashed\n");
    // Stashing puts other.txt back to its committed text "one". The write further down then
    // changes it again, so the file yields both a stash entry and a modified file.
    RunGit(path, {"stash", "-q"});
    // A conflict on README between main and a branch.
    RunGit(path, {"checkout", "-q", "-b", "side"});
    Commit(fTemp, path, "README", "side\n");
    RunGit(path, {"checkout", "-q", "main"});
    Commit(fTemp, path, "README", "main\n");
    // Both branches changed README since they parted, so the merge stops and Git exits with an
    // error; that is why failure is allowed. The index then keeps README unmerged while the other
    // changes are added around it.
    RunGit(path, {"merge", "-q", "side"}, /*allowFailure=*/true);
    fTemp.WriteFile("busy/staged.txt", "new");
    RunGit(path, {"add", "staged.txt"});
    fTemp.WriteFile("busy/other.txt", "changed\n");
    fTemp.WriteFile("busy/untracked/deep.txt", "u");

    const TGitRepositoryPreflight result = Inspect(path);
    ASSERT_TRUE(result.Success) << result.ErrorText;
    EXPECT_EQ(result.StagedCount, 1);
    EXPECT_EQ(result.ModifiedCount, 1);
    EXPECT_EQ(result.UntrackedCount, 1);
    EXPECT_EQ(result.ConflictCount, 1);
    EXPECT_EQ(result.StashCount, 1);
    // README in conflict, staged.txt staged, other.txt modified and untracked/deep.txt untracked:
    // four paths, each in one class. The stash is not a change of the working tree and is not
    // among them.
    EXPECT_EQ(result.Changes.size(), 4u);
    const std::vector<std::string> indicators = Indicators(result, path);
    // Further signs may follow the five about the working tree and the stash, so the size is
    // checked as a lower bound. Without that check the iterator begin() + 5 could pass the end.
    ASSERT_GE(indicators.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(indicators.begin(), indicators.begin() + 5),
              (std::vector<std::string>{"1 conflicted file", "1 staged file", "1 modified file",
                                        "1 untracked file", "1 stash entry"}));
}

TEST_F(GitInspectionTest, ADetachedHeadIsASign) {
    const std::string path = MakeRepository(fTemp, "detached");
    RunGit(path, {"checkout", "-q", "--detach"});
    const TGitRepositoryPreflight result = Inspect(path);
    ASSERT_TRUE(result.Success) << result.ErrorText;
    EXPECT_EQ(result.Branch, "(detached)");
    // The sign about HEAD comes last in the list. Others may stand before it, so only the last
    // element is compared.
    EXPECT_EQ(Indicators(result, path).back(), "HEAD is detached or its branch could not be identified");
}

TEST_F(GitInspectionTest, WhatGitCannotVouchForBlocksTheRemoval) {
    // Arrange gets the path of a finished repository and may alter it or delete it and put
    // something else there. Block is compared as a prefix, which lets a case leave out the advice
    // that follows the telling part.
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Arrange;
        std::string Block; // the start of the block reason
    };
    const std::vector<Case> cases = {
        {"worktree",
         [this](const std::string& path) {
             RunGit(path, {"worktree", "add", "-q", fTemp / "linked"});
         },
         "This repository has 2 registered worktrees."},
        {"skip-worktree",
         [](const std::string& path) {
             RunGit(path, {"update-index", "--skip-worktree", "README"});
         },
         "1 tracked path uses assume-unchanged or skip-worktree flags."},
        {"assume-unchanged",
         [](const std::string& path) {
             RunGit(path, {"update-index", "--assume-unchanged", "README"});
         },
         "1 tracked path uses assume-unchanged or skip-worktree flags."},
        {"ignored",
         [this](const std::string& path) {
             Write(path + "/.gitignore", "build/\n");
             // One more than the limit of 500, so the block names the count 501. The files are
             // empty, as only their number matters.
             for (int i = 0; i < 501; ++i)
                 Write(path + "/build/" + std::to_string(i), "");
         },
         "The repository holds 501 ignored files, more than the 500 Brenhavel lists for review. Delete the "
         "ignored files you no longer need or move them out of the repository, then review it again."},
        {"other-owner",
         [](const std::string& path) {
             ASSERT_EQ(test::RunTool({"chown", "-R", "12345:12345", path}).ExitCode, 0);
         },
         "The repository belongs to another user. Brenhavel inspects only repositories of the user it acts "
         "for. Review it while signed in as the user it belongs to."},
        {"nested-repository",
         [this](const std::string& path) {
             // The fixture takes a name relative to the temporary folder, so that part is cut off
             // the path before "/nested" is added.
             test::MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1) + "/nested");
         },
         "The repository holds another repository, \"nested\", whose work Git does not look into from here. "
         "Review that repository on its own first, then review this one again."},
        {"removed-submodule",
         [this](const std::string& path) {
             // "git rm" takes away the submodule's work tree but leaves its Git folder in
             // .git/modules/mod. The commit made inside "mod" was not pushed, so that folder is
             // the only place that still holds it.
             const std::string module = MakeRepository(fTemp, "removed-module-origin");
             RunGit(path, {"submodule", "add", "-q", module, "mod"});
             RunGit(path, {"commit", "-q", "-m", "module"});
             Commit(fTemp, path + "/mod", "work.txt", "work");
             RunGit(path, {"commit", "-q", "-am", "module moved on"});
             RunGit(path, {"rm", "-q", "mod"});
             RunGit(path, {"commit", "-q", "-m", "no module"});
             // Plain Git finds the commit in the submodule's Git folder (with
             // its work tree's folder there, as Git goes to it first).
             fTemp.MakeFolder(path.substr(fTemp.Path().size() + 1) + "/mod");
             // Checks the arrangement itself: were the commit not there, the block expected below
             // would be tested on the wrong ground. The work tree's folder is needed only for this
             // call and is removed again right after.
             EXPECT_EQ(
                 RunGit(path + "/.git/modules/mod", {"rev-list", "--count", "--all", "--not", "--remotes"}),
                 "1\n");
             std::filesystem::remove(path + "/mod");
         },
         "The repository keeps the Git folder of the removed submodule \"mod\" in .git/modules, holding 1 "
         "commit that is on no remote"},
        // A blob-less clone whose staged rename plain Git works out by fetching the old blob.
        {"partial-clone",
         [this](const std::string& path) {
             const std::string full = MakeRepository(fTemp, "partial-origin");
             Commit(fTemp, full, "long.txt", std::string(2000, 'x') + "\n");
             RunGit(full, {"config", "uploadpack.allowFilter", "true"});
             const auto renameInBloblessClone = [&](const std::string& clone) {
                 std::filesystem::remove_all(clone);
                 RunGit(fTemp.Path(),
                        {"clone", "-q", "--filter=blob:none", "--no-checkout", "file://" + full, clone});
                 // After --no-checkout the index is empty; the reset fills it from HEAD without
                 // writing files or needing blobs. README is thus in the index but not on disk,
                 // which is the " D README" in plain Git's answer.
                 RunGit(clone, {"reset", "-q"});
                 // The old file holds 2000 times "x" and a newline, the new one has a "y" before
                 // the newline. They are similar but not equal, so their hashes cannot settle
                 // whether it is a rename and Git needs the old blob's content.
                 Write(clone + "/moved.txt", std::string(2000, 'x') + "y\n");
                 RunGit(clone, {"add", "moved.txt"});
                 RunGit(clone, {"rm", "-q", "--cached", "long.txt"});
             };
             // The inspection gets a clone that plain Git has not asked for its status. Running it
             // there would download the missing blob and with it change the state the inspection
             // is meant to meet, so a second clone is used for that.
             renameInBloblessClone(path);
             // Plain Git, on the same clone made twice, fetches the old blob to tell the rename.
             renameInBloblessClone(path + "-plain");
             EXPECT_EQ(RunGit(path + "-plain", {"status", "--short", "--untracked-files=no"}),
                       " D README\nR  long.txt -> moved.txt\n");
         },
         "This repository is a partial clone: part of its history was never downloaded"},
        {"missing-object",
         [this](const std::string& path) {
             Commit(fTemp, path, "long.txt", std::string(2000, 'x') + "\n");
             // The first 40 characters are the object's name, and the cut also drops the newline.
             // A loose object lies in a folder named by its first two characters, in a file named
             // by the other 38, which is how the path is put together when the blob is deleted
             // below.
             const std::string blob = RunGit(path, {"rev-parse", "HEAD:long.txt"}).substr(0, 40);
             std::filesystem::rename(path + "/long.txt", path + "/moved.txt");
             Write(path + "/moved.txt", std::string(2000, 'x') + "y\n");
             // Stages the rename while the old blob still exists. Once it is gone, telling the
             // rename from a deletion and a new file needs content that cannot be read.
             RunGit(path, {"add", "-A"});
             std::filesystem::remove(path + "/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
         },
         "Git could not read this repository, so whether it holds unpublished work cannot be told"},
        {"linked-worktree",
         [this](const std::string& path) {
             std::filesystem::remove_all(path);
             RunGit(MakeRepository(fTemp, "worktree-main"), {"worktree", "add", "-q", path});
         },
         "This folder's Git folder lies elsewhere"},
        {"separate-git-dir",
         [this](const std::string& path) {
             std::filesystem::remove_all(path);
             // The "/" of the temporary folder binds tighter than "+", so the path is joined first
             // and then added to the option. What stays at the path is a work tree whose ".git" is
             // a file naming the other folder.
             RunGit(fTemp.Path(), {"init", "-q", "--separate-git-dir=" + fTemp / "separate.git", path});
         },
         "This folder's Git folder lies elsewhere"},
        {"bare",
         [this](const std::string& path) {
             std::filesystem::remove_all(path);
             RunGit(fTemp.Path(), {"init", "-q", "--bare", path});
         },
         "This folder is a bare Git repository: its history without a work tree."},
        // A work tree beside its Git folder, which names it: Git takes neither for this folder.
        {"work-tree-beside-its-git-folder",
         [this](const std::string& path) {
             std::filesystem::remove_all(path);
             RunGit(fTemp.Path(), {"init", "-q", "--separate-git-dir=" + path + "/work.git", path + "/work"});
         },
         "This folder holds no \".git\" folder of its own"},
        // Objects and references whose HEAD is gone: Git does not take it for a Git folder.
        {"removed-submodule-without-head",
         [this](const std::string& path) {
             KeepRemovedSubmodule(path, "sub", 1);
             std::filesystem::remove(path + "/.git/modules/sub/HEAD");
             // Shows that plain Git refuses this folder without a HEAD. It therefore cannot be
             // asked whether commits are in there, and the inspection blocks without naming a
             // number.
             EXPECT_NE(test::RunTool({"git", "--git-dir=" + path + "/.git/modules/sub", "rev-list", "--all"})
                           .ExitCode,
                       0);
         },
         "The repository's Git folder holds \".git/modules/sub\", which has the objects and references of a "
         "removed submodule's Git folder but no HEAD Git takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeRepository(fTemp, std::string("blocked-") + c.Name);
        c.Arrange(path);
        std::string block;
        const TGitRepositoryPreflight result = Inspect(path);
        // A blocked repository must give no signs beside its block. Checking the list too catches
        // a result that blocks but still offers something to confirm.
        EXPECT_EQ(Indicators(result, path, &block), std::vector<std::string>{});
        EXPECT_EQ(block.substr(0, c.Block.size()), c.Block);
    }
}

// What plain Git tells the repository's owner, in the inspection's terms,
// and whether the inspection left the index as it was.
struct PlainGitAnswer {
    // The fields are filled by position in AnswerOf, so a new one has to go at the same place
    // there, and into PrintTo as well. The defaulted comparison covers the counts and the path at
    // once.
    int32_t Staged = 0, Modified = 0, Untracked = 0, Ignored = 0, Conflicts = 0;
    int32_t Stashes = 0, Submodules = 0, LocalOnly = 0, ReflogOnly = 0;
    std::string TopLevel;

    bool operator==(const PlainGitAnswer&) const = default;
};

// GoogleTest finds this function by the argument's namespace and uses it when a comparison fails.
// Without it the two answers would be shown as raw bytes.
void PrintTo(const PlainGitAnswer& a, std::ostream* out) {
    *out << "staged " << a.Staged << ", modified " << a.Modified << ", untracked " << a.Untracked
         << ", ignored " << a.Ignored << ", conflicts " << a.Conflicts << ", stashes " << a.Stashes
         << ", submodules " << a.Submodules << ", local-only " << a.LocalOnly << ", reflog-only "
         << a.ReflogOnly << ", top " << a.TopLevel;
}

// Plain Git, as the user `as` when given, in the folder: its run.
TCapturedProcessResult PlainGitRun(const std::string& folder, std::vector<std::string> arguments,
                                   const std::optional<TProcessIdentity>& as = std::nullopt) {
    // The command becomes "git --no-optional-locks -C <folder> <arguments>". The option keeps
    // "status" from refreshing the index and writing it back, so asking plain Git does not alter
    // the repository. The C locale keeps its messages in English, which the search for "could not
    // open directory" relies on.
    arguments.insert(arguments.begin(), {"/usr/bin/git", "--no-optional-locks", "-C", folder});
    TCapturedProcessOptions options;
    options.Environment = {{"LC_ALL", "C"}};
    options.RunAs = as;
    return RunCapturedProcess(arguments, options);
}

// Its answer; what it warns about on its standard error is added to `warnings`.
PlainGitAnswer PlainGit(const std::string& path, const std::optional<TProcessIdentity>& as = std::nullopt,
                        std::string* warnings = nullptr) {
    PlainGitAnswer answer;
    // Errors are recorded and the output is returned all the same. Warnings are gathered over
    // every call of one answer, so a search in them does not depend on which command gave the
    // warning.
    const auto git = [&](std::vector<std::string> arguments) {
        const TCapturedProcessResult result = PlainGitRun(path, arguments, as);
        EXPECT_EQ(result.ExitCode, 0) << arguments[0] << ": " << result.Errors;
        if (warnings)
            *warnings += result.Errors;
        return result.Output;
    };
    // With -z names come unquoted and each record ends in a zero byte, so a newline in a name
    // cannot split one. With -uall the files inside untracked and ignored folders are listed
    // singly, which the counts need; otherwise a folder would count as one.
    const std::string status = git({"status", "--porcelain=v2", "-z", "--ignored", "-uall"});
    std::vector<std::string> records;
    for (size_t start = 0; start < status.size();) {
        // Each record has its closing zero byte, so the search succeeds for as long as start is
        // inside the text. The next record begins one past it.
        const size_t end = status.find('\0', start);
        records.push_back(status.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& record = records[i];
        if (record[0] == '?')
            ++answer.Untracked;
        else if (record[0] == '!')
            ++answer.Ignored;
        else if (record[0] == 'u')
            ++answer.Conflicts;
        else if (record[0] == '1' || record[0] == '2') {
            // In "1 .M ..." the third character is ".", unchanged in the index, and the fourth
            // "M", changed in the work tree: modified goes up by one, staged does not. "1 MM ..."
            // raises both, so one path can count twice.
            answer.Staged += record[2] != '.';
            answer.Modified += record[3] != '.';
            // A record starting with "2" is followed by a second one holding only the old path. It
            // is stepped over, as an old name that starts with "?" or "1" would otherwise be
            // counted as a change of its own.
            i += record[0] == '2'; // the original path
        }
    }
    const std::string stashes = git({"stash", "list"}), stage = git({"ls-files", "--stage"});
    for (const std::string_view line : SplitGitLines(stashes))
        answer.Stashes += !line.empty();
    // Git lists a submodule in its index with the mode 160000 in place of a file's mode, so the
    // start of the line is enough to count it.
    for (const std::string_view line : SplitGitLines(stage))
        answer.Submodules += line.starts_with("160000 ");
    // The first count takes commits reachable from local branches only. The second adds the other
    // references, the stash among them, and the reflogs, so it is at least as large as the first.
    // Both leave out what a remote-tracking branch reaches. stoi stops at the newline Git prints
    // after the number.
    answer.LocalOnly = std::stoi(git({"rev-list", "--count", "--branches", "--not", "--remotes"}));
    answer.ReflogOnly = std::stoi(git({"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"}));
    answer.TopLevel = git({"rev-parse", "--show-toplevel"});
    // Drops the newline after the path, so that it compares equal to the inspection's TopLevel.
    answer.TopLevel.pop_back();
    return answer;
}

// The order must match the declaration of PlainGitAnswer. Most members are integers of one type,
// so two swapped counts would compile and then be compared with the wrong ones.
PlainGitAnswer AnswerOf(const TGitRepositoryPreflight& result) {
    return {result.StagedCount,    result.ModifiedCount,        result.UntrackedCount,
            result.IgnoredCount,   result.ConflictCount,        result.StashCount,
            result.SubmoduleCount, result.LocalOnlyCommitCount, result.ReflogOnlyCommitCount,
            result.TopLevel};
}

// Sets the file's times an hour ahead, so that Git must compare its content.
void Touch(const std::string& path) {
    ASSERT_EQ(test::RunTool({"touch", "-d", "+1 hour", path}).ExitCode, 0) << path;
}

// Plain Git is the judge: a case does not list expected counts but is asked of both sides. The
// loop also checks that the index kept its bytes and its change time, that the files named as
// unread were not opened and that no configured program left its marker.
TEST_F(GitInspectionTest, EachLayoutGetsPlainGitsAnswerAndItsIndexStaysAsItWas) {
    const bool hasLfs = test::RunTool({"git", "lfs", "version"}).ExitCode == 0;
    if (hasLfs) {
        ASSERT_EQ(test::RunTool({"git", "lfs", "install", "--skip-repo"}).ExitCode, 0);
    }
    // A repository with git-lfs files: large, small, empty, and a pointer left unsmudged.
    const auto lfsRepository = [this](const std::string& name) {
        const std::string path = MakeRepository(fTemp, name);
        RunGit(path, {"lfs", "track", "*.bin"});
        // The three tracked sizes differ on purpose of coverage: 3001 bytes, four bytes and none,
        // beside plain.txt, which the "*.bin" pattern leaves to ordinary storage.
        Write(path + "/large.bin", std::string(3000, 'x') + "\n");
        Write(path + "/small.bin", "tiny");
        Write(path + "/empty.bin", "");
        Write(path + "/plain.txt", "plain\n");
        RunGit(path, {"add", "."});
        RunGit(path, {"commit", "-q", "-m", "lfs"});
        return path;
    };
    // A case either has its answer compared with plain Git's or, when Block is set, must be
    // refused with that text. The members after Arrange have defaults, so short cases can end
    // there and the later ones name just the members they use.
    struct Case {
        const char* Name;
        bool NeedsLfs;
        // Makes the repository (at the path, or returns another) and changes it.
        std::function<std::string(const std::string& path)> Arrange;
        // Files of the work tree that Git's status only looks at: the review never opens them.
        std::vector<std::string> Unread{};
        // Reviewed as root for the repository's owner, nobody (who cannot open part of it).
        bool ForNobody = false;
        // Blocked: how the block starts, told from plain Git's own answer on the repository.
        std::function<std::string(const std::string& path)> Block{};
        // Made once Git's calls read the repository, before the work tree is
        // read beside them, with the review's clock set 5 s back just before.
        std::function<void(const std::string& path)> WhileRead{};
    };
    const TProcessIdentity nobody{test::kNobodyId, test::kNobodyId};
    // The repository given to nobody, then one of its folders made one nobody cannot open.
    const auto denied = [](const std::string& path, const std::string& folder, const std::string& owner,
                           mode_t mode) {
        // The whole tree goes to nobody first; done after the folder's own chown it would undo it.
        // The files must be written before this is called, since the folder is closed at the end.
        EXPECT_EQ(test::RunTool({"chown", "-R", "65534:65534", path}).ExitCode, 0);
        EXPECT_EQ(test::RunTool({"chown", "-R", owner, path + "/" + folder}).ExitCode, 0);
        EXPECT_EQ(::chmod((path + "/" + folder).c_str(), mode), 0) << folder;
    };
    // Plain Git, as nobody, lists nothing in the folder and warns that it could not open it.
    const auto unopened = [&nobody](const std::string& folder) {
        // The returned function outlives this call, so it holds its own copy of the folder name;
        // nobody is taken by reference and lives until the test ends. It first makes sure plain
        // Git meets the same closed folder and then returns the text to expect.
        return [&nobody, folder](const std::string& path) {
            std::string warnings;
            PlainGit(path, nobody, &warnings);
            EXPECT_NE(warnings.find("could not open directory '" + folder + "/': Permission denied"),
                      std::string::npos)
                << warnings;
            return "The repository's folder \"" + folder + "\" could not be read, so Brenhavel cannot tell " +
                   "whether it holds work. Make it readable for you, then review the repository again, or " +
                   "remove the repository yourself.";
        };
    };
    const auto keepStore = [this](const std::string& path, const std::string& name, int commits) {
        KeepRemovedSubmodule(path, name, commits);
    };
    // The block of a Git folder holding commits on no remote, as plain Git counts them there.
    const auto storeWithWork = [](const std::string& name) {
        // The number comes from plain Git run in the kept folder, not from the case. The wording
        // follows it: "1" gives "1 commit that is", "2" gives "2 commits that are".
        return [name](const std::string& path) {
            const TCapturedProcessResult count =
                PlainGitRun(path + "/.git/modules/" + name,
                            {"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"});
            EXPECT_EQ(count.ExitCode, 0) << count.Errors;
            const std::string commits = count.Output.substr(0, count.Output.find('\n'));
            return "The repository keeps the Git folder of the removed submodule \"" + name +
                   "\" in .git/modules, holding " + commits +
                   (commits == "1" ? " commit that is" : " commits that are") + " on no remote";
        };
    };
    // A repository, and beside it a folder and its archive, of a file dated long ago.
    const auto withOldFiles = [this](const std::string& path) {
        MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
        // The order of these three steps matters. Writing the file updates its folder's time, so
        // both are dated afterwards, and the archive is packed last so that it carries the old
        // dates. They lie beside the repository, where the inspection does not count them until a
        // case brings them in.
        const std::string old = Write(path + "-old/old/old.txt", "old\n");
        EXPECT_EQ(test::RunTool({"touch", "-d", "@1700000000", old, path + "-old/old"}).ExitCode, 0);
        EXPECT_EQ(test::RunTool({"tar", "-cf", path + "-old.tar", "-C", path + "-old", "old"}).ExitCode, 0);
        return path;
    };
    const std::vector<Case> cases = {
        {"lfs-fresh-clone", true,
         [&](const std::string& path) {
             const std::string origin = lfsRepository("lfs-origin");
             RunGit(fTemp.Path(), {"clone", "-q", origin, path});
             return path;
         }},
        {"lfs-touched", true,
         [&](const std::string& path) {
             // Only changed.bin differs in content from what was committed. The other files get a
             // new time alone, so they must come out unchanged once they have been compared the
             // way git-lfs stores them.
             lfsRepository(path.substr(fTemp.Path().size() + 1));
             Write(path + "/changed.bin", "changed");
             RunGit(path, {"add", "changed.bin"});
             RunGit(path, {"commit", "-q", "-m", "more"});
             Write(path + "/changed.bin", "changed again");
             for (const char* name : {"large.bin", "small.bin", "empty.bin", "plain.txt"})
                 Touch(path + "/" + name);
             // A pointer as a working file (a clone that skipped smudging) is itself.
             Write(path + "/unsmudged.bin", "");
             RunGit(path, {"add", "unsmudged.bin"});
             return path;
         }},
        {"autocrlf-repository", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             // The files are committed with line ends converted to a single newline, while the
             // disk keeps both characters. A newer time forces a comparison, so crlf1 and crlf2
             // count as unchanged only if the same conversion is applied; crlf0 has a changed line
             // and counts as modified.
             RunGit(path, {"config", "core.autocrlf", "true"});
             for (int i = 0; i < 3; ++i)
                 Write(path + "/crlf" + std::to_string(i) + ".txt", "one\r\ntwo\r\n");
             RunGit(path, {"add", "."});
             RunGit(path, {"commit", "-q", "-m", "crlf"});
             for (int i = 0; i < 3; ++i)
                 Touch(path + "/crlf" + std::to_string(i) + ".txt");
             Write(path + "/crlf0.txt", "one\r\nchanged\r\n");
             return path;
         }},
        {"autocrlf-global", false,
         [this](const std::string& path) {
             // Written before the files are added, as the conversion must already be in force
             // then. Here the setting exists only in the user's configuration, so an inspection
             // that read the repository's own alone would answer differently.
             Write(fHome + "/.gitconfig", "[core]\n\tautocrlf = true\n");
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/crlf.txt", "one\r\ntwo\r\n");
             RunGit(path, {"add", "."});
             RunGit(path, {"commit", "-q", "-m", "crlf"});
             Touch(path + "/crlf.txt");
             return path;
         }},
        {"global-excludes-default", false,
         [this](const std::string& path) {
             // This is the place Git reads when core.excludesFile is not set. a.log and the file
             // below node_modules are then ignored, while kept.txt remains untracked.
             Write(fHome + "/.config/git/ignore", "*.log\nnode_modules/\n");
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/a.log", "x");
             Write(path + "/node_modules/m/index.js", "x");
             Write(path + "/kept.txt", "x");
             return path;
         }},
        {"global-excludes-through-includeif", false,
         [this](const std::string& path) {
             // The first condition does not match, so its missing file does no harm. The second
             // ends in a slash and matches a Git folder below a folder of that name; the name is
             // this case's own, so renaming the case needs a change here too. "work.inc" is looked
             // up beside .gitconfig.
             Write(fHome + "/.gitconfig", "[includeIf \"gitdir:elsewhere/\"]\n\tpath = nothing\n"
                                          "[includeIf \"gitdir:global-excludes-through-includeif/\"]\n"
                                          "\tpath = work.inc\n");
             Write(fHome + "/work.inc", "[core]\n\texcludesFile = ~/work-ignore\n");
             Write(fHome + "/work-ignore", "build/\n*.tmp\n");
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/build/out.o", "x");
             Write(path + "/x.tmp", "x");
             Write(path + "/kept.txt", "x");
             return path;
         }},
        {"split-index", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             RunGit(path, {"config", "core.splitIndex", "true"});
             for (int i = 0; i < 5; ++i)
                 Write(path + "/f" + std::to_string(i), "x");
             RunGit(path, {"add", "."});
             // From here the entries sit in a shared index file, and .git/index holds the
             // differences from it. A reader that knew only the latter would miss files, while f1
             // and "staged" check that changes on top of the split are still seen.
             RunGit(path, {"update-index", "--split-index"});
             RunGit(path, {"commit", "-q", "-m", "split"});
             Write(path + "/f1", "changed");
             Write(path + "/staged", "new");
             RunGit(path, {"add", "staged"});
             return path;
         }},
        {"harmless-settings", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             // Several of these values would create the marker if they were run, and the loop
             // looks for it after the case. No attribute assigns the git-crypt filter to a file,
             // so comparing README does not call for it and the inspection can go on.
             Configure(path, {{"alias.st", "!touch " + fTemp / "marker"},
                              {"core.editor", "touch " + fTemp / "marker"},
                              {"core.sshCommand", "touch " + fTemp / "marker"},
                              {"credential.helper", "!touch " + fTemp / "marker"},
                              {"gpg.format", "ssh"},
                              {"filter.lfs.process", "git-lfs filter-process"},
                              {"filter.lfs.required", "true"},
                              {"filter.git-crypt.clean", "touch " + fTemp / "marker"},
                              {"diff.git-crypt.textconv", "touch " + fTemp / "marker"},
                              {"core.hooksPath", fTemp / "hooks"}});
             ChangeReadme(path);
             Write(path + "/new.txt", "x");
             return path;
         }},
        {"linked-gitignore", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             // A "*" followed through the links would ignore sub/file.txt. Plain Git's count of
             // untracked files shows whether a linked .gitignore is followed, and the inspection
             // must agree with it.
             Write(fTemp / "outside-ignore", "*\n");
             fTemp.MakeFolder(path.substr(fTemp.Path().size() + 1) + "/sub");
             EXPECT_EQ(::symlink((fTemp / "outside-ignore").c_str(), (path + "/sub/.gitignore").c_str()), 0);
             EXPECT_EQ(::symlink((fTemp / "outside-ignore").c_str(), (path + "/.gitattributes").c_str()), 0);
             RunGit(path, {"add", "sub/.gitignore", ".gitattributes"});
             RunGit(path, {"commit", "-q", "-m", "links"});
             Write(path + "/sub/file.txt", "x");
             return path;
         }},
        {"one-submodule", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             const std::string module = MakeRepository(fTemp, "module-origin");
             RunGit(path, {"submodule", "add", "-q", module, "mod"});
             RunGit(path, {"commit", "-q", "-m", "module"});
             return path;
         }},
        {"borrowed-objects", false,
         [this](const std::string& path) {
             const std::string origin = MakeRepository(fTemp, "borrowed-origin");
             Commit(fTemp, origin, "more.txt", "more\n");
             // With --shared the clone copies no objects but finds them in the origin's folder,
             // named in objects/info/alternates. Comparing more.txt therefore depends on that
             // second place being readable.
             RunGit(fTemp.Path(), {"clone", "-q", "--shared", origin, path});
             Write(path + "/more.txt", "changed\n");
             return path;
         }},
        {"group-writable-private-group", false,
         [this](const std::string& path) {
             const std::string name = path.substr(fTemp.Path().size() + 1);
             fTemp.MakeFolder(name);
             // Writable for a group, but the group remains that of the user who made it.
             // MakeShared below hands the same layout to nobody's group instead, and that one is
             // refused.
             RunGit(path, {"init", "-q", "--shared=group"});
             Write(path + "/README", "x");
             RunGit(path, {"add", "."});
             RunGit(path, {"commit", "-q", "-m", "first"});
             ChangeReadme(path);
             return path;
         }},
        // Rewritten at the same size in the second its index was written:
        // only the index's own time tells Git to compare the contents.
        {"racy-rewrite", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             RacyRewrite(path);
             return path;
         }},
        {"racy-rewrite-split-index", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             RunGit(path, {"config", "core.splitIndex", "true"});
             RunGit(path, {"update-index", "--split-index"});
             RacyRewrite(path);
             return path;
         }},
        // Commits only a reflog keeps.
        {"deleted-branch", false,
         [this](const std::string& path) {
             CloneOfUpstream(path.substr(fTemp.Path().size() + 1));
             RunGit(path, {"checkout", "-q", "-b", "exp"});
             Commit(fTemp, path, "one.txt", "1");
             Commit(fTemp, path, "two.txt", "2");
             RunGit(path, {"checkout", "-q", "main"});
             // The branch goes, and its own reflog with it, but HEAD's reflog still names both
             // commits. No local branch reaches them, so the count for branches is 0 and the one
             // that includes reflogs is 2.
             RunGit(path, {"branch", "-q", "-D", "exp"});
             return path;
         }},
        {"reset-hard", false,
         [this](const std::string& path) {
             CloneOfUpstream(path.substr(fTemp.Path().size() + 1));
             Commit(fTemp, path, "one.txt", "1");
             // main returns to the upstream's commit, and the commit left behind is kept by the
             // reflogs alone: 0 for local branches, 1 with reflogs.
             RunGit(path, {"reset", "-q", "--hard", "HEAD~1"});
             return path;
         }},
        // A removed submodule whose work was pushed: its Git folder holds nothing of its own.
        {"removed-submodule-pushed", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             const std::string module = MakeRepository(fTemp, "pushed-module-origin");
             // The module's origin has main checked out, and Git refuses a push to such a branch
             // by default. Without the setting the push below would fail, and the commit would
             // still be on no remote.
             RunGit(module, {"config", "receive.denyCurrentBranch", "ignore"});
             RunGit(path, {"submodule", "add", "-q", module, "mod"});
             RunGit(path, {"commit", "-q", "-m", "module"});
             Commit(fTemp, path + "/mod", "work.txt", "work");
             // A push also moves the remote-tracking branch inside the submodule's Git folder.
             // That makes the count of commits on no remote 0 there once the submodule has been
             // removed.
             RunGit(path + "/mod", {"push", "-q", "origin", "HEAD:main"});
             RunGit(path, {"commit", "-q", "-am", "module moved on"});
             RunGit(path, {"rm", "-q", "mod"});
             RunGit(path, {"commit", "-q", "-m", "no module"});
             return path;
         }},
        // Symbolic links are entries like any other, never followed.
        {"untracked-and-ignored-links", false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/.gitignore", "compile_commands.json\nresult\n");
             fTemp.MakeFolder(path.substr(fTemp.Path().size() + 1) + "/folder");
             // compile_commands.json points to a device that can be read without end, and two of
             // the other targets need not exist. Counting the links must not open what they lead
             // to, or the first would keep the inspection reading.
             for (const auto& [target, name] :
                  std::vector<std::pair<std::string, std::string>>{{"/etc/passwd", "link"},
                                                                   {"missing", "dangling"},
                                                                   {"folder", "folder-link"},
                                                                   {"/dev/zero", "compile_commands.json"},
                                                                   {"/nix/store/x", "result"}})
                 EXPECT_EQ(::symlink(target.c_str(), (path + "/" + name).c_str()), 0) << name;
             return path;
         }},
        // A disk image beside the sources and two large ignored builds.
        {"large-untracked-and-ignored",
         false,
         [this](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/.gitignore", "*.img.part\n");
             // Growing an empty file gives it its size without writing data, so these 3 GiB and
             // twice 2 GiB take hardly any disk space. Their names are listed as unread, and the
             // watch set in the loop tells if one is opened.
             std::filesystem::resize_file(Write(path + "/disk.img", ""), uintmax_t(3) << 30);
             for (const char* name : {"a.img.part", "b.img.part"})
                 std::filesystem::resize_file(Write(path + "/" + name, ""), uintmax_t(2) << 30);
             return path;
         },
         {"disk.img", "a.img.part", "b.img.part"}},
        // A container's database folder inside an ignored folder.
        {"unreadable-in-ignored-folder",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/.gitignore", "data/\n");
             Write(path + "/data/pg/base/1", "rows");
             // The data's owner is neither root nor nobody, and mode 0700 shuts others out. The
             // folder lies inside an ignored one, yet still has to block: what is in it cannot be
             // listed, and so cannot be shown as ignored either.
             denied(path, "data/pg", "999:999", 0700);
             return path;
         },
         {},
         true,
         unopened("data/pg")},
        // A folder root made by "sudo make", holding an untracked build.
        {"root-folder-with-an-untracked-build",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/build/out.bin", "built");
             denied(path, "build", "0:0", 0700);
             return path;
         },
         {},
         true,
         unopened("build")},
        // The same closed by an access control list: only Git's warning tells.
        {"root-folder-closed-by-an-access-list",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/build/out.bin", "built");
             denied(path, "build", "0:0", 0755);
             // Set after the mode 0755, by which others could read the folder. A look at the
             // permission bits finds nothing in the way here; only trying to open the folder as
             // nobody shows that it is closed.
             CloseToNobody(path + "/build");
             return path;
         },
         {},
         true,
         unopened("build")},
        {"own-folder-closed-to-all",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             Write(path + "/priv/notes.txt", "notes");
             // The folder belongs to nobody but has no permission bits at all. Root could still
             // open it, so this case also shows that the reading is done with the user's rights
             // and not with root's.
             denied(path, "priv", "65534:65534", 0);
             return path;
         },
         {},
         true,
         unopened("priv")},
        // A removed submodule's Git folder its owner cannot read: plain Git cannot either.
        {"unreadable-removed-submodule",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             keepStore(path, "sub", 1);
             denied(path, ".git/modules/sub", "65534:65534", 0);
             return path;
         },
         {},
         true,
         [&nobody](const std::string& path) {
             // Confirms that the owner cannot count the commits in there with plain Git either, so
             // the block does not claim more than plain Git would.
             EXPECT_NE(
                 PlainGitRun(path + "/.git/modules/sub", {"rev-list", "--count", "--all"}, nobody).ExitCode,
                 0);
             return std::string(
                 "The repository's Git folder holds \".git/modules/sub\", which could not be read, "
                 "so Brenhavel cannot tell whether it holds work.");
         }},
        // A clean removed submodule's Git folder holding another's, which holds work.
        {"removed-submodule-inside-another",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             keepStore(path, "a", 0);
             // Needs "a" in its place already. The outer folder has no commits of its own, so
             // looking only at the first level would pass this repository as published.
             keepStore(path, "a/b", 1);
             return path;
         },
         {},
         false,
         storeWithWork("a/b")},
        // Git takes a HEAD that is a link into refs/.
        {"removed-submodule-head-link",
         false,
         [&](const std::string& path) {
             MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1));
             keepStore(path, "sub", 1);
             std::filesystem::remove(path + "/.git/modules/sub/HEAD");
             EXPECT_EQ(::symlink("refs/heads/main", (path + "/.git/modules/sub/HEAD").c_str()), 0);
             return path;
         },
         {},
         false,
         storeWithWork("sub")},
        // Edits whose times lie before the review began, the clock having
        // been set back: their times cannot tell, the clock's step does.
        {.Name = "clock-back-content-changed-its-time-put-back",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [this](const std::string& path) {
                 // The modification time can be put back from the saved copy, the change time
                 // cannot: the kernel sets it from its own clock. As that clock now runs behind
                 // the inspection's start, even the change time looks older than the inspection.
                 EXPECT_EQ(test::RunTool({"cp", "-p", path + "/README", path + "-times"}).ExitCode, 0);
                 Write(path + "/README", "HELLO\n");
                 EXPECT_EQ(test::RunTool({"touch", "-r", path + "-times", path + "/README"}).ExitCode, 0);
             }},
        {.Name = "clock-back-made-executable",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) { EXPECT_EQ(::chmod((path + "/README").c_str(), 0755), 0); }},
        {.Name = "clock-back-copied-with-its-times",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) {
                 // The -p option gives the copy the old file's date, so the new file's
                 // modification time lies years before the inspection started.
                 EXPECT_EQ(test::RunTool({"cp", "-p", path + "-old/old/old.txt", path}).ExitCode, 0);
             }},
        {.Name = "clock-back-unpacked",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) {
                 EXPECT_EQ(test::RunTool({"tar", "-xf", path + "-old.tar", "-C", path}).ExitCode, 0);
             }},
        {.Name = "clock-back-folder-copied-as-it-is",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) {
                 // The folder itself arrives with its old time as well, so neither it nor the file
                 // inside shows a recent modification.
                 EXPECT_EQ(test::RunTool({"cp", "-a", path + "-old/old", path}).ExitCode, 0);
             }},
        {.Name = "clock-back-renamed",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) {
                 // A rename leaves the file's content and its modification time alone. What
                 // changes is the list of names in the folder above.
                 std::filesystem::rename(path + "/README", path + "/README.old");
             }},
        {.Name = "clock-back-replaced-by-a-link",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead =
             [](const std::string& path) {
                 std::filesystem::remove(path + "/README");
                 EXPECT_EQ(::symlink("elsewhere", (path + "/README").c_str()), 0);
             }},
        {.Name = "clock-back-new-file-at-the-top",
         .NeedsLfs = false,
         .Arrange = withOldFiles,
         .WhileRead = [this](const std::string& path) { Write(path + "/notes.txt", "notes\n"); }},
    };
    if (::geteuid() == 0) {
        // Nobody has to pass through this folder to reach the repositories given to it; without
        // the search permission each case for nobody would fail at the first step.
        ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsLfs && !hasLfs) {
            // Reported as a failure and not skipped quietly, so that a machine without the tool
            // does not look as if the cases had passed. The remaining cases still run.
            ADD_FAILURE() << "git-lfs is not installed (scripts/install-deps.sh)";
            continue;
        }
        if (c.ForNobody && ::geteuid() != 0)
            continue; // the review as root for another user needs root
        // The guard is held in an optional because only some cases need it, and it ends with this
        // turn of the loop, so the next case is inspected for the ordinary user again.
        const std::optional<test::ScopedEnv> forNobody =
            c.ForNobody ? std::optional<test::ScopedEnv>(std::in_place, "PKEXEC_UID", "65534") : std::nullopt;
        // Plain Git must be run as the user the inspection acts for. Run as root it could open the
        // closed folders and would give an answer that user does not get.
        const std::optional<TProcessIdentity> reader = c.ForNobody ? std::optional(nobody) : std::nullopt;
        // Some cases write a global configuration or ignore file. Both go before the next case is
        // arranged, or they would take part in its answer.
        std::filesystem::remove(fHome + "/.gitconfig");
        std::filesystem::remove(fHome + "/.config/git/ignore");
        if (hasLfs) {
            // The lfs filters were in the global configuration just removed. They are put back
            // before Arrange runs, since its commits need them to store files as pointers.
            ASSERT_EQ(test::RunTool({"git", "lfs", "install", "--skip-repo"}).ExitCode, 0);
        }
        const std::string path = c.Arrange(fTemp / c.Name);
        // Both the bytes and the change time are kept. Writing the index again with equal content
        // would leave the bytes alone but move the change time, so the two checks together cover a
        // rewrite as well.
        const std::optional<std::string> index = ReadFileBytes(path + "/.git/index");
        TFileStatus before, after;
        ASSERT_EQ(StatPath(path + "/.git/index", before), ERROR_SUCCESS);
        // Not blocking, so that the read after the inspection returns at once with -1 when nothing
        // was opened. A case without unread files sets no watch and passes that check in the same
        // way.
        const int opened = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(opened, 0);
        for (const std::string& name : c.Unread)
            ASSERT_GE(::inotify_add_watch(opened, (path + "/" + name).c_str(), IN_OPEN), 0) << name;
        std::optional<TClockPairInstallation> clock;
        TGitInspectionOptions options;
        bool edited = false;
        if (c.WhileRead) {
            // The review starts with its clock 5 s ahead; set back to the
            // kernel's before the edit, the edit's times lie before the start.
            clock.emplace(5 * kFileTimeTicksPerSecond);
            // The callback uses the clock, the case and the flag by reference, which holds because
            // they outlive the call to Inspect. The clock goes back first and the edit follows;
            // the other way round the edit would be made before the step.
            options.BeforeWorkTreeReadBesideGit = [&] {
                clock->SetWallOffset(0);
                c.WhileRead(path);
                edited = true;
            };
        }
        const TGitRepositoryPreflight result = Inspect(path, options);
        // A case with an edit is worth nothing if the callback did not run: the answer would be
        // that of an untouched repository. Cases without one must leave the flag false.
        EXPECT_EQ(edited, c.WhileRead != nullptr) << "the work tree was not read beside Git";
        alignas(inotify_event) char events[256];
        EXPECT_LE(::read(opened, events, sizeof events), 0) << "an untracked or ignored file was opened";
        ::close(opened);
        ASSERT_EQ(StatPath(path + "/.git/index", after), ERROR_SUCCESS);
        EXPECT_EQ(ReadFileBytes(path + "/.git/index"), index);
        EXPECT_EQ(FileTimeTicks(after.ChangeTime), FileTimeTicks(before.ChangeTime))
            << "the index was written";
        if (c.Block) {
            // Called only now because it may run plain Git in the repository, which should not
            // happen before the inspection and the check of the index.
            const std::string block = c.Block(path);
            EXPECT_FALSE(result.Success);
            EXPECT_EQ(result.ErrorText.substr(0, block.size()), block);
        } else {
            EXPECT_TRUE(result.Success) << result.ErrorText;
            // Plain Git is asked after the edit made in the middle of the inspection, so its
            // answer includes it. The inspection must have noticed the change and read again to
            // agree.
            EXPECT_EQ(AnswerOf(result), PlainGit(path, reader));
        }
        EXPECT_FALSE(FileExists(fTemp / "marker"));
    }
}

// A FIFO that, once a reader opens it, serves a configuration; never opened,
// it is released in tear-down, so nothing waits on it whatever Git does.
class ServingFifo {
public:
    // The FIFO is made before the thread starts, as the thread opens it by name. The thread also
    // uses this object through its pointer; that stays valid because the std::thread member rules
    // out copies and the declared destructor rules out an implicit move.
    ServingFifo(std::string path, std::string text) : fPath(std::move(path)) {
        EXPECT_EQ(::mkfifo(fPath.c_str(), 0644), 0);
        fWriter = std::thread([this, text = std::move(text)] {
            // Waits here until somebody opens the other end. It runs on a thread of its own so
            // that the test can go on meanwhile, and the text is sent once, to the first reader.
            const int fd = ::open(fPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
                ::close(fd);
            }
        });
    }
    ~ServingFifo() {
        // Opening for reading without blocking succeeds even with no writer, and lets the thread's
        // waiting open return. The descriptor is closed only after the join: with no reader left,
        // the thread's write would raise SIGPIPE. If a reader came earlier, the thread is already
        // past this point and the join returns soon.
        const int fd = ::open(fPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fWriter.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    std::string fPath;
    // Declared after fPath, which it reads, so the path exists before the thread starts. It must
    // be joined before it is destroyed, or the program would be terminated.
    std::thread fWriter;
};

TEST_F(GitInspectionTest, AConfigurationThatNamesAProgramNeverMakesGitRunIt) {
    const std::string marker = fTemp / "marker";
    // The script leaves its mark and then passes its input on unchanged, as a filter that works
    // would. A run of it would therefore show in the marker and not in an error from Git.
    const std::string script = fTemp.WriteFile("evil.sh", "#!/bin/sh\ntouch " + marker + "\ncat\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const ServingFifo fifo(fTemp / "include.fifo", "[filter \"f\"]\n\tclean = " + script + "\n");
    struct Case {
        const char* Name;
        std::string Config; // added to .git/config
        std::string Attributes;
        std::string Refusal; // "" for an inspection that goes on
    };
    const std::string filterText = "Git compares \"README\" through the filter \"";
    // An "=" in a filter's name tests where names are cut: "filter=a=b" has to give "a=b", and
    // "filter==" the name "=". Cut elsewhere, the filter would look unconfigured and README would
    // be compared without the refusal expected here. The last three cases must go on, as they need
    // no filter to compare the file.
    const std::vector<Case> cases = {
        {"a=b", "[filter \"a=b\"]\n\tclean = " + script + "\n\trequired\n", "* filter=a=b\n",
         filterText + "a=b\", a program Brenhavel does not run"},
        {"p=q", "[filter \"p=q\"]\n\tprocess = " + script + "\n", "* filter=p=q\n", filterText + "p=q\""},
        {"=", "[filter \"=\"]\n\tclean = " + script + "\n", "* filter==\n", filterText + "=\""},
        {"fifo-include", "[include]\n\tpath = " + fTemp / "include.fifo" + "\n", "* filter=f\n",
         "Git's configuration names \"" + fTemp / "include.fifo" + "\", which is not a regular file"},
        {"fsmonitor", "[core]\n\tfsmonitor = " + script + "\n", "", ""},
        {"textconv", "[diff \"t\"]\n\ttextconv = " + script + "\n", "* diff=t\n", ""},
        {"unconfigured-filter", "", "* filter=nothing\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = std::string("hostile-") + (c.Name[0] == '=' ? "equals" : c.Name);
        const std::string path = MakeRepository(fTemp, name);
        fTemp.WriteFile(name + "/.gitattributes", c.Attributes);
        // A tracked file whose contents changed must be cleaned to be compared.
        fTemp.WriteFile(name + "/README", "changed contents\n");
        const std::string config = path + "/.git/config";
        // Appending keeps the settings "git init" wrote. The text is added directly and not with
        // "git config", so the file holds exactly what the case spells out.
        std::FILE* file = std::fopen(config.c_str(), "a");
        ASSERT_NE(file, nullptr);
        std::fputs(c.Config.c_str(), file);
        std::fclose(file);

        const TGitRepositoryPreflight result = Inspect(path);
        // An empty refusal stands for an inspection that succeeds. The comparison below then looks
        // at no characters, so this line is what tells such a case apart.
        EXPECT_EQ(result.Success, c.Refusal.empty()) << result.ErrorText;
        EXPECT_EQ(result.ErrorText.substr(0, c.Refusal.size()), c.Refusal);
        if (c.Refusal.empty()) {
            EXPECT_EQ(result.ModifiedCount, 1);
        }
        EXPECT_FALSE(FileExists(marker));
    }
    // Git itself does run such a filter.
    RunGit(fTemp / "hostile-a=b", {"diff"}, true);
    // The counter-check: the same repository and script do leave a marker when Git is run plainly.
    // Without it the test would also pass with a script that could not run.
    EXPECT_TRUE(FileExists(marker));
}

TEST_F(GitInspectionTest, APartialCloneFetchesNothingWhateverItsRemoteSays) {
    const std::string marker = fTemp / "fetched";
    const std::string full = MakeRepository(fTemp, "full");
    // Lets a blob be asked for by its name alone. The "serving" case needs that, as its command
    // really does hand out the missing blob.
    RunGit(full, {"config", "uploadpack.allowAnySHA1InWant", "true"});
    // The command of an "ext::" address; "% " is a blank within one argument.
    const std::string touch = "ext::sh -c touch% " + marker;
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Remote;
    };
    const std::vector<Case> cases = {
        {"direct", {{"remote.origin.url", touch + ";false"}}},
        {"instead-of",
         {{"remote.origin.url", "https://example.invalid/r"},
          {"url." + touch + ";false.insteadOf", "https://example.invalid/"}}},
        // The command serves the blob too: Git's own inspection would look normal.
        {"serving", {{"remote.origin.url", touch + ";git% %s% " + full}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = fTemp / c.Name;
        RunGit(fTemp.Path(), {"clone", "-q", full, path});
        const std::string blob = RunGit(path, {"rev-parse", "HEAD:README"}).substr(0, 40);
        // The assertion also makes sure that the object was there as a loose file. Had the clone
        // packed it, nothing would be missing and the test would show nothing.
        ASSERT_TRUE(
            std::filesystem::remove(path + "/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2)));
        // These settings make an ordinary clone look like a partial one, whose missing objects Git
        // fetches from origin on demand. The "ext" transport has to be allowed explicitly, because
        // Git does not permit it by default for such a fetch. The case's own address is set
        // afterwards and replaces the one the clone got.
        Configure(path, {{"core.repositoryformatversion", "1"},
                         {"extensions.partialClone", "origin"},
                         {"remote.origin.promisor", "true"},
                         {"protocol.ext.allow", "always"}});
        Configure(path, c.Remote);
        ChangeReadme(path);

        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_FALSE(FileExists(marker));
        // The changed file is compared by its hash: the missing blob is never asked for.
        EXPECT_TRUE(result.Success) << result.ErrorText;
        EXPECT_EQ(result.ModifiedCount, 1);
        // Git itself, on the repository's own configuration, runs the command.
        RunGit(path, {"diff"}, true);
        EXPECT_TRUE(FileExists(marker));
        // The cases share one marker. Left in place, it would make the next case's first check
        // fail.
        std::filesystem::remove(marker);
    }
}

TEST_F(GitInspectionTest, AFolderWhoseHeadGitRefusesIsNeverTakenForABareRepository) {
    const std::string marker = fTemp / "filtered";
    // Git expects "ref:" in small letters followed by a name below refs/. The first text names
    // "main", the second has capitals and the third names "heads/master", so each one makes Git
    // reject the .git folder.
    for (const std::string head : {"ref: main\n", "REF: refs/heads/master\n", "ref:heads/master\n"}) {
        SCOPED_TRACE(head);
        // The texts contain blanks, slashes and a newline, so a hash of them names the folder.
        const std::string name = "bare-" + std::to_string(std::hash<std::string>()(head));
        const std::string path = MakeRepository(fTemp, name);
        fTemp.WriteFile(name + "/.git/HEAD", head);
        // What Git needs to take the folder itself for a bare repository, with a filter.
        fTemp.WriteFile(name + "/HEAD", "ref: refs/heads/main\n");
        // With HEAD, objects and refs in place the folder itself has the shape of a Git folder. A
        // Git left to search by itself could pass over the rejected .git and take this one, with
        // the configuration and filter written below.
        fTemp.MakeFolder(name + "/objects");
        fTemp.MakeFolder(name + "/refs");
        fTemp.WriteFile(name + "/config", "[core]\n\tbare = false\n\tworktree = " + path +
                                              "\n[filter \"x\"]\n\tclean = \"touch " + marker + "; cat\"\n");
        fTemp.WriteFile(name + "/.gitattributes", "* filter=x\n");
        ChangeReadme(path);

        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_FALSE(FileExists(marker));
        EXPECT_FALSE(result.Success);
    }
}

// Git folders and work trees made to keep Git waiting, reading without end,
// or reading another folder: each is refused before Git runs, in words.
TEST_F(GitInspectionTest, AHostileRepositoryEndsWithinSecondsWithAClearBlock) {
    // The helper is a lambda without a result, as ASSERT needs. A link that could not be made is
    // recorded as a failure, but the case goes on.
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    };
    const auto gitFolderText = [](const std::string& what, const std::string& where) {
        // The second argument is the place below .git, without a leading slash. The text ends at
        // the closing quote, since the blocks are compared by their start.
        return "The repository's Git folder holds " + what + " at \".git/" + where + "\"";
    };
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Arrange;
        std::string Block; // the start of the block reason
    };
    const std::vector<Case> cases = {
        {"ref-to-dev-zero",
         [&](const std::string& path) { link("/dev/zero", path + "/.git/refs/heads/zero"); },
         gitFolderText("a symbolic link", "refs/heads/zero")},
        {"reflog-to-dev-zero",
         [&](const std::string& path) {
             // A link cannot be created where a file exists, so the log goes first. A reader that
             // followed the new one would find no end.
             std::filesystem::remove(path + "/.git/logs/HEAD");
             link("/dev/zero", path + "/.git/logs/HEAD");
         },
         gitFolderText("a symbolic link", "logs/HEAD")},
        {"ref-to-root", [&](const std::string& path) { link("/", path + "/.git/refs/tags/root"); },
         gitFolderText("a symbolic link", "refs/tags/root")},
        {"fifo-ref", [](const std::string& path) { MakeFifo(path + "/.git/refs/heads/fifo"); },
         gitFolderText("a pipe, device or socket", "refs/heads/fifo")},
        {"fifo-alternates",
         [this](const std::string& path) {
             fTemp.MakeFolder(path.substr(fTemp.Path().size() + 1) + "/.git/objects/info");
             MakeFifo(path + "/.git/objects/info/alternates");
         },
         gitFolderText("a pipe, device or socket", "objects/info/alternates")},
        {"fifo-worktree-gitdir",
         [this](const std::string& path) {
             fTemp.MakeFolder(path.substr(fTemp.Path().size() + 1) + "/.git/worktrees/w");
             MakeFifo(path + "/.git/worktrees/w/gitdir");
         },
         gitFolderText("a pipe, device or socket", "worktrees/w/gitdir")},
        {"fifo-info-exclude",
         [](const std::string& path) {
             std::filesystem::remove(path + "/.git/info/exclude");
             MakeFifo(path + "/.git/info/exclude");
         },
         "The repository's Git folder holds something other than what Git keeps there"},
        {"huge-sparse-index",
         [](const std::string& path) {
             // The size is set without writing data, so 20 GiB fit on a small disk. The size alone
             // must lead to the refusal, before the content is read.
             std::filesystem::resize_file(path + "/.git/index", uintmax_t(20) << 30);
         },
         "The repository's Git index is larger than Brenhavel reads"},
        {"fifo-gitignore", [](const std::string& path) { MakeFifo(path + "/sub/.gitignore"); },
         "The repository holds \"sub/.gitignore\", which Git reads but which is not a regular file."},
        {"fifo-gitignore-below-the-walk",
         [this](const std::string& path) {
             std::string deep = path.substr(fTemp.Path().size() + 1);
             // The loop includes the limit itself, so there is one level more than the walk goes
             // down. The FIFO at the bottom would hold up a Git that looked deeper, and the block
             // must come from the depth and not from the FIFO.
             for (int level = 0; level <= kMaximumGitWalkDepth; ++level)
                 deep += "/d";
             fTemp.MakeFolder(deep);
             MakeFifo(fTemp / deep + "/.gitignore");
         },
         "The repository's folders nest more than 256 levels deep"},
        {"excludes-file-fifo",
         [this](const std::string& path) {
             MakeFifo(fTemp / "excludes.fifo");
             RunGit(path, {"config", "core.excludesFile", fTemp / "excludes.fifo"});
         },
         "Git's configuration names \"" + fTemp / "excludes.fifo" + "\", which is not a regular file"},
        {"global-attributes-fifo",
         [this](const std::string&) {
             fTemp.MakeFolder("home/.config/git");
             MakeFifo(fHome + "/.config/git/attributes");
         },
         "Git's configuration names \"" + fHome + "/.config/git/attributes\", which is not a regular file"},
        // Git would look the user up; Brenhavel never answers for another file.
        {"include-in-a-named-home",
         [](const std::string& path) {
             RunGit(path, {"config", "include.path", "~nobody/.gitconfig"});
         },
         "Git's configuration names \"~nobody/.gitconfig\", a file in a home folder named by its user"},
        {"excludes-in-a-named-home",
         [](const std::string& path) {
             RunGit(path, {"config", "core.excludesFile", "~nobody/ignore"});
         },
         "Git's configuration names \"~nobody/ignore\", a file in a home folder named by its user"},
        {"includes-by-the-thousand",
         [this](const std::string& path) {
             // The configuration includes b 2000 times and b includes c 2000 times, which makes
             // four million reads if followed. Each file is small and none includes itself, so
             // only a limit on the total stops it.
             std::string many = "[include]\n", more = "[include]\n";
             for (int i = 0; i < 2000; ++i) {
                 many += "\tpath = b\n";
                 more += "\tpath = c\n";
             }
             // The repository's own settings stay in front of the added text. The names b and c
             // are relative, and Git looks for them beside the file that includes them, which is
             // why both are written into .git.
             Write(path + "/.git/config", *ReadFileBytes(path + "/.git/config") + many);
             Write(path + "/.git/b", more);
             Write(path + "/.git/c", "[core]\n\tautocrlf = false\n");
         },
         "Git's configuration includes files more than 1000 times"},
        {"condition-beyond-the-budget",
         [this](const std::string& path) {
             std::string stars;
             for (int i = 0; i < 2000; ++i)
                 stars += "**/";
             Write(path + "/.git/config", *ReadFileBytes(path + "/.git/config") +
                                              "[includeIf \"gitdir:" + stars + "x\"]\n\tpath = c\n");
         },
         "Git's configuration includes a file on the condition \"gitdir:**/**/"},
        {"work-tree-at-root",
         [](const std::string& path) {
             RunGit(path, {"config", "core.worktree", "/"});
         },
         OtherWorkTreeText("/")},
        {"work-tree-elsewhere",
         [this](const std::string& path) {
             // Git takes a relative work tree from the Git folder, not from the folder above it.
             // ".git/../elsewhere" is therefore "elsewhere" inside the repository, and the
             // expected path is spelled with the folder name the loop makes from this case's name.
             RunGit(path, {"config", "core.worktree", "../elsewhere"});
         },
         OtherWorkTreeText(fTemp / "hostile-work-tree-elsewhere/elsewhere")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeRepository(fTemp, std::string("hostile-") + c.Name);
        fTemp.MakeFolder(std::string("hostile-") + c.Name + "/sub");
        ChangeReadme(path);
        // Comes after README was changed and "sub" was made, since cases put things into "sub" or
        // close off what the earlier steps need.
        c.Arrange(path);
        std::string block;
        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_EQ(Indicators(result, path, &block), std::vector<std::string>{});
        EXPECT_EQ(block.substr(0, c.Block.size()), c.Block);
        // One case leaves a FIFO in the shared home. Removing it after each turn keeps it from
        // deciding the cases that follow; where there is none, remove does nothing.
        std::filesystem::remove(fHome + "/.config/git/attributes");
    }
}

// The repository is swapped for another after its folders were pinned and
// checked, by someone who may rename in its parent: Git still reads the
// pinned one, and reports where it went.
TEST_F(GitInspectionTest, GitReadsThePinnedRepositoryWhateverItsPathLeadsToLater) {
    // A temporary folder of its own, so that its entries are the folders the inspection makes and
    // a new entry shows that a Git folder is ready.
    const test::ScopedEnv temporary("TMPDIR", fTemp.MakeFolder("tmp"));
    const std::string path = MakeRepository(fTemp, "pinned");
    // Each Git folder of ours, once made: a review that starts again (its
    // work tree changed while Git read it) meets a swap of its own.
    std::set<std::filesystem::path> gitFolders;
    std::string moved;
    std::mutex asked; // the inspection asks from several threads at once
    // Passed as the question whether to cancel, which the inspection asks again and again. It
    // answers false each time and uses the moment for the swap, so the repository is replaced in
    // the middle of the run.
    const auto swapOnceGitIsReady = [&] {
        const std::lock_guard lock(asked);
        for (const auto& entry : std::filesystem::directory_iterator(fTemp / "tmp"))
            if (gitFolders.insert(entry.path()).second) {
                // The pinned repository holds no planted file of an earlier swap.
                std::filesystem::remove(path + "/planted.txt");
                // The number of folders seen so far keeps the targets apart: the first swap moves
                // the repository to "pinned-moved-1", a second to "pinned-moved-2". The last one
                // is kept in "moved", as that is where the pinned repository is at the end.
                moved = fTemp / ("pinned-moved-" + std::to_string(gitFolders.size()));
                std::filesystem::rename(path, moved);
                MakeRepository(fTemp, "pinned");
                Write(path + "/planted.txt", "x");
            }
        return false;
    };
    const TGitRepositoryPreflight result = Inspect(path, {.Git = {}, .IsCancelled = swapOnceGitIsReady});
    ASSERT_FALSE(moved.empty());
    // The planted file lies only in the repository put at the old path. A count of 1 would mean
    // that Git had followed the path and not the pinned folder.
    EXPECT_EQ(result.UntrackedCount, 0);
    std::string block;
    Indicators(result, path, &block);
    EXPECT_EQ(block, OtherWorkTreeText(moved));
}

// A repository shared with the group nobody belongs to, as "git init
// --shared=group" makes one.
class SharedGitRepositoryTest : public GitInspectionTest {
protected:
    // A skip in SetUp also keeps the test's body from running. Root is needed to hand files to
    // another group and to act as nobody; the 0755 lets nobody reach the repositories.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
        ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    }
    std::string MakeShared(const std::string& name) {
        const std::string path = fTemp.MakeFolder(name);
        RunGit(path, {"init", "-q", "--shared=group"});
        fTemp.WriteFile(name + "/README", "hello\n");
        RunGit(path, {"add", "README"});
        RunGit(path, {"commit", "-q", "-m", "first"});
        // Done after the commit, so that the objects and the index go to the group too. Only .git
        // changes hands; the work tree keeps its group.
        EXPECT_EQ(test::RunTool({"chgrp", "-R", std::to_string(test::kNobodyId), path + "/.git"}).ExitCode,
                  0);
        return path;
    }
};

TEST_F(SharedGitRepositoryTest, AsRootAGroupMembersLateFilterNeverRuns) {
    const std::string marker = fTemp / "filtered";
    const std::string path = MakeShared("shared");
    fTemp.WriteFile("shared/.gitattributes", "* filter=x\n");
    ChangeReadme(path);
    const std::string config = path + "/.git/config";
    ASSERT_TRUE(ReadFileBytes(config).has_value());
    const std::string clean = *ReadFileBytes(config);
    const std::string filter = "[filter \"x\"]\n\tclean = \"touch " + marker + "; cat\"\n";
    // The group member appends a filter as soon as the configuration was read and closed.
    test::TNobodyProcess member([&config, &filter](const test::TNobodyProcess::TChannel& channel) {
        // Watches for the configuration being closed by someone who had opened it only to read,
        // the earliest moment at which a change would escape that reader. If the watch cannot be
        // set the process returns, and the test stops at its wait for the first signal.
        const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (events < 0 || ::inotify_add_watch(events, config.c_str(), IN_CLOSE_NOWRITE) < 0)
            return;
        alignas(inotify_event) char buffer[4096];
        // Each trial is two rounds: go, then a signal that the watch is ready; go again, then a
        // signal that the trial is over. Events left from the trial before are read off first, or
        // the filter would be added too early.
        while (channel.WaitForGo()) {
            while (::read(events, buffer, sizeof buffer) > 0) {
            }
            channel.Signal();
            // Waits for the configuration to be read or for the test's second go. If the
            // inspection refuses without having read the file, the second go ends the wait,
            // nothing is added and the process does not hang.
            pollfd ready[2] = {{events, POLLIN, 0}, {channel.GoFd, POLLIN, 0}};
            if (::poll(ready, 2, -1) > 0 && (ready[0].revents & POLLIN) != 0)
                if (const int fd = ::open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); fd >= 0) {
                    (void)!::write(fd, filter.data(), filter.size());
                    ::close(fd);
                }
            // Takes the go that ends the trial. It has not been consumed by the poll above, which
            // only looks whether something can be read.
            channel.WaitForGo();
            channel.Signal();
        }
    });
    constexpr int kTrials = 3;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        // Restores the configuration without the filter added in the last trial. This closes a
        // file opened for writing, which the member's watch does not report, so it is not mistaken
        // for the inspection's read.
        std::ofstream(config, std::ios::trunc) << clean;
        member.Go();
        ASSERT_TRUE(member.WaitForSignal(10000)) << "the group member did not start";
        const TGitRepositoryPreflight result = Inspect(path);
        member.Go();
        ASSERT_TRUE(member.WaitForSignal(10000));
        EXPECT_FALSE(FileExists(marker));
        EXPECT_FALSE(result.Success);
    }
}

TEST_F(SharedGitRepositoryTest, AsRootARepositoryOthersCouldChangeIsNotInspected) {
    const std::string shared =
        "Other users can change the repository's Git folder or configuration. Running as administrator, "
        "Brenhavel inspects only a repository that only the user it acts for can change. Let only its owner "
        "change it, or review it from Brenhavel started without administrator rights.";
    // A default access control list on ".git": what is written there is nobody's too.
    const auto defaultListForNobody = [](const std::string& path) {
        // The same layout as in CloseToNobody, but with full permissions for nobody, and set as
        // the default list. Such a list does not govern the folder itself; it is handed to what is
        // created in it later.
        struct Entry {
            uint16_t Tag, Permissions;
            uint32_t Id;
        };
        constexpr uint32_t kUndefined = UINT32_MAX;
        const Entry entries[] = {{0x01, 7, kUndefined},
                                 {0x02, 7, test::kNobodyId},
                                 {0x04, 5, kUndefined},
                                 {0x10, 7, kUndefined},
                                 {0x20, 5, kUndefined}};
        std::string value(4, '\0');
        value[0] = 2;
        value.append(reinterpret_cast<const char*>(entries), sizeof entries);
        ASSERT_EQ(
            ::setxattr((path + "/.git").c_str(), "system.posix_acl_default", value.data(), value.size(), 0),
            0);
    };
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Arrange;
    };
    // Each case leaves one way in. "group-folder" stays as MakeShared made it, "group-config"
    // closes the folder and opens the file, and the last closes both by their permission bits, so
    // that only the access control list gives nobody a way.
    const std::vector<Case> cases = {
        {"group-folder", [](const std::string&) {}},
        {"group-config",
         [](const std::string& path) {
             ASSERT_EQ(::chmod((path + "/.git").c_str(), 0755), 0);
             ASSERT_EQ(::chmod((path + "/.git/config").c_str(), 0664), 0);
         }},
        {"access-control-list",
         [&defaultListForNobody](const std::string& path) {
             ASSERT_EQ(::chmod((path + "/.git").c_str(), 0755), 0);
             ASSERT_EQ(::chmod((path + "/.git/config").c_str(), 0644), 0);
             defaultListForNobody(path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeShared(c.Name);
        c.Arrange(path);
        EXPECT_EQ(Inspect(path).ErrorText, shared);
    }
}

TEST_F(GitInspectionTest, ElevatedForAUserGitRunsAsThatUserOnTheirRepositoryOnly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    const std::string theirs = MakeRepository(fTemp, "theirs");
    const std::string roots = MakeRepository(fTemp, "roots");
    ASSERT_EQ(test::RunTool({"chown", "-R", "65534:65534", theirs}).ExitCode, 0);
    const test::ScopedEnv pkexec("PKEXEC_UID", "65534");
    const TGitRepositoryPreflight own = Inspect(theirs);
    EXPECT_TRUE(own.Success) << own.ErrorText;
    EXPECT_EQ(own.TopLevel, theirs);
    // The process is root and the repository root's own, yet it is refused: with PKEXEC_UID set,
    // what counts is the user being acted for and not the one the process runs as.
    EXPECT_EQ(Inspect(roots).ErrorText,
              "The repository belongs to another user. Brenhavel inspects only repositories of the user it "
              "acts for. Review it while signed in as the user it belongs to.");
}

TEST_F(GitInspectionTest, ACancelledOrLateInspectionGivesNoResult) {
    const std::string path = MakeRepository(fTemp, "stopped");
    const std::string git = FindTrustedGitExecutable();
    // The callback says yes from the first question on, so the inspection ends as cancelled. The
    // second call has no time at all and ends as timed out; the two must keep separate codes,
    // because only the latter is explained to the user as taking too long.
    TGitInspectionOutcome cancelled =
        InspectGitRepository(path, {.Git = git, .IsCancelled = [] { return true; }});
    EXPECT_EQ(cancelled.ExitCode, kGitInspectionCancelled);
    const TGitInspectionOutcome late = InspectGitRepository(path, {.Git = git, .TimeoutMs = 0});
    EXPECT_EQ(late.ExitCode, kGitInspectionTimedOut);
    const TGitRepositoryPreflight result = ReadGitInspectionOutcome(late);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.ErrorText,
        "Reviewing this repository took too long, so Brenhavel stopped before it could tell whether the "
        "repository holds unpublished work. Review it again when the computer is less busy, or check its "
        "work with Git yourself.");
    // A failed end with a result that claims success: no result, and no number on screen.
    const TGitRepositoryPreflight failed =
        ReadGitInspectionOutcome({.ExitCode = 1, .Output = "{\"Success\":true}"});
    EXPECT_FALSE(failed.Success);
    // The first 57 characters end with "(the", just before the part that tells how it ended. That
    // part is not compared in words, only checked for holding no digit, so the exit code 1 must
    // not appear in it.
    EXPECT_EQ(failed.ErrorText.substr(0, 57), "The review of this repository ended without a result (the");
    EXPECT_EQ(failed.ErrorText.find_first_of("0123456789"), std::string::npos) << failed.ErrorText;
    EXPECT_EQ(ReadGitInspectionOutcome(InspectGitRepository(path, {})).ErrorText,
              "A trusted Git installation could not be found.");
}

// Reading the index (copied and hashed for the state token) asks about a
// cancel with every piece: a cancel made once it started reading ends it.
TEST_F(GitInspectionTest, ReadingALargeIndexStopsOnACancel) {
    const std::string path = MakeRepository(fTemp, "large-index");
    const std::string index = path + "/.git/index";
    // Just below 1 GiB and without data written, so it costs no disk space but takes a while to
    // read. The size has to remain one the inspection agrees to read; a larger index would be
    // refused and the test would see no cancel.
    std::filesystem::resize_file(index, (uintmax_t(1) << 30) - 4096);
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, index.c_str(), IN_ACCESS), 0);
    // Does not block and takes the reported accesses off the queue, so it may say yes once and no
    // afterwards. That is why the answer is kept in a flag.
    const auto readStarted = [events] {
        alignas(inotify_event) char buffer[256];
        return ::read(events, buffer, sizeof buffer) > 0;
    };
    // Atomic because the question may come from several threads. Once set it stays set, so each
    // later question is answered with yes.
    std::atomic<bool> cancelled = false;
    const TGitInspectionOutcome outcome =
        InspectGitRepository(path, {.Git = FindTrustedGitExecutable(), .IsCancelled = [&] {
                                        if (!cancelled && readStarted())
                                            cancelled = true;
                                        return cancelled.load();
                                    }});
    ::close(events);
    EXPECT_EQ(outcome.ExitCode, kGitInspectionCancelled);
}

// A killed program leaves its private Git folder behind; the next start
// removes it, while a folder in use, by this program or another, stays.
TEST_F(GitInspectionTest, LeftoverPrivateFoldersGoAtTheNextStartFoldersInUseStay) {
    // Three kinds of folder meet here: one that nobody holds, one held by another process and the
    // one of an inspection under way. Being held decides which may go, since the two made by hand
    // differ in that and not in the form of their names.
    const std::string temporary = fTemp.MakeFolder("tmp");
    const test::ScopedEnv variable("TMPDIR", temporary);
    const std::string killed = fTemp.MakeFolder("tmp/brenhavel-git-killed");
    Write(killed + "/config", "x");
    Write(killed + "/info/exclude", "x");
    const std::string held = fTemp.MakeFolder("tmp/brenhavel-git-held");
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    int holder = 0;
    TSpawnOptions options;
    // The holder writes into this pipe once it has the lock. Waiting for that line avoids a race
    // in which the cleanup runs before the folder is held.
    options.OutputFd = ready[1];
    // Only the flock program holds it (-o), in a process group of its own.
    ASSERT_EQ(StartProcess({"/usr/bin/flock", "-o", held, "/bin/sh", "-c", "echo held; exec sleep 1000"},
                           options, holder),
              ERROR_SUCCESS);
    ::close(ready[1]);
    char line[8] = {};
    // Returns when "held" arrives, or with 0 when the holder has gone without writing. The second
    // works only because the writing end was closed in this process just before; otherwise the
    // read would wait forever.
    ASSERT_GT(::read(ready[0], line, sizeof line), 0) << "the holder did not start";
    ::close(ready[0]);

    // During an inspection of ours, whose private folder is in use.
    const std::string path = MakeRepository(fTemp, "in-use");
    bool removed = false;
    std::mutex asked; // the inspection asks from several threads at once
    const TGitRepositoryPreflight result =
        Inspect(path, {.Git = {}, .IsCancelled = [&] {
                           const std::lock_guard lock(asked);
                           // The two folders made above are always there, so a third entry is the
                           // private folder of this inspection. Only then is the cleanup run,
                           // once, so that it meets a folder in use by its own process.
                           if (!removed && std::distance(std::filesystem::directory_iterator(temporary),
                                                         std::filesystem::directory_iterator()) > 2) {
                               removed = true;
                               RemoveLeftoverGitFolders();
                           }
                           return false;
                       }});
    ASSERT_TRUE(removed);
    // Success shows that the private folder survived the cleanup, as the inspection still needed
    // it.
    EXPECT_TRUE(result.Success) << result.ErrorText;
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(held));
    ::kill(-holder, SIGKILL);
    // The minus sign in the kill above addresses the whole process group, so the shell and its
    // sleep end together with the lock's holder. A process ended by a signal is reported as 128
    // plus its number, here 128 + 9 = 137. Waiting for it makes sure the lock is released before
    // the next cleanup.
    EXPECT_EQ(WaitForProcessExit(holder), 128 + SIGKILL);
    RemoveLeftoverGitFolders();
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

} // namespace
} // namespace bh
