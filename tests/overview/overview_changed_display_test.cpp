// The WHAT CHANGED list as shown and reported: the first change rows and
// the one row summing the vanished folders not listed singly.

#include "overview/overview_changed_display.h"

#include <gtest/gtest.h>
#include <limits>

namespace bh {
namespace {

// A missing folder gets a negative amount and a positive bar: size 10 gives Amount -10 and
// BarValue 10. The other kinds keep the size in both.
TOverviewEntry Changed(int i, TOverviewChangeKind kind, int64_t size) {
    return {.Kind = oekChange,
            .ChangeKind = kind,
            .Path = "/data/folder " + std::to_string(i),
            .Caption = "folder " + std::to_string(i),
            .Amount = kind == ockMissingFolder ? -size : size,
            .BarValue = size};
}

// 20 change rows; rows 1, 3 and 5 (among the first 7) and 9 and 16 are
// missing folders; 10 missing folders recorded: those five and 5 not listed.
struct ChangedLists {
    // The change rows as the display receives them, largest first: sizes fall from 1000 to 981.
    std::vector<TOverviewEntry> changed;
    std::vector<TOverviewEntry> missing;
    ChangedLists() {
        for (int i = 0; i < 20; ++i) {
            const bool gone = i == 1 || i == 3 || i == 5 || i == 9 || i == 16;
            changed.push_back(Changed(i, gone ? ockMissingFolder : ockFolderGrew, 1000 - i));
        }
        // Every folder counts 10 here, so a total of 70 means seven folders. The same folders have
        // other sizes among the change rows (folder 1 has 999), so the total shows which list was
        // summed.
        for (int i : {1, 3, 5, 9, 16, 100, 101, 102, 103, 104})
            missing.push_back(Changed(i, ockMissingFolder, 10));
    }
};

TEST(OverviewChangedDisplayTest, TheSummaryCoversOnlyMissingFoldersNotShown) {
    const ChangedLists lists;
    // Of the ten missing folders, those among the shown rows are left out of the sum. Seven rows
    // show 1, 3 and 5, leaving 7; fourteen add folder 9, leaving 6; twenty add 16, leaving 5. A
    // negative count works as zero and leaves all 10, and 500 is cut to the 20 rows there are.
    const struct {
        int32_t count;
        size_t rows;
        int64_t summed;
    } cases[] = {{7, 7, 7}, {14, 14, 6}, {20, 20, 5}, {-3, 0, 10}, {500, 20, 5}};
    for (const auto& c : cases) {
        const auto shown =
            BuildChangedDisplayEntries(lists.changed, lists.missing, c.count, TNameComparison::Exact);
        // One more than the change rows, for the summary. It must hold before the indexing and
        // back() below.
        ASSERT_EQ(shown.size(), c.rows + 1) << c.count;
        // Looks at the last change row to prove the order is kept. With no change rows, index 0 is
        // the summary itself.
        EXPECT_EQ(shown[c.rows > 0 ? c.rows - 1 : 0].Caption,
                  c.rows > 0 ? "folder " + std::to_string(c.rows - 1)
                             : std::string("Other previously large folders no longer present"));
        const TOverviewEntry& summary = shown.back();
        EXPECT_EQ(summary.Kind, oekChange);
        EXPECT_EQ(summary.ChangeKind, ockMissingAggregate);
        EXPECT_EQ(summary.Caption, "Other previously large folders no longer present");
        EXPECT_EQ(summary.Detail,
                  std::to_string(c.summed) + " additional tracked folders from the selected scan");
        EXPECT_EQ(summary.Amount, -10 * c.summed);
        EXPECT_EQ(summary.BarValue, 10 * c.summed);
        EXPECT_EQ(summary.HelpTitle, "Other tracked folders no longer present");
        EXPECT_EQ(summary.HelpText,
                  "This total covers other missing folders from the 1,000 largest folders saved in "
                  "the selected scan. Smaller historical paths were not stored.");
        // The row stands for many folders, so it has neither a path nor an action.
        EXPECT_TRUE(summary.Path.empty());
        EXPECT_EQ(summary.Action, oaNone);
    }
}

TEST(OverviewChangedDisplayTest, OneFolderReadsSingularAndNoneAddsNoRow) {
    std::vector<TOverviewEntry> changed = {Changed(0, ockFolderGrew, 50)};
    std::vector<TOverviewEntry> missing = {Changed(7, ockMissingFolder, 30)};
    // Folder 7 is not among the shown rows, so it alone makes up the summary: one change row plus
    // one.
    auto shown = BuildChangedDisplayEntries(changed, missing, 7, TNameComparison::Exact);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Detail, "1 additional tracked folder from the selected scan");

    // Now folder 7 is shown itself. The size is 2 again, but this time both are change rows and no
    // summary follows.
    changed.push_back(Changed(7, ockMissingFolder, 30));
    EXPECT_EQ(BuildChangedDisplayEntries(changed, missing, 7, TNameComparison::Exact).size(), 2u);
    EXPECT_EQ(BuildChangedDisplayEntries(changed, {}, 7, TNameComparison::Exact).size(), 2u);
    EXPECT_TRUE(BuildChangedDisplayEntries({}, {}, 7, TNameComparison::Exact).empty());
}

TEST(OverviewChangedDisplayTest, PathsCompareUnderTheTreesRuleAndTheTotalSaturates) {
    const std::vector<TOverviewEntry> changed = {Changed(0, ockMissingFolder, 5)};
    std::vector<TOverviewEntry> missing = {Changed(0, ockMissingFolder, 5)};
    // The same path as the shown row apart from case. Under the case-insensitive rule it counts as
    // shown and adds nothing; under the exact rule it is another folder and gets a summary.
    missing[0].Path = "/DATA/Folder 0";
    EXPECT_EQ(BuildChangedDisplayEntries(changed, missing, 7, TNameComparison::CaseInsensitive).size(), 1u);
    EXPECT_EQ(BuildChangedDisplayEntries(changed, missing, 7, TNameComparison::Exact).size(), 2u);

    const int64_t max = std::numeric_limits<int64_t>::max();
    // The sum would pass the largest 64-bit value by 9, so it has to stop there instead of
    // wrapping to a negative number. The negated amount still fits, as the type reaches one
    // further down than up.
    missing = {Changed(1, ockMissingFolder, max - 1), Changed(2, ockMissingFolder, 10)};
    const auto shown = BuildChangedDisplayEntries({}, missing, 7, TNameComparison::Exact);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].BarValue, max);
    EXPECT_EQ(shown[0].Amount, -max);
}

} // namespace
} // namespace bh
