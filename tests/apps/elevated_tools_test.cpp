// Restarted as root on a user's behalf, the program runs the tools as that
// user, never as root: with the user's uid, gid and groups, HOME, USER,
// LOGNAME and the users' default PATH and nothing else of root's
// environment. The tools found on that PATH answer, so the Go rows are
// there as in the user's own run.

#include "apps/reclaimable_data_analysis.h"
#include "apps/reclaimable_test_support.h"
#include "apps/tool_caches_run.h"
#include "platform/acting_user.h"
#include "storage/analysis_target.h"
#include "support/elevated_child.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

TEST(ElevatedToolsTest, ToolsRunAsTheUserWhoElevated) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "an elevated run needs root";
    if (test::IsElevatedChild()) {
        const TActingUser user = GetActingUser();
        ASSERT_TRUE(user.ForInvokingUser);
        const std::string& h = user.Home;
        EXPECT_TRUE(MayRunTools());
        // The user's PATH, where the fixture's tools are bound over /usr/local/bin.
        EXPECT_EQ(FindOnSearchPath("go"), "/usr/local/bin/go");
        std::string output;
        ASSERT_TRUE(RunToolAndCapture("/usr/local/bin/who", {}, kToolRunTimeoutMs, {}, output));
        const std::string id = std::to_string(test::kFixtureUserId);
        EXPECT_EQ(output, id + " " + id + " " + id + "\nHOME=" + h +
                              " USER=bhfixture LOGNAME=bhfixture PATH=" + kUserDefaultSearchPath +
                              " GOTOOLCHAIN=local root=unset\n");

        auto root = test::TreeOf(h);
        test::PlantFile(*root, h + "/go-build", "x", 30 * kMiB);
        const TAnalysisTargetPtr target =
            TAnalysisTarget::Create(h, TNameComparison::Exact, {.VolumeRoot = "/", .FileSystemName = "ext4"});
        const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
        const TReclaimableDataInfo* goBuild = test::FindRow(rows, rdkGoBuildCache);
        ASSERT_NE(goBuild, nullptr);
        EXPECT_EQ(goBuild->Paths, std::vector<std::string>{h + "/go-build"});
        const auto lines = test::ReadReclaimableCategoryLines();
        EXPECT_EQ(lines.at(test::CaptionOf(rdkGoBuildCache)).Detail, "Path resolved by go env.");
        EXPECT_EQ(lines.at(test::CaptionOf(rdkGoModuleCache)).Detail, "Path resolved by go env.");
        return;
    }
    test::TempFolder disk;
    const std::string home = disk.MakeFolder("home");
    disk.MakeFolder("home/go-build");
    disk.MakeFolder("home/go/pkg/mod");
    test::GiveTreeToFixtureUser(disk.Path());
    // The tools stay root's, as in /usr/local/bin: root takes no program
    // from a folder that another user can change.
    test::TempFolder tools;
    const std::string bin = tools.MakeFolder("bin");
    test::SetMode(bin, 0755);
    test::SetMode(
        tools.WriteFile("bin/go", "#!/bin/sh\necho \"$HOME/go-build\"\necho \"$HOME/go/pkg/mod\"\n"), 0755);
    test::SetMode(tools.WriteFile("bin/who",
                                  "#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G)\"\n"
                                  "echo \"HOME=$HOME USER=$USER LOGNAME=$LOGNAME PATH=$PATH "
                                  "GOTOOLCHAIN=$GOTOOLCHAIN root=${BH_TEST_ELEVATED_CHILD-unset}\"\n"),
                  0755);
    const test::ElevatedChildResult child =
        test::RunThisTestElevated({.Home = home, .Binds = {{bin, "/usr/local/bin"}}});
    if (!child.Ran)
        GTEST_SKIP() << "mount namespaces are not permitted here";
    EXPECT_EQ(child.ExitCode, 0) << child.Output;
}

} // namespace
} // namespace bh
