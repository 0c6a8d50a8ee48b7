// The fast sort of a deletion review agrees with the one sort rule, also for
// texts that share long beginnings, differ only in case or in length.

#include "ui/review_rows.h"
#include "ui/review_sort_context.h"
#include "ui/review_sort_keys.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace bh {
namespace {

// Draws from few stems, numbers, sizes and times, so that many rows tie in the first key and the
// later ones have to decide. A fixed seed repeats the same files from run to run of one build.
std::vector<TDownloadReviewFile> RandomFiles(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    // In ASCII, '[' and '_' lie between the upper and lower case letters and '~' after both, so
    // folding the case to the other side would change the order.
    const char* const stems[] = {
        "", "a", "A", "Download_", "download_", "IMG_2023_0101_", "img_2023_0101_", "[report]", "~tmp", "zz"};
    std::vector<TDownloadReviewFile> files(count);
    for (TDownloadReviewFile& file : files) {
        file.Name = std::string(stems[random() % 10]) + std::string(random() % 3, "aB_z~"[random() % 5]) +
                    std::to_string(random() % 20);
        file.Folder = "/home/User/Downloads/" + std::string(stems[random() % 10]);
        file.AllocatedSize = static_cast<int64_t>(random() % 4) * 4096;
        file.Modified = static_cast<int64_t>(random() % 5);
    }
    return files;
}

TEST(ReviewSortKeysTest, TheKeysSortAsTheRuleCompares) {
    const std::vector<TDownloadReviewFile> files = RandomFiles(3000, 17);
    // Only even indexes, 1500 of the 3000, so a sort that brings in rows outside its list is
    // noticed below.
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < 3000; i += 2)
        indexes.push_back(i);
    for (int32_t column : {rcName, rcFolder, rcAllocated, rcModified})
        for (bool ascending : {true, false}) {
            std::vector<int32_t> sorted = SortReviewIndexes(files, indexes, column, ascending, nullptr);
            // Rows that tie in full may come out in either order: only a row that compares less
            // than its predecessor fails.
            EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                       [&](int32_t a, int32_t b) {
                                           return CompareReviewRows(files[static_cast<size_t>(a)],
                                                                    files[static_cast<size_t>(b)], column,
                                                                    ascending) < 0;
                                       }))
                << column << " " << ascending;
            // Sorted back, the result must equal the input list, so no row got lost or doubled.
            std::vector<int32_t> same = sorted;
            std::sort(same.begin(), same.end());
            EXPECT_EQ(same, indexes);
        }
}

TEST(ReviewSortKeysTest, ACancellationStopsTheSort) {
    const std::vector<TDownloadReviewFile> files = RandomFiles(5000, 3);
    std::vector<int32_t> indexes(5000);
    for (int32_t i = 0; i < 5000; ++i)
        indexes[static_cast<size_t>(i)] = i;
    // The callback asks to stop from its first call on, so the sort has to consult it at least
    // once within 5000 rows.
    EXPECT_THROW(SortReviewIndexes(files, indexes, rcName, true, [] { return true; }), EReviewSortCancelled);
    EXPECT_THROW(SortReviewIndexes(files, {0, 9999}, rcName, true, nullptr), std::out_of_range);
}

} // namespace
} // namespace bh
