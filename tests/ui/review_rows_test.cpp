// The sort rule of the review lists, the running sums and the totals.

#include "ui/review_rows.h"
#include "ui/scan_error_text.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace bh {
namespace {

struct Row {
    std::string Name;
    std::string Folder;
    int64_t AllocatedSize;
    int64_t Modified;
};

std::vector<std::string> Sorted(std::vector<Row> rows, int32_t column, bool ascending) {
    std::sort(rows.begin(), rows.end(),
              [&](const Row& a, const Row& b) { return CompareReviewRows(a, b, column, ascending) < 0; });
    std::vector<std::string> names;
    for (const Row& row : rows)
        names.push_back(row.Name);
    return names;
}

TEST(ReviewRowsTest, TheSortRuleBreaksTiesTheSameWayInBothDirections) {
    const std::vector<Row> rows = {{"b.txt", "/x", 100, 50},
                                   {"A.txt", "/y", 100, 40},
                                   {"c.txt", "/z", 300, 40},
                                   {"a2.txt", "/Y", 100, 40}};
    struct Case {
        int32_t Column;
        bool Ascending;
        std::vector<std::string> Expected;
    } cases[] = {
        // Equal sizes: older first, whatever the direction; equal times too: by name.
        {rcAllocated, false, {"c.txt", "A.txt", "a2.txt", "b.txt"}},
        {rcAllocated, true, {"A.txt", "a2.txt", "b.txt", "c.txt"}},
        // Equal times: larger first, whatever the direction.
        {rcModified, true, {"c.txt", "A.txt", "a2.txt", "b.txt"}},
        {rcModified, false, {"b.txt", "c.txt", "A.txt", "a2.txt"}},
        // Names ignore the case of ASCII letters ("/y" and "/Y" tie, then by name).
        {rcName, true, {"A.txt", "a2.txt", "b.txt", "c.txt"}},
        {rcFolder, false, {"c.txt", "A.txt", "a2.txt", "b.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(rows, c.Column, c.Ascending), c.Expected) << c.Column << " " << c.Ascending;
    EXPECT_FALSE(ReviewColumnStartsAscending(rcAllocated));
    EXPECT_TRUE(ReviewColumnStartsAscending(rcModified));
}

TEST(ReviewRowsTest, RangesArePricedFromTheRunningSumsAndTotalsNeverFallBelowZero) {
    TAllocatedPrefix prefix({0, 10, 30, 60});
    EXPECT_TRUE(prefix.FitsRows(3));
    EXPECT_FALSE(prefix.FitsRows(4));
    EXPECT_EQ(prefix.RangeSize(0, 2), 60);
    EXPECT_EQ(prefix.RangeSize(1, 1), 20);
    EXPECT_EQ(prefix.Total(), 60);
    TReviewSelectionTotals totals;
    totals.Add(2, 30);
    totals.Subtract(3, 60);
    EXPECT_EQ(totals.Count, 0);
    EXPECT_EQ(totals.AllocatedSize, 0);
}

TEST(ReviewRowsTest, AScanErrorWithoutMessageShowsItsCodesText) {
    EXPECT_EQ(FormatScanErrorText(0xE0000001),
              "Scan returned no files or folders even though the location appears to contain entries.\r\n"
              "Please review diagnostic.log for details.");
    EXPECT_EQ(FormatScanErrorText(5), "Permission denied");
    // A code without a text is told in words, never as a number.
    EXPECT_EQ(FormatScanErrorText(0xE0001234), "It stopped for an unexpected reason.");
    EXPECT_EQ(FormatScanErrorText(77777), "It stopped for an unexpected reason.");
}

} // namespace
} // namespace bh
