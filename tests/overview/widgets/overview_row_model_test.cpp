// What a row shows and raises apart from drawing: link texts, the detail
// line, the entry of a location line and the caption's hint of paths.

#include "overview/widgets/overview_row_model.h"
#include "overview_widget_test_support.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Two checks complement each other: the table fixes exact texts, and the sweep over all values
// counts how many are non-empty. An action absent from the table is covered by the count alone.
TEST(OverviewRowModelTest, EveryActionHasItsLinkText) {
    const std::pair<TOverviewAction, const char*> cases[] = {
        {oaNone, ""},
        {oaOpenInWindowsExplorer, ""},
        {oaCopyFullPath, ""},
        {oaEmptyRecycleBin, "Empty..."},
        {oaDeleteRecycleBinUser, "Delete..."},
        {oaUninstallApp, "Uninstall..."},
        {oaResetStoreCache, "Reset..."},
        {oaRemoveCrashReports, "Remove..."},
        {oaFreeOneDriveSpace, "Free up..."},
        {oaRefreshDevelopmentArtifacts, "Refresh"},
        {oaManageAppleBackups, "Manage..."},
        {oaManageSavedScans, "Manage..."},
        {oaManageInstalledApp, "Manage..."},
        {oaReviewWindowsCleanup, "Review..."},
        {oaReviewPossibleDuplicates, "Review..."},
        {oaReviewPrintQueue, "Review..."},
        {oaCleanTempFiles, "Review..."},
        {oaCleanWindowsHandler, "Clean..."},
        {oaCleanDockerStorage, "Clean..."},
    };
    for (const auto& [action, caption] : cases)
        EXPECT_EQ(GetOverviewActionCaption(action), caption) << static_cast<int>(action);
    // Every value of the dispatcher has a defined text.
    int withLinks = 0;
    // Relies on the action values running from 0 up to kOverviewActionCount without gaps.
    for (int value = 0; value < kOverviewActionCount; ++value)
        withLinks += GetOverviewActionCaption(static_cast<TOverviewAction>(value)).empty() ? 0 : 1;
    // The three exceptions are oaNone, oaOpenInWindowsExplorer and oaCopyFullPath. A new action
    // without a text raises the total but not withLinks, so this fails until the number is
    // adjusted.
    EXPECT_EQ(withLinks, kOverviewActionCount - 3);
}

TEST(OverviewRowModelTest, TheDetailCountsLocationsExceptOnReviewRows) {
    // Two locations are the smallest number that produces the suffix; the last case shows that one
    // location adds nothing.
    TOverviewEntry entry{
        .Kind = oekCleanup, .Detail = "Caches", .Locations = {{.Caption = "a"}, {.Caption = "b"}}};
    EXPECT_EQ(BuildOverviewDetailLine(entry), "Caches - 2 locations");
    entry.Kind = oekReview;
    EXPECT_EQ(BuildOverviewDetailLine(entry), "Caches");
    // Replaces the whole entry, which also restores the cleanup kind, so the single location is
    // the only reason the suffix is missing here.
    entry = {.Kind = oekCleanup, .Detail = "Caches", .Locations = {{.Caption = "a"}}};
    EXPECT_EQ(BuildOverviewDetailLine(entry), "Caches");
}

TEST(OverviewRowModelTest, ALocationLineRaisesTheRowWithTheLinesFields) {
    TOverviewEntry row = test::SuiteRow();
    // The old first location is copied into the initializer list before the assignment replaces
    // the vector, so it ends up at index 1, behind the new line at index 0.
    row.Locations = {{"Data", "/home/u/.suite", 300, oaReviewFiles, "list", 4}, row.Locations[0]};
    const TOverviewEntry data = BuildLocationEntry(row, 0);
    // The row's caption is put in front of the line's own. Amount, action, action data and item
    // count come from the line, and its 300 also becomes the bar value.
    EXPECT_EQ(data.Caption, "Suite - Data");
    EXPECT_EQ(data.Path, "/home/u/.suite");
    EXPECT_EQ(data.Amount, 300);
    EXPECT_EQ(data.BarValue, 300);
    EXPECT_EQ(data.Action, oaReviewFiles);
    EXPECT_EQ(data.ActionData, "list");
    EXPECT_EQ(data.ItemCount, 4);
    // The built entry carries no locations of its own, while its kind is still taken from the row.
    EXPECT_TRUE(data.Locations.empty());
    EXPECT_EQ(data.Kind, oekInstalledApp);
    // A member application stands alone.
    EXPECT_EQ(BuildLocationEntry(row, 1).Caption, "Writer");
}

TEST(OverviewRowModelTest, TheCaptionHintListsDistinctPathsAndCountsTheRest) {
    // Builds a row with `count` distinct paths, /p/0 upwards, so that only the number of locations
    // decides the outcome.
    auto withPaths = [](int count) {
        TOverviewEntry entry{.Path = "/row"};
        for (int i = 0; i < count; ++i)
            entry.Locations.push_back({.Caption = "c", .Path = "/p/" + std::to_string(i)});
        return entry;
    };
    // Without locations the hint falls back to the path of the row itself.
    EXPECT_EQ(BuildLocationPathsHint(withPaths(0), TNameComparison::Exact), "/row");
    std::string ten;
    // Paths are joined by CR LF with none at the end, hence the separator in front of each path
    // but the first.
    for (int i = 0; i < 10; ++i)
        ten += (i ? "\r\n/p/" : "/p/") + std::to_string(i);
    EXPECT_EQ(BuildLocationPathsHint(withPaths(10), TNameComparison::Exact), ten);
    // Ten paths is the most that are listed. The eleventh turns into a count, with "path" in the
    // singular for 1 and the plural for 3.
    EXPECT_EQ(BuildLocationPathsHint(withPaths(11), TNameComparison::Exact), ten + "\r\n... and 1 more path");
    EXPECT_EQ(BuildLocationPathsHint(withPaths(13), TNameComparison::Exact),
              ten + "\r\n... and 3 more paths");

    // The same folder with a trailing "/" counts once, in other case only
    // where the tree ignores case; empty paths are skipped.
    TOverviewEntry same{.Path = "/row",
                        .Locations = {{.Path = "/Data/"},
                                      {.Path = "/Data"},
                                      {.Path = "/data"},
                                      {.Path = ""},
                                      {.Path = "/a/Makefile"},
                                      {.Path = "/a/makefile"}}};
    // Of the five non-empty paths two remain, each in the spelling met first: "/Data/" keeps its
    // slash and absorbs "/Data" and "/data", and "/a/Makefile" absorbs "/a/makefile".
    EXPECT_EQ(BuildLocationPathsHint(same, TNameComparison::CaseInsensitive), "/Data/\r\n/a/Makefile");
    // With exact comparison only "/Data" is dropped, as it differs from "/Data/" just by the
    // slash, so four paths remain.
    EXPECT_EQ(BuildLocationPathsHint(same, TNameComparison::Exact),
              "/Data/\r\n/data\r\n/a/Makefile\r\n/a/makefile");
    // A location without a path contributes nothing, so the fallback to the row's path applies
    // even though the list of locations is not empty.
    TOverviewEntry none{.Path = "/row", .Locations = {{.Caption = "no path"}}};
    EXPECT_EQ(BuildLocationPathsHint(none, TNameComparison::Exact), "/row");
}

} // namespace
} // namespace bh
