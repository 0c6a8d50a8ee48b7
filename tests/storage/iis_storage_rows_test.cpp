/*
 * Checks the rows built for web server logs and deployed sites against a scanned tree made up in
 * memory, with file ages measured from a fixed clock. The fixture adds folders and files below
 * "/scan"; a test hands that tree, the target and a list of configured locations to the analysis
 * and compares what comes back. Paths off the volume, missing or nested folders and cancelled runs
 * are mixed in to show what is dropped.
 */
#include "platform/file_time.h"
#include "scan/scan_fixture.h"
#include "storage/iis_storage_rows.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr int64_t kTicksPerDay = 864'000'000'000;
constexpr int64_t kMiB = 1 << 20;

class IisStorageRowsTest : public ::testing::Test {
protected:
    IisStorageRowsTest() {
        fLogs = Folder(fRoot.get(), "logs/W3SVC1");
        fFailed = Folder(fRoot.get(), "frt/W3SVC1");
    }
    // Adds one folder per segment, each inside the one before, and returns the last: "logs/W3SVC1"
    // adds "logs", then "W3SVC1" in it. An empty path returns the parent itself.
    TIndexedFolder* Folder(TIndexedFolder* parent, const std::string& relative) {
        for (size_t start = 0; start < relative.size();) {
            const size_t slash = std::min(relative.find('/', start), relative.size());
            parent = test::AddFolder(parent, relative.substr(start, slash - start));
            start = slash + 1;
        }
        return parent;
    }
    void AddFile(TIndexedFolder* folder, const std::string& name, int64_t size, int daysOld,
                 DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        TFindData data = test::FileData(name, size, size, attributes);
        // Ages count back from fNow, the moment fClock also holds, so they do not depend on the
        // day the test runs.
        data.ftLastWriteTime = FileTimeFromTicks(static_cast<uint64_t>(fNow - daysOld * kTicksPerDay));
        folder->AddChild(data, -1);
    }
    // Two scanned folders of different log kinds, a path on another volume and one below the root
    // that is not in the tree. The log row drops the third and keeps the fourth with an amount of
    // 0.
    std::vector<TIisLogLocation> Locations() const {
        return {{"/scan/logs/W3SVC1", "Main", ilkText},
                {"/scan/frt/W3SVC1", "Main failed requests", ilkFailedRequest},
                {"D:\\Logs\\W3SVC2", "Elsewhere", ilkText},
                {"/scan/missing", "Gone", ilkText}};
    }

    // The order of these members matters: fLogEnv uses the path of fData, and fClock uses fNow.
    test::TempFolder fData;
    test::ScopedEnv fLogEnv{"XDG_DATA_HOME", fData.Path()};
    const int64_t fNow = 133'600'000'000'000'000; // 2024-05
    const TReviewAgeClock fClock{fNow, 0};
    std::unique_ptr<TIndexedRootFolder> fRoot = test::MakeRoot("/scan");
    TAnalysisTargetPtr fTarget = TAnalysisTarget::Create("/scan", TNameComparison::Exact, {"/", "ext4"});
    TIndexedFolder* fLogs;
    TIndexedFolder* fFailed;
};

TEST_F(IisStorageRowsTest, FailedRequestNames) {
    for (const char* name : {"fr000012.xml", "FR123456.XML", "fr999999"})
        EXPECT_TRUE(IsFailedRequestLogName(name)) << name;
    // Refused in turn for too few digits, letters among the six characters, a seventh digit, a
    // wrong prefix and an empty name.
    for (const char* name : {"fr12.xml", "frabc123.xml", "fr0000123.xml", "xr000012.xml", ""})
        EXPECT_FALSE(IsFailedRequestLogName(name)) << name;
}

