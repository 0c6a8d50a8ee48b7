#include "cleanup/isolated_git.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

TEST(IsolatedGit, TheWrittenConfigurationIsReadByGitAsMeant) {
    TGitCarriedSettings settings;
    settings.FileMode = false;
    settings.Upstreams = {{"feature/ü;#", "origin", "refs/heads/feature/ü;#"}};
    settings.Remotes = {{"origin", {"+refs/heads/*:refs/remotes/origin/*"}}};
    settings.OriginUrl = "ext::sh -c touch% /tmp/x";
    test::TempFolder temp;
    const std::string file = temp.WriteFile("config", TIsolatedGit::ConfigurationText(settings));
    const test::ToolResult listed = test::RunTool({"git", "config", "--file", file, "--list"});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
    EXPECT_EQ(listed.Output, "core.repositoryformatversion=0\n"
                             "core.bare=false\n"
                             "core.filemode=false\n"
                             "core.logallrefupdates=false\n"
                             "core.fsmonitor=false\n"
                             "core.untrackedcache=false\n"
                             "core.quotepath=false\n"
                             "core.sparsecheckout=false\n"
                             "protocol.allow=never\n"
                             "gc.auto=0\n"
                             "submodule.recurse=false\n"
                             "status.submodulesummary=false\n"
                             "log.showsignature=false\n"
                             "branch.feature/ü;#.remote=origin\n"
                             "branch.feature/ü;#.merge=refs/heads/feature/ü;#\n"
                             "remote.origin.fetch=+refs/heads/*:refs/remotes/origin/*\n");
}

} // namespace
} // namespace bh
