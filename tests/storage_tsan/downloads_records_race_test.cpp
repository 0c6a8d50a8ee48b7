#include "scan/scan_fixture.h"
#include "storage/downloads_review.h"

#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

// Two analyses of one large Downloads folder at once, each making its
// records in parts on the pool: every part writes only its own records
// and reads the tree they all share.
TEST(DownloadsRecordsRaceTest, TwoAnalysesOfOneLargeFolderAtOnce) {
    constexpr int kFiles = 20'001;
    std::unique_ptr<TIndexedRootFolder> root = test::MakeRoot("/scan");
    TIndexedFolder* downloads = test::AddFolder(root.get(), "Downloads");
    TIndexedFolder* parts[] = {test::AddFolder(downloads, "a"), test::AddFolder(downloads, "b")};
    for (int i = 0; i < kFiles; ++i)
        test::AddFile(parts[i % 2], "f" + std::to_string(i), i + 1);
    TIndexedFolder* folders[] = {downloads};
    std::vector<TDownloadReviewFile> files[2];
    std::vector<TDownloadReviewBucket> buckets[2];
    {
        std::jthread other([&] { AnalyzeDownloads(folders, kDownloadsAgeTable, files[1], buckets[1], {}); });
        AnalyzeDownloads(folders, kDownloadsAgeTable, files[0], buckets[0], {});
    }
    for (const std::vector<TDownloadReviewFile>& list : files) {
        ASSERT_EQ(list.size(), size_t{kFiles});
        for (const TDownloadReviewFile& file : list)
            ASSERT_EQ(file.Path, file.Folder + "/" + file.Name);
    }
}

} // namespace
} // namespace bh
