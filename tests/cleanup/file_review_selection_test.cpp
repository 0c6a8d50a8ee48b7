#include "cleanup/file_review_selection.h"
#include "scan/indexed_root_folder.h"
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
    for (const Case& c :
         {Case{0, ""}, Case{30, " older than one month"}, Case{90, " older than three months"},
          Case{180, " older than six months"}, Case{365, " older than one year"},
          Case{730, " older than two years"}, Case{60, ""}})
        EXPECT_EQ(ReviewAgeSuffix(c.Days), c.Suffix) << c.Days;
    EXPECT_EQ(ParseMinimumAgeDays("180", 0), 180);
    EXPECT_EQ(ParseMinimumAgeDays("", 90), 90);
    EXPECT_EQ(ParseMinimumAgeDays("30 days", 90), 90);
    EXPECT_EQ(ParseMinimumAgeDays("x", 0), 0);
    const std::vector<TDownloadReviewBucket> buckets{
        {.MinimumAgeDays = 0}, {.MinimumAgeDays = 90, .Amount = 1}, {.MinimumAgeDays = 90, .Amount = 2}};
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
        fScan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fFolder / "tree"));
        fScan->CheckInitialize();
    }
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

    test::TempFolder fFolder;
    std::string fRoot = fFolder / "tree";
    std::unique_ptr<TIndexedRootFolder> fScan;
};

TEST_F(FileReviewItemsTest, ListedChildrenOfScannedFoldersOnceEachWithTheirActivity) {
    EXPECT_EQ(Collect({fRoot + "/p/a.log", fRoot + "/p/sub/", fRoot + "/p/gone.log", fRoot + "/missing/z",
                       fRoot + "/p/a.log"},
                      {}, {7, 8}),
              (std::vector<std::string>{"/p/a.log@7", "/p/sub@8"}));
    EXPECT_EQ(Collect({fRoot}), (std::vector<std::string>{"@0"}));
    EXPECT_TRUE(Collect({fRoot + "/nothing"}).empty());
}

TEST_F(FileReviewItemsTest, AnExclusionSplitsItsAncestorsIntoTheirOwnFiles) {
    EXPECT_EQ(Collect({fRoot + "/p"}, {fRoot + "/p/keep/inner"}, {5}),
              (std::vector<std::string>{"/p/a.log@5", "/p/b.log@5", "/p/keep/k.log@5", "/p/keep/whole@5",
                                        "/p/sub@5"}));
}

} // namespace
} // namespace bh
