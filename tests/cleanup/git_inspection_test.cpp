#include "cleanup/git_inspection.h"
#include "cleanup/git_repository_fixture.h"
#include "platform/file_system.h"
#include "support/as_nobody.h"
#include "support/nobody_process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using test::Commit;

void MakeFifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

using test::MakeRepository;
using test::RunGit;

class GitInspectionTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;

    TGitRepositoryPreflight Inspect(const std::string& path, TGitInspectionOptions options = {}) {
        options.Git = FindTrustedGitExecutable();
        return ReadGitInspectionOutcome(InspectGitRepository(path, options));
    }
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
        std::FILE* file = std::fopen((path + "/README").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("changed\n", file);
        std::fclose(file);
    }
    // The repository's configuration changed as Git changes it.
    void Configure(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [key, value] : values)
            RunGit(path, {"config", key, value});
    }
    // A clone of a bare upstream that holds the first commit.
    std::string CloneOfUpstream(const std::string& name) {
        const std::string seed = MakeRepository(fTemp, name + "-seed");
        RunGit(fTemp.Path(), {"clone", "-q", "--bare", seed, fTemp / (name + ".git")});
        RunGit(fTemp.Path(), {"clone", "-q", fTemp / (name + ".git"), fTemp / name});
        return fTemp / name;
    }
};

TEST_F(GitInspectionTest, FindsOnlyAGitThatOnlyRootCanChange) {
    EXPECT_EQ(FindTrustedGitExecutableIn("/usr/bin"), "/usr/bin/git");
    // A copy in a folder everybody may write is passed over.
    const std::string open = fTemp.MakeFolder("open");
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string copy = fTemp.WriteFile("open/git", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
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
    EXPECT_EQ(result.StateToken.size(), 64u);
    std::string block;
    EXPECT_EQ(Indicators(result, path, &block), std::vector<std::string>{});
    EXPECT_EQ(block, "");
    // Nothing changed: the same token and fingerprint; one new file: another token.
    EXPECT_EQ(GitPreflightFingerprint(Inspect(path)), GitPreflightFingerprint(result));
    fTemp.WriteFile("clean/new.txt", "x");
    EXPECT_NE(Inspect(path).StateToken, result.StateToken);
}

TEST_F(GitInspectionTest, AheadAndBehindItsUpstreamOnlyAheadIsASign) {
    const std::string path = CloneOfUpstream("moved");
    const std::string other = fTemp / "other";
    RunGit(fTemp.Path(), {"clone", "-q", fTemp / "moved.git", other});
    Commit(fTemp, other, "theirs.txt", "theirs");
    RunGit(other, {"push", "-q", "origin", "main"});
    RunGit(path, {"fetch", "-q"});
    TGitRepositoryPreflight result = Inspect(path);
    ASSERT_TRUE(result.Success) << result.ErrorText;
    EXPECT_EQ(result.BehindCount, 1);
    EXPECT_EQ(Indicators(result, path), std::vector<std::string>{});

    Commit(fTemp, path, "mine.txt", "mine");
    RunGit(path, {"checkout", "-q", "-b", "local-only"});
    result = Inspect(path);
    EXPECT_EQ(
        Indicators(result, path),
        (std::vector<std::string>{"1 commit reachable from local branches but not remote-tracking branches",
                                  "1 commit reachable from local refs or reflogs but not remote-tracking "
                                  "branches",
                                  "branch without an upstream: local-only"}));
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
    RunGit(path, {"stash", "-q"});
    // A conflict on README between main and a branch.
    RunGit(path, {"checkout", "-q", "-b", "side"});
    Commit(fTemp, path, "README", "side\n");
    RunGit(path, {"checkout", "-q", "main"});
    Commit(fTemp, path, "README", "main\n");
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
    EXPECT_EQ(result.Changes.size(), 4u);
    const std::vector<std::string> indicators = Indicators(result, path);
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
    EXPECT_EQ(Indicators(result, path).back(), "HEAD is detached or its branch could not be identified");
}

TEST_F(GitInspectionTest, WhatGitCannotVouchForBlocksTheRemoval) {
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
        {"submodule",
         [this](const std::string& path) {
             const std::string module = MakeRepository(fTemp, "module");
             RunGit(path, {"submodule", "add", "-q", module, "mod"});
         },
         "This repository contains 2 submodules."},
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
             fTemp.WriteFile(path.substr(fTemp.Path().size() + 1) + "/.gitignore", "build/\n");
             for (int i = 0; i < 501; ++i)
                 fTemp.WriteFile(path.substr(fTemp.Path().size() + 1) + "/build/" + std::to_string(i), "");
         },
         "More than 500 ignored files require separate review before repository removal."},
        {"other-owner",
         [this](const std::string& path) {
             ASSERT_EQ(test::RunTool({"chown", "-R", "12345:12345", path}).ExitCode, 0);
         },
         "The repository belongs to another user."},
        {"nested-repository",
         [this](const std::string& path) {
             test::MakeRepository(fTemp, path.substr(fTemp.Path().size() + 1) + "/nested");
         },
         "An untracked path is not a safe regular file."},
        {"untracked-link",
         [this](const std::string& path) {
             ASSERT_EQ(::symlink("/etc/passwd", (path + "/link").c_str()), 0);
         },
         "An untracked path is not a safe regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeRepository(fTemp, std::string("blocked-") + c.Name);
        c.Arrange(path);
        std::string block;
        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_EQ(Indicators(result, path, &block), std::vector<std::string>{});
        EXPECT_EQ(block.substr(0, c.Block.size()), c.Block);
    }
}

