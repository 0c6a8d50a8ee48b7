/*
 * Checks the path from a review list to the files and folders it shows, and the amounts that rows
 * and lines of the overview state for such lists. Lists are built from paths, exclusions and
 * activities, then resolved against a scan: one read from a temporary folder for the selection
 * rules, one built in memory with fixed sizes for the amounts. The amount test feeds consumer
 * entries through the row builder and resolves the action data of the resulting rows, so text,
 * amount and list are held against each other.
 */
#include "cleanup/file_review_selection.h"
#include "overview/overview_consumer_rows.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "scan/scan_target.h"
#include "storage/consumer_review_list.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FileReviewBuckets, AgesCaptionsAndBuckets) {
    struct Case {
        int32_t Days;
        const char* Suffix;
    };
    // An age has to match exactly: 60 days lies between the one-month and three-month captions and
    // gets no suffix, just as 0 does.
    for (const Case& c :
         {Case{0, ""}, Case{30, " older than one month"}, Case{90, " older than three months"},
          Case{180, " older than six months"}, Case{365, " older than one year"},
          Case{730, " older than two years"}, Case{60, ""}})
        EXPECT_EQ(ReviewAgeSuffix(c.Days), c.Suffix) << c.Days;
    // The second argument is the fallback. The whole text must be a number, so "30 days" yields
    // the fallback 90 and not 30.
    EXPECT_EQ(ParseMinimumAgeDays("180", 0), 180);
    EXPECT_EQ(ParseMinimumAgeDays("", 90), 90);
    EXPECT_EQ(ParseMinimumAgeDays("30 days", 90), 90);
    EXPECT_EQ(ParseMinimumAgeDays("x", 0), 0);
    const std::vector<TDownloadReviewBucket> buckets{
        {.MinimumAgeDays = 0}, {.MinimumAgeDays = 90, .Amount = 1}, {.MinimumAgeDays = 90, .Amount = 2}};
    // Of two buckets with the same age the first is found, hence Amount 1. An age without a bucket
    // gives null and not a neighbouring bucket.
    ASSERT_NE(FindReviewBucket(buckets, 90), nullptr);
    EXPECT_EQ(FindReviewBucket(buckets, 90)->Amount, 1);
    EXPECT_EQ(FindReviewBucket(buckets, 30), nullptr);
}

class FileReviewItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fFolder.WriteFile("tree/p/a.log", "a");
        fFolder.WriteFile("tree/p/b.log", "b");
        fFolder.WriteFile("tree/p/sub/c.log", "c");
        fFolder.WriteFile("tree/p/keep/k.log", "k");
        fFolder.WriteFile("tree/p/keep/inner/x.log", "x");
        fFolder.WriteFile("tree/p/keep/whole/y.log", "y");
        // The scan reads the tree from disk, so the files must be written before this point.
        fScan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fFolder / "tree"));
        fScan->CheckInitialize();
    }
    // Resolves a review list against the scan and returns each item as its path below the root,
    // "@" and its activity, such as "/p/a.log@7". The names are sorted, so the tests do not depend
    // on the order in which items are collected.
    std::vector<std::string> Collect(const std::vector<std::string>& paths,
                                     const std::vector<std::string>& excluded = {},
                                     const std::vector<int64_t>& activities = {}) {
        std::vector<std::string> names;
        for (const TFileReviewItem& item : CollectFileReviewItems(
                 fScan.get(), BuildConsumerReviewListWithActivity(paths, excluded, activities))) {
            std::string path = item.Item->GetFullPath().substr(fRoot.size());
            names.push_back(path + "@" + std::to_string(item.Activity));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order matters: fRoot is initialised from fFolder, and the scan is destroyed before the
    // folder it was read from.
    test::TempFolder fFolder;
    std::string fRoot = fFolder / "tree";
    std::unique_ptr<TIndexedRootFolder> fScan;
};

TEST_F(FileReviewItemsTest, ListedChildrenOfScannedFoldersOnceEachWithTheirActivity) {
    // Activities belong to paths by position, so a.log gets 7 and sub gets 8. The trailing slash
    // does not hinder the match, paths that the scan does not hold are dropped, and the repeated
    // a.log neither appears twice nor loses its 7.
    EXPECT_EQ(Collect({fRoot + "/p/a.log", fRoot + "/p/sub/", fRoot + "/p/gone.log", fRoot + "/missing/z",
                       fRoot + "/p/a.log"},
                      {}, {7, 8}),
              (std::vector<std::string>{"/p/a.log@7", "/p/sub@8"}));
    // The scan's root can be listed itself; its path below the root is empty, and without an
    // activity it shows 0.
    EXPECT_EQ(Collect({fRoot}), (std::vector<std::string>{"@0"}));
    EXPECT_TRUE(Collect({fRoot + "/nothing"}).empty());
}

TEST_F(FileReviewItemsTest, AnExclusionSplitsItsAncestorsIntoTheirOwnFiles) {
    // Both p and keep lie above the excluded folder, so each gives way to its children. Folders
    // without an exclusion inside, sub and whole, stay single items, and all the pieces inherit
    // the activity 5 of p.
    EXPECT_EQ(Collect({fRoot + "/p"}, {fRoot + "/p/keep/inner"}, {5}),
              (std::vector<std::string>{"/p/a.log@5", "/p/b.log@5", "/p/keep/k.log@5", "/p/keep/whole@5",
                                        "/p/sub@5"}));
}

// The amount a review row or line shows is the sum of what its review list
// shows; a Git repository row counts only what no other row claims inside
// its repositories and says what the list of them holds in all.
TEST(FileReviewAmounts, ARowsAmountIsWhatItsReviewListShowsOrItSaysWhatTheListHolds) {
    // Sizes are chosen so that sums can be told apart: repo holds 4096 + 40960 + 4096 = 49152
    // bytes and other 8192. In codex, 4096 bytes are counted and the 8192 of keep are excluded.
    auto scan = test::MakeRoot("/h");
    TIndexedFolder* repo = test::AddFolder(scan.get(), "repo");
    test::AddFile(repo, "main.rs", 4096, 4096);
    test::AddFile(test::AddFolder(repo, "target"), "app", 40960, 40960);
    test::AddFile(test::AddFolder(repo, "nested"), "n.rs", 4096, 4096);
    test::AddFile(test::AddFolder(scan.get(), "other"), "lib.rs", 8192, 8192);
    TIndexedFolder* codex = test::AddFolder(test::AddFolder(scan.get(), "tmp"), "codex");
    test::AddFile(codex, "f", 4096, 4096);
    test::AddFile(test::AddFolder(codex, "keep"), "k", 8192, 8192);
    test::AddFile(test::AddFolder(scan.get(), "cache"), "x", 12288, 12288);
    TOverviewCalculationState state(scan.get(), {.SwapFiles = std::vector<std::string>{}});

    // As the analysis gives them: each row only what no other row claims.
    auto line = [](std::vector<std::string> paths, std::vector<std::string> excluded, int64_t amount) {
        return TConsumerStorageBreakdown{.Caption = "Older than one year",
                                         .Paths = paths,
                                         .ExcludedPaths = excluded,
                                         .Amount = amount,
                                         .Grouping = true};
    };
    // The nested repository is in its own line and inside the other's folder.
    TConsumerStorageInfo git{
        .Kind = cskGitRepositories,
        .Caption = "Git repositories",
        .Detail = "Grouped by activity",
        .Paths = {"/h/other", "/h/repo", "/h/repo/nested"},
        .ExcludedPaths = {"/h/repo/nested", "/h/repo/target"},
        .Amount = 16384,
        .Breakdowns = {line({"/h/other", "/h/repo"}, {"/h/repo/nested", "/h/repo/target"}, 12288),
                       line({"/h/repo/nested"}, {}, 4096)}};
    TConsumerStorageInfo cargo{.Kind = cskCargoBuildArtifacts,
                               .Caption = "Cargo build artifacts",
                               .Paths = {"/h/repo/target"},
                               .Amount = 40960,
                               .Breakdowns = {line({"/h/repo/target"}, {}, 40960)}};
    TConsumerStorageInfo codexTemp{.Kind = cskCodexTempArtifacts,
                                   .Caption = "Codex temporary artifacts",
                                   .Paths = {"/h/tmp/codex"},
                                   .ExcludedPaths = {"/h/tmp/codex/keep"},
                                   .Amount = 4096,
                                   .Breakdowns = {line({"/h/tmp/codex"}, {"/h/tmp/codex/keep"}, 4096)}};
    TConsumerStorageInfo dropbox{
        .Kind = cskDropboxCache, .Caption = "Dropbox cache", .Paths = {"/h/cache"}, .Amount = 12288};
    std::vector<TOverviewEntry> rows;
    AddConsumerStorageRows(state, {git, cargo, codexTemp, dropbox}, {.ReviewList = rows});
    ASSERT_EQ(rows.size(), 4u);

    // Adds up the allocated sizes of what the list resolves to. A folder counts with its whole
    // content, so an exclusion lowers the sum only if the folder was split around it.
    auto listed = [&](const std::string& actionData) {
        int64_t sum = 0;
        for (const TFileReviewItem& item : CollectFileReviewItems(scan.get(), actionData))
            sum += item.Item->IsFolder() ? item.Item->AsFolder()->GetTotalAllocatedFolderSize()
                                         : item.Item->GetAllocatedSize();
        return sum;
    };
    for (const TOverviewEntry& row : rows) {
        SCOPED_TRACE(row.Caption);
        // This row's list holds more than the row counts, so the equalities below do not apply to
        // it; it is checked on its own after the loop.
        if (row.Caption == "Git repositories")
            continue;
        if (row.Action == oaReviewFiles) {
            EXPECT_EQ(row.Amount, listed(row.ActionData));
        }
        // Without lines the sum below would be 0 and could not match the row's amount.
        if (row.Locations.empty())
            continue;
        int64_t lines = 0;
        for (const TOverviewEntryLocation& location : row.Locations) {
            EXPECT_EQ(location.Amount, listed(location.ActionData));
            EXPECT_EQ(location.Note, "");
            lines += location.Amount;
        }
        EXPECT_EQ(row.Amount, lines);
    }

    // The repositories' row: the analysis's amounts; the list holds the
    // repositories whole, the nested one once.
    const TOverviewEntry& repos = rows[0];
    ASSERT_EQ(repos.Locations.size(), 2u);
    EXPECT_EQ(repos.Amount, 16384);
    // The line excludes target and nested, yet its list holds both: 49152 for repo and 8192 for
    // other make 57344 bytes, or 56.0 KB.
    EXPECT_EQ(listed(repos.Locations[0].ActionData), 57344);
    // The row's total is also 56.0 KB, because nested already lies inside repo; adding the second
    // line's 4096 bytes would count it twice. The 16.0 KB are the lines' 12288 + 4096.
    EXPECT_EQ(repos.Detail, "56.0 KB in all, 16.0 KB of it not counted in other rows; Grouped by activity");
    EXPECT_EQ(repos.Locations[0].Amount, 12288);
    EXPECT_EQ(repos.Locations[0].Note, "56.0 KB in all, 12.0 KB of it not counted in other rows");
    // Where the list holds what the line counts, the line says nothing more.
    EXPECT_EQ(repos.Locations[1].Amount, listed(repos.Locations[1].ActionData));
    EXPECT_EQ(repos.Locations[1].Note, "");
}

} // namespace
} // namespace bh
