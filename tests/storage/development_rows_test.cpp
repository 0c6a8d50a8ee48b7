/*
 * Checks how the folders held by the builders of one kind become a result row with breakdowns,
 * grouped either by activity class or by project. The fixture's tests fill builders by hand,
 * register output owners in fRegistry where a project caption matters, and then let
 * AddDevelopmentResult merge the builders into fRows. Folders and owners have to be in place
 * before that merge, which reads both. The last test runs a whole TDevelopmentAnalysis over Git
 * repositories with chosen file dates.
 */
#include "storage/consumer_storage_catalogue.h"
#include "storage/development_analysis.h"
#include "storage/development_rows.h"
#include "storage/development_test_support.h"
#include "storage/project_output_registry.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using TPaths = std::vector<std::string>;

// fOwner and fBuilders are filled together: fBuilders finds the builders of a kind by activity
// class, and fOwner has to stay alive beside it.
class DevelopmentRowsTest : public ::testing::Test {
protected:
    // The rule goes to the builders and the registry alike; with different rules, a path claimed
    // in one spelling might not find its owner.
    explicit DevelopmentRowsTest(TNameComparison rule = TNameComparison::Exact) : fRegistry(rule) {
        CreateDevelopmentBuilders(fOwner, fBuilders, rule);
    }

    // Returns false when cancelled. A kind without folders returns true and adds no row, so a test
    // has to look at fRows as well as at the result.
    bool Merge(TConsumerStorageKind kind, const TConsumerStorageCancellationCheck& isCancelled = {}) {
        return AddDevelopmentResult(fBuilders.Of(kind), DevelopmentResultOptionsOf(kind), fRegistry,
                                    isCancelled, "/scan", fRows);
    }

    static std::vector<std::string> Captions(const TConsumerStorageInfo& row) {
        std::vector<std::string> captions;
        for (const auto& sub : row.Breakdowns)
            captions.push_back(sub.Caption);
        return captions;
    }

    TConsumerStorageBuilderList fOwner;
    TDevelopmentBuilders fBuilders;
    TProjectOutputRegistry fRegistry;
    std::vector<TConsumerStorageInfo> fRows;
};

TEST_F(DevelopmentRowsTest, EmptyKindsMakeNoRow) {
    // The loop walks the enum values as integers, so it covers the kinds declared between these
    // two and relies on their order in the enum.
    for (int k = cskCodexTempArtifacts; k <= cskGodotBuildArtifacts; ++k)
        EXPECT_TRUE(Merge(static_cast<TConsumerStorageKind>(k)));
    EXPECT_TRUE(fRows.empty());
}

TEST_F(DevelopmentRowsTest, GroupedByActivity) {
    // Index 3 is the class of 30-90 days. It shows up as Breakdowns[4] below, because
    // Breakdowns[0] holds all classes together.
    fBuilders.Of(cskGitWorktrees)[3]->AddPathAmount("/scan/wt", 4096, 2, 55, TPathOverlaps::Collapse);
    fBuilders.Of(cskGitWorktrees)[3]->AddExcludedPath("/scan/wt/x");
    ASSERT_TRUE(Merge(cskGitWorktrees));
    ASSERT_EQ(fRows.size(), 1u);
    const TConsumerStorageInfo& row = fRows[0];
    EXPECT_EQ(row.Caption, "Git worktrees");
    // The four classes without a folder keep their breakdown, so the position of a class does not
    // depend on what was found.
    EXPECT_EQ(Captions(row),
              (std::vector<std::string>{"All Git worktrees", "Last 24 hours", "1-7 days old", "7-30 days old",
                                        "30-90 days old", "Over 90 days old"}));
    EXPECT_EQ(row.Breakdowns[0].Paths, TPaths{"/scan/wt"});
    EXPECT_TRUE(row.Breakdowns[0].SortBySize);
    EXPECT_TRUE(row.Breakdowns[1].Paths.empty());
    EXPECT_FALSE(row.Breakdowns[1].SortBySize);
    EXPECT_EQ(row.Breakdowns[4].Paths, TPaths{"/scan/wt"});
    EXPECT_EQ(row.Breakdowns[4].PathActivities, std::vector<int64_t>{55});
    EXPECT_EQ(row.Breakdowns[4].ExcludedPaths, TPaths{"/scan/wt/x"});
    EXPECT_EQ(row.Amount, 4096);
    EXPECT_EQ(row.ItemCount, 2);
    EXPECT_FALSE(row.Refreshable);
}

