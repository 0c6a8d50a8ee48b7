/*
 * Sends overview rows for tool caches through the clean-up and checks which command is started,
 * how it ends and what the user is told. Row builds the entry, Run acts on it, and the fixture
 * collects commands, results, message boxes and refreshes, which add up within a test, so later
 * checks count on from earlier ones. Tests that start tools do so inside fHome.Run, where
 * environment variables steer the answers. A tool's reported folders are compared with those of
 * the row before it cleans, except for npm, which is told the folder.
 */
#include "apps/action_data_text.h"
#include "apps/tool_user.h"
#include "cache_cleanup_fixture.h"
#include "cleanup/tool_cache_routines.h"
#include "platform/file_system.h"
#include "platform/process_spawn.h"
#include "support/file_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;

class ToolCacheCleanupTest : public test::CacheCleanupFixture {
protected:
    test::ToolUserHome fHome;

    // The scan shown covers the tool user's home, where these tests create their caches.
    void SetUp() override { ShowScan(fHome.Home()); }

    // The list of paths travels as text in ActionData, while Path holds only the first. If a
    // caller gives its own actionData, as the Docker rows do, further paths would not be carried.
    // The amount of 5 * 1024 * 1024 bytes appears as "5.0 MB" in the prompts.
    static TOverviewEntry Row(TOverviewAction action, const std::vector<std::string>& paths,
                              const std::string& actionData = {}) {
        return {.Kind = oekCleanup,
                .Path = paths.empty() ? "" : paths.front(),
                .Caption = "Row",
                .Amount = 5 * 1024 * 1024,
                .Action = action,
                .ActionData = actionData.empty() ? StringArrayToText(paths) : actionData};
    }
    // Gives an empty text if no box was shown, since back() must not be called on an empty list.
    std::string LastText() const { return fUser->Boxes().empty() ? "" : fUser->Boxes().back().Text; }
};

TEST(ToolCacheAnswerTest, TheLastLineCountsAndNuGetsLabelGoes) {
    // Tools may print warnings first and blank lines last, so the last line with text is taken.
    // Spaces and a carriage return at its ends go, but those within a path stay.
    EXPECT_EQ(LastAnswerLine("warning: old\n/home/u/.cache/pip\n\n"), "/home/u/.cache/pip");
    EXPECT_EQ(LastAnswerLine("  /a b/c \r\n"), "/a b/c");
    EXPECT_EQ(LastAnswerLine("\n \n"), "");
    EXPECT_EQ(StripNuGetLabel("http-cache: /home/u/.local/share/NuGet/http-cache"),
              "/home/u/.local/share/NuGet/http-cache");
    EXPECT_EQ(StripNuGetLabel("/no/label"), "/no/label");
    // A relative answer gives an empty key, so it cannot match a scanned folder. The trailing
    // slash is dropped below so that two spellings of one folder compare equal.
    EXPECT_EQ(ToolAnswerKey("relative/path"), "");
    EXPECT_EQ(ScannedFolderKey("/a/b/"), "/a/b");
}

