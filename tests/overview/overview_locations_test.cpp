// The lines of expanded rows: their order, the folder their paths share and
// the age-bucket lines.

#include "overview/overview_locations.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(OverviewLocationsTest, CommonParentFolders) {
    // Rule comes last with a default, so only the case that ignores letter case has to name it.
    struct TCase {
        std::vector<std::string> Paths;
        std::string Parent;
        TNameComparison Rule = TNameComparison::Exact;
    };
    // Paths are compared by whole folder names: /home/ann/a and /home/annex/b share the text
    // "/home/ann" but only the folder /home. A single path gives its parent, while no path and "/"
    // itself both give an empty text. When letter case is ignored, the result keeps the spelling
    // of the first path; compared exactly, Users and users part at /mnt/c.
    const TCase cases[] = {
        {{}, ""},
        {{"/home/ann/.cache/pip"}, "/home/ann/.cache"},
        {{"/home/ann/.cache/pip", "/home/ann/.cache/go-build"}, "/home/ann/.cache"},
        {{"/home/ann/.cache/pip", "/home/ann/.local/pip"}, "/home/ann"},
        {{"/home/ann/a", "/home/annex/b"}, "/home"},
        {{"/var/cache/x", "/home/ann/y"}, "/"},
        {{"/x", "/y"}, "/"},
        {{"/"}, ""},
        {{"/mnt/c/Users/A/x", "/mnt/c/users/a/y"}, "/mnt/c/Users/A", TNameComparison::CaseInsensitive},
        {{"/mnt/c/Users/A/x", "/mnt/c/users/a/y"}, "/mnt/c"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CommonParentFolder(c.Paths, c.Rule), c.Parent) << ::testing::PrintToString(c.Paths);
}

TEST(OverviewLocationsTest, LinesByAmountThenCaptionThenPath) {
    // Three lines tie at 5, and two of them also share the caption "a", so each sort key decides
    // at least once. The line with 7 comes first although its caption would put it last.
    std::vector<TOverviewEntryLocation> lines = {{.Caption = "b", .Path = "/2", .Amount = 5},
                                                 {.Caption = "a", .Path = "/9", .Amount = 5},
                                                 {.Caption = "a", .Path = "/1", .Amount = 5},
                                                 {.Caption = "z", .Path = "/0", .Amount = 7}};
    SortLocationsByAmount(lines, TNameComparison::Exact);
    std::vector<std::string> order;
    for (const TOverviewEntryLocation& line : lines)
        order.push_back(line.Caption + line.Path);
    EXPECT_EQ(order, (std::vector<std::string>{"z/0", "a/1", "a/9", "b/2"}));
}

TEST(OverviewLocationsTest, AgeBucketLines) {
    // The 45-day bucket has no wording of its own and takes the caption passed in for all files.
    // Its place at the end shows that lines follow the order of the buckets and are not sorted by
    // age.
    const std::vector<TDownloadReviewBucket> buckets = {
        {.MinimumAgeDays = 0, .Amount = 900, .ItemCount = 9},
        {.MinimumAgeDays = 30, .Amount = 500, .ItemCount = 5},
        {.MinimumAgeDays = 90, .Amount = 400, .ItemCount = 4},
        {.MinimumAgeDays = 180, .Amount = 1, .ItemCount = 1},
        {.MinimumAgeDays = 365, .Amount = 0, .ItemCount = 0},
        {.MinimumAgeDays = 730, .Amount = 0, .ItemCount = 0},
        {.MinimumAgeDays = 45, .Amount = 3, .ItemCount = 2},
    };
    const auto lines =
        BuildDownloadReviewLocations("/home/ann/Downloads", buckets, oaReviewDownloads, "All Downloads");
    ASSERT_EQ(lines.size(), buckets.size());
    const char* captions[] = {"All Downloads",         "Older than one month", "Older than three months",
                              "Older than six months", "Older than one year",  "Older than two years",
                              "All Downloads"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Caption, captions[i]) << i;
        EXPECT_EQ(lines[i].Amount, buckets[i].Amount) << i;
        EXPECT_EQ(lines[i].ItemCount, buckets[i].ItemCount) << i;
    }
    // All files: the folder, no button. Older with files: a review of that age.
    EXPECT_EQ(lines[0].Path, "/home/ann/Downloads");
    EXPECT_EQ(lines[0].Action, oaNone);
    EXPECT_EQ(lines[1].Action, oaReviewDownloads);
    // The action data is the minimum age in days, written as decimal text.
    EXPECT_EQ(lines[1].ActionData, "30");
    EXPECT_EQ(lines[6].ActionData, "45");
    // A bucket of a year with no files: neither path nor button.
    EXPECT_EQ(lines[4].Path, "");
    // The button depends on the files in the bucket, not just on its age: the 30-day line has five
    // and offers a review.
    EXPECT_EQ(lines[4].Action, oaNone);
    EXPECT_EQ(lines[4].ActionData, "");
}

} // namespace
} // namespace bh