TEST_F(DevelopmentRowsTest, TwentyLargestProjectsAndTheOthers) {
    // 21 crates, the first the smallest; one output without an owner.
    for (int i = 0; i < 21; ++i) {
        const std::string path = "/scan/crate" + std::to_string(i) + "/target";
        // The modulo spreads the crates over all five activity builders, so the ranking by project
        // has to merge them first. Amounts run from 1000 for crate0 to 3000 for crate20.
        fBuilders.Of(cskCargoBuildArtifacts)[i % 5]->AddPathAmount(path, 1000 + i * 100, 1, 0,
                                                                   TPathOverlaps::Collapse);
        fRegistry.RegisterOutputOwner(path, "crate" + std::to_string(i), "crate" + std::to_string(i), 0);
    }
    fBuilders.Of(cskCargoBuildArtifacts)[0]->AddPathAmount("/scan/zz/unowned/target", 1000, 1, 0,
                                                           TPathOverlaps::Collapse);
    ASSERT_TRUE(Merge(cskCargoBuildArtifacts));
    ASSERT_EQ(fRows.size(), 1u);
    const TConsumerStorageInfo& row = fRows[0];
    EXPECT_TRUE(row.Refreshable);
    EXPECT_EQ(row.RefreshKey, "cargo");
    const std::vector<std::string> captions = Captions(row);
    // "All projects", the 20 largest and one line for the others make 22. There are also 22
    // projects, the 21 crates and the unowned output, so 22 - 20 = 2 remain for the others.
    ASSERT_EQ(captions.size(), 22u);
    EXPECT_EQ(captions[0], "All projects");
    EXPECT_EQ(captions[1], "crate20");
    EXPECT_EQ(captions[20], "crate1");
    EXPECT_EQ(captions[21], "Other projects (2)");
    // The smallest two, equal in size, left for the others: crate0 and the unowned one.
    EXPECT_EQ(row.Breakdowns[21].Paths, (TPaths{"/scan/crate0/target", "/scan/zz/unowned/target"}));
    EXPECT_EQ(row.Breakdowns[21].Amount, 2000);
    EXPECT_EQ(row.Breakdowns[0].Amount, row.Amount);
    EXPECT_EQ(row.Breakdowns[0].Paths.size(), 22u);
}

TEST_F(DevelopmentRowsTest, ProjectsOfEqualSizeByCaptionAndUnownedByParentFolder) {
    TConsumerStorageBuilder& b = *fBuilders.Of(cskNodeBuildArtifacts)[0];
    b.AddPathAmount("/scan/web/node_modules", 100, 1, 0, TPathOverlaps::Collapse);
    b.AddPathAmount("/scan/api/node_modules", 100, 1, 0, TPathOverlaps::Collapse);
    // No owner is registered for the api outputs, so they are grouped under the name of their
    // parent folder. Together they make 100 + 50 = 150, which puts "api" before the web project
    // with 100.
    b.AddPathAmount("/scan/api/dist", 50, 1, 0, TPathOverlaps::Collapse);
    b.AddExcludedPath("/scan/web/node_modules/x");
    fRegistry.RegisterOutputOwner("/scan/web/node_modules", "package.json - /scan/web",
                                  "package.json - /scan/web", 0);
    ASSERT_TRUE(Merge(cskNodeBuildArtifacts));
    const TConsumerStorageInfo& row = fRows.at(0);
    EXPECT_EQ(Captions(row), (std::vector<std::string>{"All projects", "api", "package.json - /scan/web"}));
    EXPECT_EQ(row.Breakdowns[1].Paths, (TPaths{"/scan/api/dist", "/scan/api/node_modules"}));
    EXPECT_EQ(row.Breakdowns[1].Amount, 150);
    // An excluded path goes to the project whose output contains it, so the api project gets none.
    EXPECT_EQ(row.Breakdowns[2].ExcludedPaths, TPaths{"/scan/web/node_modules/x"});
    EXPECT_TRUE(row.Breakdowns[1].ExcludedPaths.empty());
}