TEST_F(ToolCacheCleanupTest, PipPurgesOnlyTheCacheItReportsAsNobody) {
    const std::string cache = fHome.Folder().MakeFolder("home/pipcache");
    fHome.Folder().WriteFile("home/pipcache/wheels/ab/cd/demo-1.0-py3-none-any.whl", "w");
    fHome.Folder().WriteFile("home/pipcache/http/a/b/c/abcdef", "h");
    ASSERT_TRUE(fHome.Run([&] {
        ::setenv("PIP_CACHE_DIR", cache.c_str(), 1);
        // One match is enough for pip: the row also names "stale", which pip does not report, and
        // the purge still runs. NuGet rows differ, as every folder there must be reported.
        Run(Row(oaCleanPipCache, {fHome / "stale", cache}));
        ASSERT_EQ(fCommands.size(), 1u);
        EXPECT_EQ(fCommands[0].Caption, "pip cache cleanup");
        EXPECT_TRUE(
            fCommands[0].Prompt.starts_with("Ask pip to purge approximately 5.0 MB from its package cache?"));
        // The first word is left out because the path of the interpreter depends on the machine.
        EXPECT_EQ(
            std::vector<std::string>(fCommands[0].CommandLine.begin() + 1, fCommands[0].CommandLine.end()),
            (std::vector<std::string>{"-m", "pip", "cache", "purge"}));
        // A run that ends with this code is not treated as an ordinary failure. It counts in
        // fUnsupportedRuns and brings its own message.
        EXPECT_EQ(fCommands[0].UnsupportedExitCode, kLocationChangedExitCode);
        ASSERT_EQ(fCommandResults.size(), 1u);
        EXPECT_EQ(fCommandResults[0].ExitCode, 0u) << fCommandResults[0].Output;
        EXPECT_FALSE(EntryExists(cache + "/wheels/ab/cd/demo-1.0-py3-none-any.whl"));
        EXPECT_FALSE(EntryExists(cache + "/http/a/b/c/abcdef"));

        // A row whose folders pip no longer reports: its own message and a refreshed overview.
        Run(Row(oaCleanPipCache, {fHome / "stale"}));
        // The refusal comes from the started run itself, so there is a second result, unlike the
        // Go row with two folders, which starts nothing.
        ASSERT_EQ(fCommandResults.size(), 2u);
        EXPECT_EQ(fCommandResults[1].ExitCode, kLocationChangedExitCode);
        EXPECT_EQ(fUnsupportedRuns, 1);
        EXPECT_EQ(LastText(),
                  "No discovered Python interpreter could verify pip at the scanned cache path. "
                  "Brenhavel did not delete the cache folder directly. The overview will be refreshed.");
        EXPECT_EQ(fOverviewRefreshes.size(), 1u);
    }));
}

TEST_F(ToolCacheCleanupTest, GoCleansTheBuildAndModuleCachesItReportsAsNobody) {
    const std::string build = fHome.Folder().MakeFolder("home/gocache");
    fHome.Folder().WriteFile("home/gocache/00/0011223344-d", "o");
    const std::string modules = fHome.Folder().MakeFolder("home/gomod");
    fHome.Folder().WriteFile("home/gomod/cache/download/example.com/m/@v/list", "v1.0.0\n");
    ASSERT_TRUE(fHome.Run([&] {
        ::setenv("GOCACHE", build.c_str(), 1);
        ::setenv("GOMODCACHE", modules.c_str(), 1);
        ::setenv("GOPATH", (fHome / "go").c_str(), 1);
        // The variables set just above make go report exactly these folders, so both rows agree
        // with its answer.
        Run(Row(oaCleanGoBuildCache, {build}));
        Run(Row(oaCleanGoModuleCache, {modules}));
        ASSERT_EQ(fCommands.size(), 2u);
        EXPECT_EQ(fCommands[0].Caption, "Go build cache cleanup");
        EXPECT_EQ(fCommands[0].CommandLine.back(), "-cache");
        EXPECT_EQ(fCommands[1].Caption, "Go module cache cleanup");
        EXPECT_EQ(fCommands[1].CommandLine.back(), "-modcache");
        ASSERT_EQ(fCommandResults.size(), 2u);
        EXPECT_EQ(fCommandResults[0].ExitCode, 0u) << fCommandResults[0].Output;
        EXPECT_EQ(fCommandResults[1].ExitCode, 0u) << fCommandResults[1].Output;
        EXPECT_FALSE(EntryExists(build + "/00/0011223344-d"));
        EXPECT_FALSE(EntryExists(modules + "/cache/download/example.com/m/@v/list"));

        // Two folders are no longer one Go cache: nothing runs.
        Run(Row(oaCleanGoBuildCache, {build, modules}));
        // Still 2 from the runs before: a row with two folders is refused before a command is
        // made.
        EXPECT_EQ(fCommands.size(), 2u);
        EXPECT_EQ(LastText(),
                  "The Go cache locations represented by this row are no longer unambiguous. Brenhavel "
                  "did not remove anything and will refresh the overview.");
    }));
}