TEST_F(IisStorageRowsTest, LogRowCountsFilesOlderThanThreeMonths) {
    for (int i = 0; i < 3; ++i)
        AddFile(fLogs, "u_ex6" + std::to_string(i) + ".log", 10 * kMiB, 60);
    AddFile(fLogs, "young.log", kMiB, 5);
    AddFile(fLogs, "other.txt", kMiB, 400);
    AddFile(fLogs, "linked.log", kMiB, 400, FILE_ATTRIBUTE_REPARSE_POINT);
    AddFile(fFailed, "fr000012.xml", 4096, 100);
    // None of these three counts: a failed-request folder goes by IsFailedRequestLogName, so even
    // a name that suits a text log is passed over there.
    AddFile(fFailed, "fr12.xml", 4096, 100);
    AddFile(fFailed, "frabc123.xml", 4096, 100);
    AddFile(fFailed, "u_ex1.log", 4096, 100);

    // 30 MiB aged 60 days are offered for review, but the row counts files older than 90 days.
    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    AnalyzeIisLogLocations(fRoot.get(), *fTarget, Locations(), files, buckets, {}, fClock);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].Name, "fr000012.xml");
    ASSERT_EQ(buckets.size(), 5u);
    EXPECT_EQ(buckets[0].MinimumAgeDays, 30);
    // Buckets overlap: the 100-day file counts here with the three 60-day logs, and again in the
    // next bucket.
    EXPECT_EQ(buckets[0].ItemCount, 4);
    EXPECT_EQ(buckets[1].ItemCount, 1);
    // Just the 4096 bytes of fr000012.xml are older than 90 days, too little for a row. The 30 MiB
    // added next bring one about.
    EXPECT_TRUE(BuildIisLogRow(fRoot.get(), *fTarget, Locations(), {}, fClock).empty());

    for (int i = 0; i < 3; ++i)
        AddFile(fLogs, "u_ex1" + std::to_string(i) + ".log", 10 * kMiB, 100 + i);
    std::vector<TConsumerStorageInfo> rows = BuildIisLogRow(fRoot.get(), *fTarget, Locations(), {}, fClock);
    ASSERT_EQ(rows.size(), 1u);
    const TConsumerStorageInfo& row = rows[0];
    EXPECT_EQ(row.Kind, cskIisLogs);
    EXPECT_EQ(row.Caption, "IIS web server logs");
    EXPECT_EQ(row.Amount, 30 * kMiB + 4096);
    EXPECT_EQ(row.ItemCount, 4);
    EXPECT_EQ(row.Detail, "30.0 MB in 4 files older than three months across 3 current IIS log locations");
    EXPECT_EQ(row.Paths,
              (std::vector<std::string>{"/scan/frt/W3SVC1", "/scan/logs/W3SVC1", "/scan/missing"}));
    ASSERT_EQ(row.Breakdowns.size(), 3u);
    EXPECT_EQ(row.Breakdowns[0].Caption, "Main failed requests");
    EXPECT_EQ(row.Breakdowns[2].Caption, "Gone");
    EXPECT_EQ(row.Breakdowns[2].Amount, 0);
    EXPECT_EQ(row.DownloadReviewFiles.size(), 7u);
    EXPECT_EQ(row.DownloadReviewBuckets[1].ItemCount, 4);

    // Cancelled: nothing.
    EXPECT_TRUE(BuildIisLogRow(
                    fRoot.get(), *fTarget, Locations(), [] { return true; }, fClock)
                    .empty());
    // The callback answers false three times, then true, which stops the run part-way. files still
    // holds the four entries of the first call, so an empty list shows that old results go too.
    int calls = 0;
    AnalyzeIisLogLocations(
        fRoot.get(), *fTarget, Locations(), files, buckets, [&] { return ++calls > 3; }, fClock);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(buckets.size(), 5u);
}

TEST_F(IisStorageRowsTest, DeployedSitesCountSharedFoldersOnceAndNestedOnesApart) {
    TIndexedFolder* site = Folder(fRoot.get(), "sites/a");
    TIndexedFolder* api = Folder(site, "api");
    TIndexedFolder* shared = Folder(fRoot.get(), "shared");
    AddFile(site, "index.html", 3 * 4096, 1);
    AddFile(api, "api.dll", 2 * 4096, 1);
    AddFile(shared, "logo.png", 6 * 4096, 1);
    // Three entries name the shared folder, one of them with a trailing slash. They merge into one
    // location captioned "B, C", because "b" repeats "B" in another case.
    const std::vector<TIisDeployedLocation> locations = {
        {"/scan/sites/a", "A"},           {"/scan/shared", "B"},  {"/scan/shared", "b"},
        {"/scan/sites/a/api", "A / api"}, {"/scan/shared/", "C"}, {"D:\\elsewhere", "Off"},
        {"/scan/not-scanned", "Missing"}};
    std::vector<TConsumerStorageInfo> rows = BuildIisDeployedSitesRow(fRoot.get(), *fTarget, locations, {});
    ASSERT_EQ(rows.size(), 1u);
    const TConsumerStorageInfo& row = rows[0];
    EXPECT_EQ(row.Kind, cskIisDeployedSites);
    EXPECT_EQ(row.Paths, (std::vector<std::string>{"/scan/sites/a", "/scan/shared"}));
    EXPECT_EQ(row.PrimaryPath, "/scan/shared");
    // 3 + 2 + 6 blocks of 4096 bytes make 45,056, or 44.0 KB; the nested and the repeated folder
    // add nothing twice.
    EXPECT_EQ(row.Amount, 11 * 4096);
    EXPECT_EQ(row.ItemCount, 3);
    EXPECT_EQ(row.Detail, "44.0 KB in 3 files across 3 current IIS content locations");
    ASSERT_EQ(row.Breakdowns.size(), 3u);
    EXPECT_EQ(row.Breakdowns[0].Caption, "A");
    EXPECT_EQ(row.Breakdowns[0].Amount, 3 * 4096);
    EXPECT_EQ(row.Breakdowns[0].ItemCount, 1);
    // Leaving out the nested location keeps this figure to index.html; api.dll counts under "A /
    // api".
    EXPECT_EQ(row.Breakdowns[0].ExcludedPaths, (std::vector<std::string>{"/scan/sites/a/api"}));
    EXPECT_TRUE(row.Breakdowns[0].SortBySize);
    EXPECT_EQ(row.Breakdowns[1].Caption, "B, C");
    EXPECT_EQ(row.Breakdowns[2].Caption, "A / api");
    EXPECT_EQ(row.Breakdowns[2].Amount, 2 * 4096);

    // Empty folders are not published.
    auto empty = test::MakeRoot("/scan");
    Folder(empty.get(), "sites/a");
    EXPECT_TRUE(BuildIisDeployedSitesRow(empty.get(), *fTarget, locations, {}).empty());
}

TEST_F(IisStorageRowsTest, NoIisOnALinuxVolume) {
    // Each list starts with one row, so finding it empty proves that the call clears it.
    std::vector<TConsumerStorageInfo> logRows(1), deployedRows(1);
    AnalyzeIisStorage(fRoot.get(), {}, logRows, deployedRows, fTarget);
    EXPECT_TRUE(logRows.empty());
    EXPECT_TRUE(deployedRows.empty());
    AnalyzeIisStorage(nullptr, {}, logRows, deployedRows);
    EXPECT_TRUE(logRows.empty());
}

} // namespace
} // namespace bh