class FoldedDevelopmentRowsTest : public DevelopmentRowsTest {
protected:
    FoldedDevelopmentRowsTest() : DevelopmentRowsTest(TNameComparison::CaseInsensitive) {}
};

TEST_F(FoldedDevelopmentRowsTest, CaptionsDifferingInCaseAreOneProject) {
    TConsumerStorageBuilder& b = *fBuilders.Of(cskVisualStudioBuildArtifacts)[0];
    b.AddPathAmount("/scan/App/bin", 100, 1, 0, TPathOverlaps::Collapse);
    b.AddPathAmount("/scan/App/obj", 100, 1, 0, TPathOverlaps::Collapse);
    // The two owners differ in the second argument, while their captions differ in case alone.
    // Grouping goes by caption under the folded rule, so both outputs become one project of 100 +
    // 100 = 200, shown with the spelling of the first.
    fRegistry.RegisterOutputOwner("/scan/App/bin", "bin owner", "App.csproj - /scan/App", 0);
    fRegistry.RegisterOutputOwner("/scan/App/obj", "obj owner", "app.csproj - /scan/app", 0);
    ASSERT_TRUE(Merge(cskVisualStudioBuildArtifacts));
    EXPECT_EQ(Captions(fRows.at(0)), (std::vector<std::string>{"All projects", "App.csproj - /scan/App"}));
    EXPECT_EQ(fRows[0].Breakdowns[1].Amount, 200);
}

TEST_F(DevelopmentRowsTest, VisualStudioAndDelphiFailures) {
    // Found folders and a failure: a suffix, no failure row.
    fBuilders.Of(cskVisualStudioBuildArtifacts)[2]->AddPathAmount("/scan/App/bin", 10, 1, 0,
                                                                  TPathOverlaps::Collapse);
    auto options = DevelopmentResultOptionsOf(cskVisualStudioBuildArtifacts);
    options.DetailSuffix = VisualStudioDetailSuffix("17.0_x: Access is denied.", 0);
    ASSERT_TRUE(AddDevelopmentResult(fBuilders.Of(cskVisualStudioBuildArtifacts), options, fRegistry, {},
                                     "/scan", fRows));
    // The builders hold a folder, so the failure is already told in the suffix of the row above
    // and this call adds nothing.
    AddVisualStudioFailureRow(fBuilders.Of(cskVisualStudioBuildArtifacts), "17.0_x: Access is denied.", 0,
                              fRows);
    ASSERT_EQ(fRows.size(), 1u);
    EXPECT_TRUE(
        fRows[0].Detail.ends_with("; some Visual Studio recent-project metadata could not be read: 17.0_x: "
                                  "Access is denied."));

    // Nothing found: only the failure row.
    TConsumerStorageBuilderList otherOwner;
    TDevelopmentBuilders empty;
    CreateDevelopmentBuilders(otherOwner, empty);
    std::vector<TConsumerStorageInfo> failures;
    // The four calls alternate a failure with none: two locked profiles, then no message and no
    // locked profile, then an error text, then an empty one. The first and third make a row.
    AddVisualStudioFailureRow(empty.Of(cskVisualStudioBuildArtifacts), "", 2, failures);
    AddVisualStudioFailureRow(empty.Of(cskVisualStudioBuildArtifacts), "", 0, failures);
    AddDelphiFailureRow(empty.Of(cskDelphiBuildArtifacts), "boom", failures);
    AddDelphiFailureRow(empty.Of(cskDelphiBuildArtifacts), "", failures);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].Detail,
              "2 Visual Studio profiles are locked. Close Visual Studio, then refresh this row.");
    EXPECT_EQ(failures[0].RefreshKey, "visual-studio");
    EXPECT_TRUE(failures[0].Refreshable);
    EXPECT_TRUE(failures[0].Paths.empty());
    EXPECT_EQ(failures[1].Detail,
              "Delphi recent projects could not be read: boom. Refresh this row to try again.");
    EXPECT_EQ(failures[1].HelpText, GetConsumerStorageCategory(cskDelphiBuildArtifacts).HelpText);
    EXPECT_EQ(VisualStudioDetailSuffix("", 3), "3 Visual Studio profiles are locked; close Visual Studio "
                                               "and refresh this row for complete results");
    EXPECT_EQ(VisualStudioDetailSuffix("", 1), "1 Visual Studio profile is locked; close Visual Studio "
                                               "and refresh this row for complete results");
    EXPECT_EQ(DelphiDetailSuffix("x"), "some Delphi recent-project metadata could not be read: x");
}