TEST_F(ToolCacheCleanupTest, NpmCleansTheScannedCacheAsNobody) {
    if (FindExecutableInPath("npm").empty())
        GTEST_SKIP() << "npm is not installed";
    const std::string cache = fHome.Folder().MakeFolder("home/npmcache");
    fHome.Folder().WriteFile("home/npmcache/_cacache/index-v5/ab/cd/0123", "i");
    ASSERT_TRUE(fHome.Run([&] {
        Run(Row(oaCleanNpmCache, {cache}));
        ASSERT_EQ(fCommands.size(), 1u);
        EXPECT_EQ(fCommands[0].Caption, "npm cache cleanup");
        // The scanned folder is passed with --cache, so npm works on that folder whatever its own
        // settings say.
        EXPECT_EQ(
            std::vector<std::string>(fCommands[0].CommandLine.begin() + 1, fCommands[0].CommandLine.end()),
            (std::vector<std::string>{"cache", "clean", "--force", "--cache", cache}));
        // As the command names the folder itself, no exit code is reserved for a changed location.
        EXPECT_EQ(fCommands[0].UnsupportedExitCode, kNoUnsupportedExitCode);
        ASSERT_EQ(fCommandResults.size(), 1u);
        EXPECT_EQ(fCommandResults[0].ExitCode, 0u) << fCommandResults[0].Output;
        EXPECT_FALSE(EntryExists(cache + "/_cacache"));
    }));
}

