/*
 * Fixes the properties of the overview's data types that other code relies on: enum sizes and
 * numbers, cheap moves, empty defaults, field order and independent copies. Sizes, moves and field
 * order are checked by the compiler, the last through designated initialisers, so a violation
 * stops the build before any test runs. Numbers, defaults and copies are checked at run time. A
 * row carries its lines, review files and age buckets within itself, which is why moving and
 * copying it matter.
 */
#include "overview/overview_result.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

namespace bh {
namespace {

// Rows travel by value through queues and sorts, and the numbers are stored
// in reports and switched on by the dispatcher.
static_assert(sizeof(TOverviewAction) == 1 && sizeof(TOverviewEntryKind) == 1 &&
              sizeof(TOverviewChangeKind) == 1 && sizeof(TOverviewProgressStage) == 1);
// A growing std::vector moves its elements only if their move cannot throw; otherwise it copies
// them if it can. For a row that would mean copying all its texts and nested lists on each
// reallocation. Sorting also assigns rows, hence the second check; the result is only required to
// be move-constructible.
static_assert(std::is_nothrow_move_constructible_v<TOverviewEntry> &&
              std::is_nothrow_move_assignable_v<TOverviewEntry> &&
              std::is_nothrow_move_constructible_v<TScanOverviewResult>);

// The numbers are written out here and not derived from the enum, so an action inserted in the
// middle shifts those after it and fails. A new action belongs at the end.
TEST(OverviewModelTest, ActionsKeepTheirNumbers) {
    const std::pair<TOverviewAction, int> cases[] = {
        {oaNone, 0},
        {oaEmptyRecycleBin, 1},
        {oaDeleteRecycleBinUser, 2},
        {oaCleanTempFiles, 3},
        {oaUninstallApp, 4},
        {oaCleanCache, 5},
        {oaCleanDeliveryOptimization, 6},
        {oaResetStoreCache, 7},
        {oaReviewWindowsCleanup, 8},
        {oaRemoveCrashReports, 9},
        {oaCleanInternetCache, 10},
        {oaCleanNpmCache, 11},
        {oaReviewFiles, 12},
        {oaReviewFilesOldest, 13},
        {oaReviewFilesBySize, 14},
        {oaReviewDownloads, 15},
        {oaManageAppleBackups, 16},
        {oaFreeOneDriveSpace, 17},
        {oaManageOutlook, 18},
        {oaManageDellRecovery, 19},
        {oaManageInstalledApp, 20},
        {oaCleanDebuggerSymbols, 21},
        {oaCleanComponentStore, 22},
        {oaManageRestorePoints, 23},
        {oaCleanGpuShaderCache, 24},
        {oaCleanTeamsCache, 25},
        {oaCleanSlackCache, 26},
        {oaCleanDiscordCache, 27},
        {oaCleanSpotifyCache, 28},
        {oaCleanZoomCache, 29},
        {oaCleanVsCodeCache, 30},
        {oaCleanClaudeCache, 31},
        {oaCleanNuGetCache, 32},
        {oaCleanPipCache, 33},
        {oaCleanWindowsHandler, 34},
        {oaReviewAdditionalWindowsCleanup, 35},
        {oaRefreshDevelopmentArtifacts, 36},
        {oaManageSavedScans, 37},
        {oaReviewPrintQueue, 38},
        {oaCleanKiroCache, 39},
        {oaReviewIisLogs, 40},
        {oaCleanCursorCache, 41},
        {oaCleanPostmanCache, 42},
        {oaCleanAntigravityCache, 43},
        {oaCleanQoderCache, 44},
        {oaCleanGoBuildCache, 45},
        {oaCleanGoModuleCache, 46},
        {oaCleanCondaCache, 47},
        {oaCleanScoopCache, 48},
        {oaCleanChocolateyCache, 49},
        {oaCleanDockerStorage, 50},
        {oaReviewWslStorage, 51},
        {oaReviewPossibleDuplicates, 52},
        {oaOpenInWindowsExplorer, 53},
        {oaCopyFullPath, 54},
    };
    // The table runs from 0 to 54, which makes 55 actions. Raising the count without adding a line
    // here fails, and the assertion ends the test before the single numbers are compared.
    ASSERT_EQ(std::size(cases), size_t(kOverviewActionCount));
    for (const auto& [action, number] : cases)
        EXPECT_EQ(int(action), number);
}

TEST(OverviewModelTest, KindsChangeKindsAndStagesKeepTheirNumbers) {
    // Plain int pairs let three enums share one table, as their values convert implicitly. Each
    // enum starts again at 0, so the same number stands here once per enum.
    const std::pair<int, int> cases[] = {
        {oekFolder, 0},
        {oekFile, 1},
        {oekChange, 2},
        {oekCleanup, 3},
        {oekReview, 4},
        {oekSystem, 5},
        {oekInstalledApp, 6},
        {oekPossibleDuplicate, 7},
        {ockNone, 0},
        {ockNewFolder, 1},
        {ockNewFile, 2},
        {ockFolderGrew, 3},
        {ockFolderShrank, 4},
        {ockFileGrew, 5},
        {ockFileShrank, 6},
        {ockMissingFolder, 7},
        {ockMissingAggregate, 8},
        {opsCleanup, 0},
        {opsInstalledApps, 1},
        {opsReviewItems, 2},
        {opsFolderAndFileAnalysis, 3},
    };
    for (const auto& [value, number] : cases)
        EXPECT_EQ(value, number);
}

// Every producer starts from an all-empty row; a context-menu command is
// such a row with only Path and Action set.
TEST(OverviewModelTest, ARowBuiltFromZeroIsEmptyButForWhatItsRuleSets) {
    // Fields not named in a designated initialiser take their default member initialiser or are
    // value-initialised, so this checks the defaults of the type itself.
    const TOverviewEntry entry{.Path = "/data/Projects", .Action = oaCopyFullPath};
    // The folder kind has the number 0, so a row whose kind was not set reads as a folder. Code
    // that builds another kind of row has to set it.
    EXPECT_EQ(entry.Kind, oekFolder);
    EXPECT_EQ(entry.ChangeKind, ockNone);
    EXPECT_EQ(entry.Amount, 0);
    EXPECT_EQ(entry.BarValue, 0);
    EXPECT_EQ(entry.SecondaryAction, oaNone);
    EXPECT_EQ(entry.LocationPreviewCount, 0);
    EXPECT_EQ(entry.LocationPreviewAction, oaNone);
    EXPECT_EQ(entry.IconIndex, 0);
    EXPECT_EQ(entry.ItemCount, 0);
    EXPECT_TRUE(entry.Caption.empty() && entry.Detail.empty() && entry.ActionData.empty() &&
                entry.SecondaryActionData.empty() && entry.HelpTitle.empty() && entry.HelpText.empty() &&
                entry.IconPackageFullName.empty() && entry.IconPackageFamilyName.empty() &&
                entry.IconPath.empty() && entry.LocationPreviewActionData.empty());
    EXPECT_TRUE(entry.Locations.empty() && entry.DownloadReviewFiles.empty() &&
                entry.DownloadReviewBuckets.empty());

    // A line on its own follows the same rule: with only a caption it has no path, no amount and
    // no button.
    const TOverviewEntryLocation line{.Caption = "Older than 90 days"};
    EXPECT_TRUE(line.Path.empty() && line.ActionData.empty());
    EXPECT_EQ(line.Amount, 0);
    EXPECT_EQ(line.Action, oaNone);
    EXPECT_EQ(line.ItemCount, 0);
}

// Sets nothing but the path, the one field by which the copy test tells the files apart.
TDownloadReviewFile ReviewFile(const std::string& path) {
    TDownloadReviewFile file;
    file.Path = path;
    return file;
}

// Designated initialisers in declaration order: this stops compiling when a
// field moves.
TEST(OverviewModelTest, ACopiedRowOwnsItsLinesAndReviewFiles) {
    // The row is const, so only a change through the copy could alter it. Its values agree with
    // each other: two review files, item counts of 2 and the indexes 0 and 1. The amounts, 3 <<
    // 20, are 3 MiB or 3,145,728 bytes.
    const TOverviewEntry original{
        .Kind = oekReview,
        .ChangeKind = ockNone,
        .Path = "/home/ann/Downloads",
        .Caption = "Downloads",
        .Detail = "2 files",
        .Amount = 3 << 20,
        .BarValue = 3 << 20,
        .Action = oaNone,
        .ActionData = "",
        .SecondaryAction = oaRefreshDevelopmentArtifacts,
        .SecondaryActionData = "key",
        .HelpTitle = "Downloads",
        .HelpText = "Files you downloaded.",
        .ItemCount = 2,
        .IconPackageFullName = "",
        .IconPackageFamilyName = "",
        .IconPath = "",
        .IconIndex = 0,
        .LocationPreviewCount = 7,
        .LocationPreviewAction = oaReviewFilesBySize,
        .LocationPreviewActionData = "list",
        .Locations = {{.Caption = "All files",
                       .Path = "/home/ann/Downloads",
                       .Amount = 3 << 20,
                       .Action = oaReviewDownloads,
                       .ActionData = "0",
                       .ItemCount = 2}},
        .DownloadReviewFiles = {ReviewFile("/home/ann/Downloads/a.iso"),
                                ReviewFile("/home/ann/Downloads/b.iso")},
        .DownloadReviewBuckets =
            {{.MinimumAgeDays = 0, .Amount = 3 << 20, .ItemCount = 2, .FileIndexes = {0, 1}}},
    };
    // Each of the three nested lists is then changed in a different way: a text replaced, a path
    // cleared, an index removed from a list within a list. If copy and original shared storage at
    // one of these places, the original would show it.
    TOverviewEntry copy = original;
    copy.Locations[0].ActionData = "90";
    copy.DownloadReviewFiles[1].Path.clear();
    copy.DownloadReviewBuckets[0].FileIndexes.pop_back();

    EXPECT_EQ(original.Locations[0].ActionData, "0");
    EXPECT_EQ(original.DownloadReviewFiles[1].Path, "/home/ann/Downloads/b.iso");
    EXPECT_EQ(original.DownloadReviewBuckets[0].FileIndexes.size(), 2u);
    // A field that nothing changed, to show that the copy received the original's values in the
    // first place.
    EXPECT_EQ(copy.LocationPreviewActionData, "list");
}

TEST(OverviewModelTest, AResultStartsEmptyAndKeepsItsFieldOrder) {
    // This compiles only while the named fields exist in this order. A field added between two of
    // them does not stop it, since an initialiser may skip fields; moving, renaming or removing
    // one does.
    const TScanOverviewResult result{
        .ComparisonOnly = false,
        .DiscoveryOnly = true,
        .SuppressComparisonPresentation = false,
        .ComparisonExcludedPaths = {},
        .NonWindowsCleanup = {},
        .NonWindowsCleanupExcludedPaths = {},
        .CleanupRecyclePath = "",
        .CleanupTempPath = "",
        .ChangeCaption = "",
        .Cleanup = {},
        .ReviewItems = {},
        .ReviewItemsLoading = false,
        .Changed = {},
        .ChangedMissing = {},
        .Concentrations = {},
        .LargeFiles = {},
        .InstalledApps = {},
        .SystemFiles = {},
        .InstalledAppsLoading = false,
        .InstalledAppsError = "",
        .InstalledAppsMeasurementDetail = "",
        .ComparisonMeasurementDetail = "",
        .ConsumerAnalysisElapsed = 0,
        .ChangedFolderTraversalElapsed = 0,
        .FileTraversalElapsed = 0,
        .QueuedAt = 12,
        .TotalElapsed = 5,
    };
    EXPECT_TRUE(result.DiscoveryOnly);
    // A const object of an aggregate without an initialiser compiles only if its plain numbers and
    // flags have default initialisers. Dropping one of those breaks the build here and does not
    // leave a random value.
    const TScanOverviewResult empty;
    EXPECT_FALSE(empty.ComparisonOnly || empty.DiscoveryOnly || empty.SuppressComparisonPresentation ||
                 empty.ReviewItemsLoading || empty.InstalledAppsLoading);
    // The times are added up so that one expectation covers all five: a single default other than
    // zero makes the sum differ.
    EXPECT_EQ(empty.QueuedAt + empty.TotalElapsed + empty.ConsumerAnalysisElapsed +
                  empty.ChangedFolderTraversalElapsed + empty.FileTraversalElapsed,
              0u);
}

} // namespace
} // namespace bh