TEST_F(DevelopmentRowsTest, CancelledMergeAppendsNothing) {
    fBuilders.Of(cskGitRepositories)[0]->AddPathAmount("/scan/r", 10, 1, 0, TPathOverlaps::Collapse);
    // The builder is not empty, so the missing row comes from the cancellation and not from a lack
    // of folders.
    EXPECT_FALSE(Merge(cskGitRepositories, [] { return true; }));
    EXPECT_TRUE(fRows.empty());
}

TEST(DevelopmentRowsOfARealTree, ActivityClassesFromFileDates) {
    test::TempFolder folder;
    const int64_t hour = 3600, day = 24 * hour;
    struct TRepo {
        const char* Name;
        int64_t Age;
        size_t Class;
    };
    // Each age lies well inside its class, away from the limits of 1, 7, 30 and 90 days, so the
    // time the test takes does not move a repository to another class.
    const TRepo repos[] = {{"fresh", 2 * hour, 1},
                           {"week", 3 * day, 2},
                           {"month", 20 * day, 3},
                           {"quarter", 60 * day, 4},
                           {"old", 400 * day, 5}};
    for (const TRepo& repo : repos) {
        const std::string path = folder / repo.Name;
        test::Git({"init", "-q", path});
        folder.WriteFile(std::string(repo.Name) + "/src/a.txt", "a");
        // Dates are set after the files are written, since git init and WriteFile leave them at
        // the present.
        test::SetTreeAge(path, repo.Age);
    }
    // One file written just now makes its whole repository recent.
    folder.WriteFile("old/src/deep/new.txt", "n");
    test::SetAge(folder / "old/src/deep/new.txt", 60);
    auto root = test::ScanFolder(folder.Path());
    TDevelopmentAnalysis development({.Scan = root.get(), .Target = test::LinuxTarget(*root)});
    TConsumerStorageBuilderList owner;
    // The builders have to exist before CollectFolders fills them, and the rows are made from what
    // it collected.
    development.CreateBuilders(owner);
    ASSERT_TRUE(development.CollectFolders({}, nullptr));
    std::vector<TConsumerStorageInfo> rows;
    ASSERT_TRUE(development.AppendDevelopmentRows(rows));
    ASSERT_EQ(rows.size(), 1u);
    const TConsumerStorageInfo& row = rows[0];
    EXPECT_EQ(row.Kind, cskGitRepositories);
    ASSERT_EQ(row.Breakdowns.size(), 6u);
    // The new file moves "old" from the class over 90 days into the first one, which is why the
    // last class below is empty.
    EXPECT_EQ(row.Breakdowns[1].Paths, (TPaths{folder / "fresh", folder / "old"}));
    EXPECT_EQ(row.Breakdowns[2].Paths, TPaths{folder / "week"});
    EXPECT_EQ(row.Breakdowns[3].Paths, TPaths{folder / "month"});
    EXPECT_EQ(row.Breakdowns[4].Paths, TPaths{folder / "quarter"});
    EXPECT_TRUE(row.Breakdowns[5].Paths.empty());
    // The activity is the newest write anywhere below.
    EXPECT_GE(row.Breakdowns[1].PathActivities[1], test::FileTimeSecondsAgo(61));
    EXPECT_EQ(row.Breakdowns[0].Paths.size(), 5u);
}

} // namespace
} // namespace bh
