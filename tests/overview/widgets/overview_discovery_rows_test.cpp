// The rows of the possible duplicates, the database storage and the stale
// print jobs, as the pane shows them.

#include "overview/widgets/overview_discovery_rows.h"
#include "storage/consumer_review_list.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr int64_t MB = 1024 * 1024;

TEST(OverviewDiscoveryRowsTest, PossibleDuplicateRowsNameTheGroupAndItsFiles) {
    // FileCount is 3 although two files are listed, which shows what each part of the row is taken
    // from: the detail text and ItemCount use the group's count, the locations use the list.
    TAutomaticDuplicateResult result;
    result.Groups.push_back(
        {.FileName = "movie.mkv",
         .FileSize = 700 * MB,
         .FileCount = 3,
         .LogicalTotalSize = 2100 * MB,
         .PhysicalAllocatedSize = 2100 * MB,
         .PotentialReclaimableSize = 1400 * MB,
         .Files = {{.FileName = "movie.mkv", .ParentFolder = "/home/a/Videos", .Size = 700 * MB},
                   {.FileName = "movie.mkv", .ParentFolder = "/home/a/Old", .Size = 700 * MB}}});
    // A group with no files still gets a row, so the indexes in ActionData stay in step with the
    // result's groups.
    result.Groups.push_back({.FileName = "empty group"});
    const std::vector<TOverviewEntry> rows = BuildPossibleDuplicateRows(result, 12);
    ASSERT_EQ(rows.size(), 2u);
    const TOverviewEntry& row = rows[0];
    EXPECT_EQ(row.Kind, oekPossibleDuplicate);
    EXPECT_EQ(row.Path, "/home/a/Videos/movie.mkv");
    EXPECT_EQ(row.Caption, "movie.mkv (700.0 MB)");
    // 2100 MB / 1024 is 2.05, shown as 2.1 GB; 1400 MB / 1024 is 1.37, shown as 1.4 GB.
    EXPECT_EQ(row.Detail, "3 separate files - 2.1 GB total file size - up to 1.4 GB potentially reclaimable");
    // The bar measures what could be reclaimed, two of the three copies, and not the 2100 MB they
    // take together.
    EXPECT_EQ(row.BarValue, 1400 * MB);
    EXPECT_EQ(row.Action, oaReviewPossibleDuplicates);
    // The number passed to the builder, then the group's index in the result.
    EXPECT_EQ(row.ActionData, "12:0");
    EXPECT_EQ(row.ItemCount, 3);
    EXPECT_TRUE(row.HelpText.ends_with(
        "Together these candidates use 2.1 GB of physical allocation in the scan; the reclaimable estimate "
        "keeps one physical file."))
        << row.HelpText;
    ASSERT_EQ(row.Locations.size(), 2u);
    EXPECT_EQ(row.Locations[1].Caption, "/home/a/Old");
    EXPECT_EQ(row.Locations[1].Path, "/home/a/Old/movie.mkv");
    EXPECT_EQ(row.Locations[1].ItemCount, 1);
    // A group without files has no path.
    EXPECT_EQ(rows[1].Path, "");
    EXPECT_EQ(rows[1].ActionData, "12:1");
}

