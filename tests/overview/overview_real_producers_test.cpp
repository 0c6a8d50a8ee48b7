// The real analyses run by a full calculation on a fixture home: their rows
// reach the sections they belong to.

#include "apps/apps_test_support.h"
#include "overview/overview_calculation.h"
#include "overview/overview_test_support.h"
#include "platform/file_system.h"
#include "scan/scan_fixture.h"
#include "storage/analysis_test_support.h"
#include "storage/linux_locations.h"

namespace bh {
namespace {

using test::kMiB;

// Runs CalculateOverview once on the scan of a temporary home and checks where the pip cache row
// and the npm prefix row end up. The order of the steps matters: the files are written before the
// folder is scanned, and the large sizes go into the scanned tree afterwards, so the disk holds
// only tiny files while the analyses see entries of 30 MiB. PATH is replaced before the locations
// are loaded and stays replaced until the test ends. The rows are then found by action or path,
// not by position.
class OverviewRealProducersTest : public test::OverviewTest {};

TEST_F(OverviewRealProducersTest, TheirRowsReachTheirSections) {
    test::TempFolder root;
    test::FixtureHome home(root.Path());
    const std::string h = home.Home();
    root.WriteFile("home/.cache/pip/http/piece", "x");
    // The prefix moves npm's global packages into ~/.npm-global, the folder by which the review
    // row is found later.
    root.WriteFile("home/.npmrc", "prefix=~/.npm-global\n");
    root.WriteFile("home/.npm-global/lib/node_modules/pkg/index.js", "x");
    // No tool answers: none on PATH.
    test::TempFolder noTools;
    test::ScopedEnv path("PATH", noTools.Path());
    TLinuxLocations locations = LoadLinuxLocations();
    locations.GoTool.clear();

    const auto scan = test::ScanFolder(root.Path());
    // The sizes that make rows, in the tree only.
    for (const std::string& folder : {h + "/.cache/pip/http", h + "/.npm-global/lib/node_modules/pkg"})
        test::AddFile(FindIndexedFolder(scan.get(), folder), "big", 30 * kMiB, 30 * kMiB);

    std::vector<TOverviewProgressStage> stages;
    // Volume, file system and swap files are given as fixed values, so they do not depend on the
    // machine that runs the test.
    const TScanOverviewResultPtr result = CalculateOverview(
        {.CurrentScan = scan.get(),
         .OnProgress = [&](TOverviewProgressStage stage,
                           TScanOverviewResultPtr) { stages.push_back(stage); }},
        {.Target = {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations},
         .SwapFiles = std::vector<std::string>{}});
    ASSERT_TRUE(result);
    const auto pip = std::find_if(result->Cleanup.begin(), result->Cleanup.end(),
                                  [](const TOverviewEntry& row) { return row.Action == oaCleanPipCache; });
    ASSERT_NE(pip, result->Cleanup.end());
    EXPECT_EQ(pip->Kind, oekCleanup);
    ASSERT_EQ(pip->Locations.size(), 1u);
    // The size was added to pip/http, but the row names its parent folder, the whole pip cache.
    EXPECT_EQ(pip->Locations[0].Path, h + "/.cache/pip");
    // A lower bound, because the folder also holds the small piece file beside the added 30 MiB.
    EXPECT_GE(pip->Amount, 30 * kMiB);
    const auto npm =
        std::find_if(result->ReviewItems.begin(), result->ReviewItems.end(), [&](const TOverviewEntry& row) {
            return row.Path.find(".npm-global") != std::string::npos;
        });
    ASSERT_NE(npm, result->ReviewItems.end());
    EXPECT_EQ(npm->Kind, oekReview);
    EXPECT_EQ(npm->Action, oaReviewFiles);
    EXPECT_FALSE(result->ReviewItemsLoading);
    // The reclaimable folder is a known clean-up folder, the review folder is not.
    const auto& known = result->ComparisonExcludedPaths;
    EXPECT_NE(std::find(known.begin(), known.end(), h + "/.cache/pip"), known.end());
    EXPECT_EQ(std::find_if(known.begin(), known.end(),
                           [](const std::string& p) { return p.find(".npm-global") != std::string::npos; }),
              known.end());
    EXPECT_EQ(std::count(stages.begin(), stages.end(), opsReviewItems) >= 1, true);
    const auto consumer = test::LogLinesOf("ConsumerStorage");
    EXPECT_TRUE(std::any_of(consumer.begin(), consumer.end(), [](const std::string& line) {
        return line.starts_with("Overview consumer-storage producer finished in ");
    }));
}

} // namespace
} // namespace bh