// A FIFO that, once a reader opens it, serves a configuration; never opened,
// it is released in tear-down, so nothing waits on it whatever Git does.
class ServingFifo {
public:
    ServingFifo(std::string path, std::string text) : fPath(std::move(path)) {
        EXPECT_EQ(::mkfifo(fPath.c_str(), 0644), 0);
        fWriter = std::thread([this, text = std::move(text)] {
            const int fd = ::open(fPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
                ::close(fd);
            }
        });
    }
    ~ServingFifo() {
        const int fd = ::open(fPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fWriter.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    std::string fPath;
    std::thread fWriter;
};

TEST_F(GitInspectionTest, AConfigurationThatCouldRunAProgramIsRefusedBeforeGitRuns) {
    const std::string marker = fTemp / "marker";
    const std::string script = fTemp.WriteFile("evil.sh", "#!/bin/sh\ntouch " + marker + "\ncat\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const ServingFifo fifo(fTemp / "include.fifo", "[filter \"f\"]\n\tclean = " + script + "\n");
    struct Case {
        const char* Name;
        std::string Config; // added to .git/config
        std::string Attributes;
        std::string Refusal;
    };
    const std::string programText = "The repository's Git configuration names a program for Git to run (";
    const std::vector<Case> cases = {
        {"a=b", "[filter \"a=b\"]\n\tclean = " + script + "\n\trequired\n", "* filter=a=b\n",
         programText + "filter.*.clean)"},
        {"p=q", "[filter \"p=q\"]\n\tprocess = " + script + "\n", "* filter=p=q\n",
         programText + "filter.*.process)"},
        {"=", "[filter \"=\"]\n\tclean = " + script + "\n", "* filter==\n", programText + "filter.*.clean)"},
        {"fifo-include", "[include]\n\tpath = " + fTemp / "include.fifo" + "\n", "* filter=f\n",
         "The repository's Git configuration includes other files (include.path)."},
        {"fsmonitor", "[core]\n\tfsmonitor = " + script + "\n", "", programText + "core.fsmonitor)"},
        {"textconv", "[diff \"t\"]\n\ttextconv = " + script + "\n", "* diff=t\n",
         programText + "diff.*.textconv)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = std::string("hostile-") + (c.Name[0] == '=' ? "equals" : c.Name);
        const std::string path = MakeRepository(fTemp, name);
        fTemp.WriteFile(name + "/.gitattributes", c.Attributes);
        // A tracked file whose contents changed must be cleaned to be compared.
        fTemp.WriteFile(name + "/README", "changed contents\n");
        const std::string config = path + "/.git/config";
        std::FILE* file = std::fopen(config.c_str(), "a");
        ASSERT_NE(file, nullptr);
        std::fputs(c.Config.c_str(), file);
        std::fclose(file);

        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_FALSE(result.Success);
        EXPECT_EQ(result.ErrorText.substr(0, c.Refusal.size()), c.Refusal);
        EXPECT_FALSE(FileExists(marker));
    }
    // Git itself, without the check, does run such a filter.
    RunGit(fTemp / "hostile-a=b", {"diff"}, true);
    EXPECT_TRUE(FileExists(marker));
}

TEST_F(GitInspectionTest, APartialCloneFetchesNothingWhateverItsRemoteSays) {
    const std::string marker = fTemp / "fetched";
    const std::string full = MakeRepository(fTemp, "full");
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
        ASSERT_TRUE(
            std::filesystem::remove(path + "/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2)));
        Configure(path, {{"core.repositoryformatversion", "1"},
                         {"extensions.partialClone", "origin"},
                         {"remote.origin.promisor", "true"},
                         {"protocol.ext.allow", "always"}});
        Configure(path, c.Remote);
        ChangeReadme(path);

        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_FALSE(FileExists(marker));
        EXPECT_FALSE(result.Success) << "the missing blob cannot be compared";
        // Git itself, on the repository's own configuration, runs the command.
        RunGit(path, {"diff"}, true);
        EXPECT_TRUE(FileExists(marker));
        std::filesystem::remove(marker);
    }
}

TEST_F(GitInspectionTest, AFolderWhoseHeadGitRefusesIsNeverTakenForABareRepository) {
    const std::string marker = fTemp / "filtered";
    for (const std::string head : {"ref: main\n", "REF: refs/heads/master\n", "ref:heads/master\n"}) {
        SCOPED_TRACE(head);
        const std::string name = "bare-" + std::to_string(std::hash<std::string>()(head));
        const std::string path = MakeRepository(fTemp, name);
        fTemp.WriteFile(name + "/.git/HEAD", head);
        // What Git needs to take the folder itself for a bare repository, with a filter.
        fTemp.WriteFile(name + "/HEAD", "ref: refs/heads/main\n");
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

TEST_F(GitInspectionTest, NoFileOfTheConfigurationOrWorkTreeKeepsItWaiting) {
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Arrange;
        std::string Refusal; // "" for a clean inspection
    };
    const std::vector<Case> cases = {
        {"excludes-fifo",
         [this](const std::string& path) {
             MakeFifo(fTemp / "excludes.fifo");
             RunGit(path, {"config", "core.excludesFile", fTemp / "excludes.fifo"});
         },
         ""},
        {"attributes-fifo",
         [this](const std::string& path) {
             MakeFifo(fTemp / "attributes.fifo");
             RunGit(path, {"config", "core.attributesFile", fTemp / "attributes.fifo"});
         },
         ""},
        {"worktree-root",
         [](const std::string& path) {
             RunGit(path, {"config", "core.worktree", "/"});
         },
         ""},
        {"info-exclude-fifo",
         [](const std::string& path) {
             std::filesystem::remove(path + "/.git/info/exclude");
             MakeFifo(path + "/.git/info/exclude");
         },
         "The repository's Git folder holds something other than what Git keeps there"},
        {"gitignore-fifo", [](const std::string& path) { MakeFifo(path + "/sub/.gitignore"); },
         "The repository holds a .gitignore, .gitattributes or .gitmodules that is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeRepository(fTemp, c.Name);
        fTemp.MakeFolder(std::string(c.Name) + "/sub");
        ChangeReadme(path);
        c.Arrange(path);
        const TGitRepositoryPreflight result = Inspect(path);
        EXPECT_EQ(result.Success, c.Refusal.empty()) << result.ErrorText;
        EXPECT_EQ(result.ErrorText.substr(0, c.Refusal.size()), c.Refusal);
        if (c.Refusal.empty()) {
            EXPECT_EQ(result.ModifiedCount, 1);
        }
    }
}

// A repository shared with the group nobody belongs to, as "git init
// --shared=group" makes one.
class SharedGitRepositoryTest : public GitInspectionTest {
protected:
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
        const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (events < 0 || ::inotify_add_watch(events, config.c_str(), IN_CLOSE_NOWRITE) < 0)
            return;
        alignas(inotify_event) char buffer[4096];
        while (channel.WaitForGo()) {
            while (::read(events, buffer, sizeof buffer) > 0) {
            }
            channel.Signal();
            pollfd ready[2] = {{events, POLLIN, 0}, {channel.GoFd, POLLIN, 0}};
            if (::poll(ready, 2, -1) > 0 && (ready[0].revents & POLLIN) != 0)
                if (const int fd = ::open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); fd >= 0) {
                    (void)!::write(fd, filter.data(), filter.size());
                    ::close(fd);
                }
            channel.WaitForGo();
            channel.Signal();
        }
    });
    constexpr int kTrials = 3;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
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
        "Brenhavel inspects only a repository that only the user it acts for can change.";
    // A default access control list on ".git": what is written there is nobody's too.
    const auto defaultListForNobody = [](const std::string& path) {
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
    EXPECT_EQ(Inspect(roots).ErrorText,
              "The repository belongs to another user. Brenhavel inspects only repositories of the user it "
              "acts for.");
}

TEST_F(GitInspectionTest, ACancelledOrLateInspectionGivesNoResult) {
    const std::string path = MakeRepository(fTemp, "stopped");
    const std::string git = FindTrustedGitExecutable();
    TGitInspectionOutcome cancelled =
        InspectGitRepository(path, {.Git = git, .IsCancelled = [] { return true; }});
    EXPECT_EQ(cancelled.ExitCode, kGitInspectionCancelled);
    const TGitInspectionOutcome late = InspectGitRepository(path, {.Git = git, .TimeoutMs = 0});
    EXPECT_EQ(late.ExitCode, kGitInspectionTimedOut);
    const TGitRepositoryPreflight result = ReadGitInspectionOutcome(late);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorText, "Git inspection exceeded the 60-second safety timeout.");
    EXPECT_EQ(ReadGitInspectionOutcome(InspectGitRepository(path, {})).ErrorText,
              "A trusted Git installation could not be found.");
}

} // namespace
} // namespace bh