TEST(OverviewDiscoveryRowsTest, NineDatabaseFilesShowSevenAndAReviewOfTheOtherTwo) {
    TDatabaseStorageInfo nine{.InstanceName = "MSSQLSERVER", .Amount = 900 * MB};
    for (int i = 1; i <= 9; ++i)
        nine.Files.push_back({"/var/opt/mssql/data/db" + std::to_string(i) + ".mdf", 100 * MB, 100 * MB});
    const TDatabaseStorageInfo shared{.InstanceName = "shared registered storage",
                                      .Files = {{"/srv/sql/one.ldf", MB, MB}},
                                      .Amount = MB,
                                      .Shared = true};
    const TDatabaseStorageInfo empty{.InstanceName = "EMPTY"};
    // The storage without files sits in the middle on purpose: it gets no row, so the shared one
    // moves up to index 1.
    const std::vector<TOverviewEntry> rows = BuildDatabaseStorageRows({nine, empty, shared});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Caption, "SQL Server database files (MSSQLSERVER storage)");
    EXPECT_EQ(rows[0].Detail, "9 data and log files under registered SQL Server storage locations");
    EXPECT_EQ(rows[0].Path, "/var/opt/mssql/data/db1.mdf");
    EXPECT_EQ(rows[0].Action, oaNone);
    // All nine files stay in the row; the preview count of 7 limits only how many are shown at
    // first.
    EXPECT_EQ(rows[0].Locations.size(), 9u);
    EXPECT_EQ(rows[0].Locations[0].Caption, "db1.mdf");
    EXPECT_EQ(rows[0].LocationPreviewCount, 7);
    EXPECT_EQ(rows[0].LocationPreviewAction, oaReviewFilesBySize);
    // The review list holds just the files past the preview, the eighth and the ninth. The test
    // builds the same data with BuildConsumerReviewList instead of spelling out its format.
    EXPECT_EQ(rows[0].LocationPreviewActionData,
              BuildConsumerReviewList({"/var/opt/mssql/data/db8.mdf", "/var/opt/mssql/data/db9.mdf"}, {}));
    EXPECT_EQ(rows[1].Caption, "SQL Server database files (shared storage)");
    EXPECT_EQ(rows[1].Detail, "1 data or log file under a registered SQL Server storage location");
    // One file fits into the preview, so there is nothing further to review.
    EXPECT_EQ(rows[1].LocationPreviewAction, oaNone);
    EXPECT_NE(rows[0].HelpText, rows[1].HelpText);
}

TEST(OverviewDiscoveryRowsTest, PrintJobRowsCountTheJobsAndTheOldestAge) {
    // A time counted in days, so subtracting 1.5 goes back a day and a half.
    const TDateTime now = 45000.5;
    // The jobs are blank entries, because the row depends on how many there are and not on what
    // they hold.
    const auto discovery = [](size_t jobs, int64_t amount, TDateTime oldest) {
        TPrintQueueDiscoveryResult result{
            .SpoolDirectory = "/var/spool/cups", .Amount = amount, .OldestSubmittedUtc = oldest};
        result.Jobs.resize(jobs);
        return result;
    };
    struct Case {
        TPrintQueueDiscoveryResult Discovery;
        const char* Detail; // nullptr: no row
    };
    // The age is cut to whole days: 1.5 gives 1 day and 3.9 gives 3 days, while 0.2 gives 0 and is
    // left out. An oldest time of 0 means no age either. The last three cases lack an amount, the
    // jobs or the spool folder, and each gap alone is enough to suppress the row.
    const Case cases[] = {
        {discovery(1, 5 * MB, now - 1.5),
         "1 older job is still held by a local print queue; oldest submitted 1 day ago"},
        {discovery(2, 5 * MB, now - 0.2), "2 older jobs are still held by local print queues"},
        {discovery(1200, 5 * MB, now - 3.9),
         "1,200 older jobs are still held by local print queues; oldest submitted 3 days ago"},
        {discovery(2, 5 * MB, 0), "2 older jobs are still held by local print queues"},
        // A clock that went back gives no age.
        {discovery(2, 5 * MB, now + 2), "2 older jobs are still held by local print queues"},
        {discovery(2, 0, now - 2), nullptr},
        {discovery(0, 5 * MB, now - 2), nullptr},
        {TPrintQueueDiscoveryResult{.Jobs = {{}}, .Amount = 5 * MB}, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<TOverviewEntry> rows = BuildPrintQueueRows(c.Discovery, now);
        if (!c.Detail) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Detail, c.Detail);
        EXPECT_EQ(rows[0].Caption, "Stale print jobs");
        EXPECT_EQ(rows[0].Path, "/var/spool/cups");
        EXPECT_EQ(rows[0].Action, oaReviewPrintQueue);
        // The count stays a plain number here; the thousands separator of "1,200" belongs to the
        // detail text.
        EXPECT_EQ(rows[0].ItemCount, static_cast<int64_t>(c.Discovery.Jobs.size()));
        EXPECT_EQ(rows[0].BarValue, 5 * MB);
    }
}

} // namespace
} // namespace bh