// Tools of our own first on PATH: their answers, their exit codes and what they were asked.
TEST_F(ToolCacheCleanupTest, FakeToolsTakeTheRoadsOfTheirExitCodes) {
    // "env" prints the folder the case chose, and "clean" ends with the code the case chose, 0 if
    // none is set.
    fHome.WriteTool("go", "case \"$1\" in env) echo \"$FAKE_ANSWER\";; clean) echo \"clean $2 failed\"; exit "
                          "\"${FAKE_CLEAN_EXIT:-0}\";; esac\n");
    // "info" prints a file that is rewritten for each case, so a case can hand over any JSON or
    // plain text.
    fHome.WriteTool("conda", "case \"$1\" in info) cat \"$HOME/conda-info.json\";; clean) echo '{}'; exit "
                             "\"${FAKE_CLEAN_EXIT:-0}\";; esac\n");
    // The category is the third argument. With --list the tool reports a fixed folder for it;
    // otherwise it appends the category to "cleared", which thus records what was really cleared
    // over all cases.
    fHome.WriteTool("dotnet",
                    "if [ \"$4\" = --list ]; then case \"$3\" in\n"
                    "global-packages) echo \"global-packages: $HOME/.nuget/packages/\";;\n"
                    "http-cache) echo \"http-cache: $HOME/.local/share/NuGet/http-cache\";;\n"
                    "plugins-cache) echo \"plugins-cache: $HOME/.local/share/NuGet/plugins-cache\";;\n"
                    "esac; else echo \"$3\" >> \"$HOME/cleared\"; fi\n");
    // Appends its arguments to a file, so the exact call can be compared afterwards.
    fHome.WriteTool("docker", "echo \"$@\" >> \"$HOME/docker-args\"\n");
    const std::string goCache = fHome.Folder().MakeFolder("home/gocache");
    const std::string pkgsA = fHome.Folder().MakeFolder("home/.conda/pkgs");
    const std::string pkgsB = fHome.Folder().MakeFolder("home/miniconda3/pkgs");
    const std::string nugetPackages = fHome.Folder().MakeFolder("home/.nuget/packages");
    const std::string nugetHttp = fHome.Folder().MakeFolder("home/.local/share/NuGet/http-cache");
    // The place of the disk matters: the expected socket is docker.sock in the .docker/desktop
    // folder above it. A disk elsewhere leads to no engine.
    const std::string dockerDisk = fHome.Folder().WriteFile("home/.docker/desktop/vms/0/data/Docker.raw", "");
    ASSERT_TRUE(fHome.Run([&] {
        struct Case {
            const char* Name;
            TOverviewEntry Entry;
            std::string Answer; // what the fake go says, or conda's JSON
            const char* CleanExit;
            // Expected result of the run: 0 after a clean, 87 if the tool's answer does not fit
            // the row, and 1 if the clean fails. The tool's own code is not passed on: go ends
            // with 3 and the run with 1.
            uint32_t ExitCode;
        };
        // Conda's folders may come in another order and with a trailing slash, but the set must be
        // equal: with pkgsB reported beside pkgsA, a clean would reach a folder the row does not
        // hold. NuGet may report more, such as plugins-cache, which is then left alone, but a row
        // folder it does not report stops the run.
        const Case cases[] = {
            {"go reports the scanned folder", Row(oaCleanGoBuildCache, {goCache}), goCache + "/", "0", 0},
            {"go reports another folder", Row(oaCleanGoBuildCache, {goCache}), fHome / "other", "0", 87},
            {"go's clean fails", Row(oaCleanGoBuildCache, {goCache}), goCache, "3", 1},
            {"conda lists the scanned folders", Row(oaCleanCondaCache, {pkgsA, pkgsB}),
             "{\"pkgs_dirs\": [\"" + pkgsB + "\", \"" + pkgsA + "/\"]}", "0", 0},
            {"conda lists one more", Row(oaCleanCondaCache, {pkgsA}),
             "{\"pkgs_dirs\": [\"" + pkgsA + "\", \"" + pkgsB + "\"]}", "0", 87},
            {"conda prints no JSON", Row(oaCleanCondaCache, {pkgsA}), "not json", "0", 87},
            {"conda's clean fails", Row(oaCleanCondaCache, {pkgsA}), "{\"pkgs_dirs\": [\"" + pkgsA + "\"]}",
             "1", 1},
            {"dotnet reports both scanned folders", Row(oaCleanNuGetCache, {nugetPackages, nugetHttp}), "",
             "0", 0},
            {"dotnet does not report a scanned folder",
             Row(oaCleanNuGetCache, {nugetHttp, fHome / "v3-cache"}), "", "0", 87},
            {"docker prunes images", Row(oaCleanDockerStorage, {dockerDisk}, "images"), "", "0", 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            ::setenv("FAKE_ANSWER", c.Answer.c_str(), 1);
            ::setenv("FAKE_CLEAN_EXIT", c.CleanExit, 1);
            // Written for every case, though only the fake conda reads it.
            fHome.Folder().WriteFile("home/conda-info.json", c.Answer);
            const size_t before = fCommandResults.size();
            Run(c.Entry);
            // Each case adds exactly one result, refusals included, so back() below belongs to
            // this case and not to an earlier one.
            ASSERT_EQ(fCommandResults.size(), before + 1);
            EXPECT_EQ(fCommandResults.back().ExitCode, c.ExitCode) << fCommandResults.back().Output;
        }
        // These are the four cases that end with 87: one of go, two of conda and one of dotnet. A
        // clean that fails with 1 does not count here.
        EXPECT_EQ(fUnsupportedRuns, 4);
        // dotnet cleared the two categories the row holds, and nothing when it disagreed.
        EXPECT_EQ(ReadFileBytes(fHome / "cleared").value_or(""), "global-packages\nhttp-cache\n");
        EXPECT_EQ(ReadFileBytes(fHome / "docker-args").value_or(""),
                  "--host unix://" + fHome.Home() +
                      "/.docker/desktop/docker.sock image prune --all --force\n");
        // Docker was the last case. The row carried "images" as its data, but the command carries
        // the path of the disk as a list.
        EXPECT_EQ(fCommands.back().ActionData, StringArrayToText({dockerDisk}));
        // Another store name only refreshes the overview; a disk of no engine has no Docker.
        const size_t commands = fCommands.size();
        // Neither row may start a command, so the count taken before must hold. The text checked
        // last comes from the second row.
        Run(Row(oaCleanDockerStorage, {dockerDisk}, "volumes"));
        Run(Row(oaCleanDockerStorage, {fHome / "disk.raw"}, "images"));
        EXPECT_EQ(fCommands.size(), commands);
        EXPECT_EQ(LastText(),
                  "The Docker command-line tool is not available. Brenhavel will not modify Docker "
                  "Desktop's virtual disk directly.");
    }));
}

TEST_F(ToolCacheCleanupTest, AsRootNoToolRunsAndNpmsCacheIsEmptiedLikeAnyCache) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // The only cache here that is really created, as the other rows must end in a message without
    // reaching their folders.
    const std::string npmCache = fHome.Folder().MakeFolder("home/.npm");
    fHome.Folder().WriteFile("home/.npm/_cacache/index-v5/00", "i");
    struct Case {
        TOverviewEntry Entry;
        std::string Text;
    } cases[] = {
        {Row(oaCleanPipCache, {fHome / ".cache/pip"}), "No Python interpreter is available to verify and "
                                                       "clean this pip cache. Brenhavel will not delete the "
                                                       "folder directly."},
        {Row(oaCleanGoModuleCache, {fHome / "go/pkg/mod"}),
         "The Go command-line tool is not available to verify and clean this cache. Brenhavel will not "
         "delete the "
         "cache folder directly."},
        {Row(oaCleanCondaCache, {fHome / ".conda/pkgs"}),
         "Conda is not available to verify and clean the detected package-cache folders. Brenhavel will not "
         "delete "
         "them directly."},
        {Row(oaCleanNuGetCache, {fHome / ".nuget/packages"}),
         "No NuGet command-line tool is available to verify and clean these cache locations. Brenhavel will "
         "not "
         "delete them directly."},
        {Row(oaCleanScoopCache, {fHome / "scoop/cache"}),
         "Scoop is not available to clean the detected cache safely. Brenhavel will not delete the folder "
         "directly."},
    };
    for (const auto& c : cases) {
        // Each row is answered by a single message and starts no command, even where the tool is
        // installed, since this test does not skip in that case.
        Run(c.Entry, {});
        EXPECT_EQ(LastText(), c.Text);
    }
    EXPECT_TRUE(fCommands.empty());
    Run(Row(oaCleanNpmCache, {npmCache}));
    EXPECT_TRUE(fCommands.empty());
    // Guards the index below. The five refusals fill boxes 0 to 4, so npm's question is box 5.
    ASSERT_GE(fUser->Boxes().size(), 6u);
    EXPECT_TRUE(fUser->Boxes()[5].Text.starts_with("Delete cached data from Row?"));
    // The content goes but the cache folder itself stays, as the next check shows.
    EXPECT_FALSE(EntryExists(npmCache + "/_cacache"));
    EXPECT_TRUE(EntryExists(npmCache));
}

TEST_F(ToolCacheCleanupTest, TheWslRowExplainsItselfAndShowsItsDisk) {
    // The row only informs: it shows its box and reveals the disk in the file manager. No answer
    // is supplied, and no command follows.
    Run(Row(oaReviewWslStorage, {"/data/ext4.vhdx"}), {});
    EXPECT_EQ(fUser->Boxes().back().Caption, "WSL distribution storage");
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiInformation);
    EXPECT_EQ(fShell.Revealed, std::vector<std::string>{"/data/ext4.vhdx"});
    EXPECT_TRUE(fCommands.empty());
}

} // namespace
} // namespace bh
