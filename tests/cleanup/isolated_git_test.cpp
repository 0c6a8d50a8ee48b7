/*
 * Writes a Git configuration from carried settings and lets Git itself list it, so the quoting is
 * judged by Git's own parser. The expected text fixes the values as well as their order.
 */
#include "cleanup/git_carried_settings.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

TEST(IsolatedGit, TheWrittenConfigurationIsReadByGitAsMeant) {
    // The flag in the middle tells whether the key had a value: core.filemode, without one, is
    // listed with no equals sign. The last value needs escapes for its quote, backslash and line
    // break, and quoting for its semicolon and hash.
    TGitCarriedSettings settings;
    // Carried values as they were read, whatever bytes they hold.
    settings.Data = {{"core.autocrlf", true, "input"},
                     {"core.filemode", false, ""},
                     {"core.eol", true, "a\"b\\c\td;#e\nf"}};
    settings.Upstreams = {{"feature/ü;#\"", "origin", "refs/heads/feature/ü;#"}};
    settings.Remotes = {{"origin", {"+refs/heads/*:refs/remotes/origin/*"}}};
    // Neither the URL nor the filter driver appears in the listing below.
    settings.OriginUrl = "ext::sh -c touch% /tmp/x";
    settings.FilterDrivers = {"lfs"};
    test::TempFolder temp;
    const std::string file = temp.WriteFile(
        "config", IsolatedGitConfigurationText(settings, "/tmp/p \"q\"/excludes", "/tmp/p/attributes"));
    // With --file, Git lists this file alone, so settings of the machine cannot mix in.
    const test::ToolResult listed = test::RunTool({"git", "config", "--file", file, "--list"});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
    // The carried values come before the fixed ones. Git takes the last value of a single-valued
    // key, so the fixed ones win.
    EXPECT_EQ(listed.Output, "core.autocrlf=input\n"
                             "core.filemode\n"
                             "core.eol=a\"b\\c\td;#e\nf\n"
                             "core.repositoryformatversion=0\n"
                             "core.bare=false\n"
                             "core.logallrefupdates=false\n"
                             "core.fsmonitor=false\n"
                             "core.quotepath=false\n"
                             "core.excludesfile=/tmp/p \"q\"/excludes\n"
                             "core.attributesfile=/tmp/p/attributes\n"
                             "protocol.allow=never\n"
                             "gc.auto=0\n"
                             "submodule.recurse=false\n"
                             "status.submodulesummary=false\n"
                             "log.showsignature=false\n"
                             "branch.feature/ü;#\".remote=origin\n"
                             "branch.feature/ü;#\".merge=refs/heads/feature/ü;#\n"
                             "remote.origin.fetch=+refs/heads/*:refs/remotes/origin/*\n");
}

} // namespace
} // namespace bh
