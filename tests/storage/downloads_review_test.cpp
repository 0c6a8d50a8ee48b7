/*
 * Checks how downloaded files are sorted and grouped by age, the storage row built from that, and
 * the recognition of unfinished downloads by name. The fixture's cases build an index tree in
 * memory with chosen sizes and times and pass its Downloads folder to AnalyzeDownloads with a
 * fixed clock. The call fills a sorted file list and a list of buckets, and the buckets refer to
 * files by their index in that list, so a change of the sort order also changes the expected
 * bucket contents. The disk case scans real files instead and uses the current time.
 */
#include "platform/file_time.h"
#include "scan/scan_fixture.h"
#include "storage/analysis_test_support.h"
#include "storage/downloads_review.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <limits>

namespace bh {
namespace {

// Times are FILETIME counts of 100 ns, so a day is 24 * 3600 * 10,000,000 = 864,000,000,000 of
// them.
constexpr int64_t kTicksPerDay = 864'000'000'000;
constexpr int64_t kTicksPerMinute = 600'000'000;

// Takes the date as UTC and counts from 1601, so even the year 1850 gives a positive number. A
// failed conversion marks the test as failed but does not stop it.
int64_t Ticks(int year, int month, int day, int hour = 0, int minute = 0) {
    uint64_t ticks = 0;
    EXPECT_TRUE(SystemTimeToFileTimeTicks({year, month, day, hour, minute, 0, 0}, ticks));
    return static_cast<int64_t>(ticks);
}

// The time is passed signed but stored as an unsigned 64-bit count, so -1 becomes 2^64 - 1.
// TimesBeyondTheRangeAreUndated depends on this wrap.
TIndexedFile* AddDatedFile(TIndexedFolder* folder, const std::string& name, int64_t allocation,
                           int64_t modified) {
    TFindData data = test::FileData(name, allocation, allocation);
    data.ftLastWriteTime = FileTimeFromTicks(static_cast<uint64_t>(modified));
    return folder->AddChild(data, -1);
}

// Keeps the order of the indexes, so it shows the sort order as well as the content. The indexes
// are not checked against the list, which is why callers assert its size first.
std::vector<std::string> Names(const std::vector<TDownloadReviewFile>& files,
                               const std::vector<int32_t>& indexes) {
    std::vector<std::string> names;
    for (int32_t i : indexes)
        names.push_back(files[i].Name);
    return names;
}

// Now is 2024-06-15 13:30 in a zone five hours east of UTC: today's local midnight is 2024-06-15 00:00
// local, 2024-06-14 19:00 UTC.
class DownloadsReviewTest : public ::testing::Test {
protected:
    const int64_t fOffset = 5 * 3600;
    // 08:30 UTC plus 5 hours is 13:30 local, well away from midnight, so counting ages from now
    // instead of from midnight would give visibly different limits.
    const TReviewAgeClock fClock{Ticks(2024, 6, 15, 8, 30), 5 * 3600};
    const int64_t fMidnightUtc = Ticks(2024, 6, 14, 19, 0);
    // Members are initialized in the order of declaration, so the root must stay above the folder
    // that is added to it.
    std::unique_ptr<TIndexedRootFolder> fRoot = test::MakeRoot("/scan");
    TIndexedFolder* fDownloads = test::AddFolder(fRoot.get(), "Downloads");
};

TEST_F(DownloadsReviewTest, FilesSortedIntoAgeBuckets) {
    // Age limits count whole days back from local midnight: 30 days before 2024-06-14 19:00 UTC is
    // 2024-05-15 19:00 UTC.
    EXPECT_EQ(fClock.CutOffFileTime(30), fMidnightUtc - 30 * kTicksPerDay);
    // The limit itself is inclusive. This file is in the 30-day bucket as index 9, while the one
    // dated a minute later, index 10, is only in the bucket for age 0.
    AddDatedFile(fDownloads, "cutoff.zip", 4096, fMidnightUtc - 30 * kTicksPerDay);
    AddDatedFile(fDownloads, "minute-later.zip", 4096, fMidnightUtc - 30 * kTicksPerDay + kTicksPerMinute);
    // This partial download and the next two files, with no time and with a time before 1900, are
    // listed and counted for age 0 but kept out of the older buckets, however old they look.
    AddDatedFile(fDownloads, "old.crdownload", 8192, fMidnightUtc - 800 * kTicksPerDay);
    AddDatedFile(fDownloads, "undated.bin", 100, 0);
    AddDatedFile(fDownloads, "before-1900.bin", 100, Ticks(1850, 1, 1));
    AddDatedFile(fDownloads, "two-years.iso", 1 << 20, fMidnightUtc - 731 * kTicksPerDay);
    TIndexedFolder* sub = test::AddFolder(fDownloads, "sub");
    AddDatedFile(sub, "year.txt", 12288, fMidnightUtc - 400 * kTicksPerDay);
    // Four files share one time, so size and then name decide. The name order ignores case: a byte
    // comparison would put "B.zip" before "a.zip".
    const int64_t same = fMidnightUtc - 100 * kTicksPerDay;
    AddDatedFile(fDownloads, "B.zip", 10, same);
    AddDatedFile(fDownloads, "small.zip", 10 - 1, same);
    AddDatedFile(fDownloads, "a.zip", 10, same);
    AddDatedFile(fDownloads, "large.zip", 20, same);

    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    const TIndexedFolder* folders[] = {fDownloads};
    AnalyzeDownloads(std::span(const_cast<TIndexedFolder* const*>(folders), 1), kDownloadsAgeTable, files,
                     buckets, {}, fClock);
    ASSERT_EQ(files.size(), 11u);
    // Oldest first by the raw time, partial and undated files too; then larger first, then the name.
    EXPECT_EQ(Names(files, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
              (std::vector<std::string>{"undated.bin", "before-1900.bin", "old.crdownload", "two-years.iso",
                                        "year.txt", "large.zip", "a.zip", "B.zip", "small.zip", "cutoff.zip",
                                        "minute-later.zip"}));
    // A partial download must report its plain positive time, although it is treated differently
    // in the buckets.
    EXPECT_EQ(files[2].Modified, fMidnightUtc - 800 * kTicksPerDay) << "the sign is gone again";
    EXPECT_EQ(files[0].Modified, 0);
    EXPECT_EQ(files[4].Path, "/scan/Downloads/sub/year.txt");
    EXPECT_EQ(files[4].Folder, "/scan/Downloads/sub");
    EXPECT_EQ(files[4].AllocatedSize, 12288);
    EXPECT_FALSE(files[4].IdentityAvailable);

    ASSERT_EQ(buckets.size(), 6u);
    const std::vector<int32_t> ages = {0, 30, 90, 180, 365, 730};
    for (size_t i = 0; i < buckets.size(); ++i)
        EXPECT_EQ(buckets[i].MinimumAgeDays, ages[i]);
    EXPECT_EQ(buckets[0].ItemCount, 11);
    // Buckets overlap rather than split the list: index 4, 400 days old, is in the 30, 90, 180 and
    // 365-day buckets but not in the 730-day one, which holds only the file of 731 days.
    EXPECT_EQ(buckets[1].FileIndexes, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(buckets[2].FileIndexes, (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(buckets[3].FileIndexes, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(buckets[4].FileIndexes, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(buckets[5].FileIndexes, (std::vector<int32_t>{3}));
    // The amount is the sum of allocated sizes: 1,048,576 + 12,288 = 1,060,864.
    EXPECT_EQ(buckets[4].Amount, (1 << 20) + 12288);
    EXPECT_EQ(buckets[4].ItemCount, 2);

    // An age below 0 behaves like 0 and keeps its value.
    const int32_t odd[] = {-5, 730};
    // The lists still hold the first result here; the call must replace the six buckets with two,
    // not append to them.
    AnalyzeDownloads(std::span(const_cast<TIndexedFolder* const*>(folders), 1), odd, files, buckets, {},
                     fClock);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].MinimumAgeDays, -5);
    EXPECT_EQ(buckets[0].ItemCount, 11);
    EXPECT_EQ(buckets[1].ItemCount, 1);
}

// A folder this large has its records made in parts at once: each record
// still belongs to its own file, in the sorted order, and none is left out
// or stale from an earlier call into the same list.
TEST_F(DownloadsReviewTest, EveryRecordOfALargeFolderMatchesItsFile) {
    // 20,001 is 3 * 6,667, so the three folders get equally many files.
    constexpr int kFiles = 20'001;
    TIndexedFolder* parts[] = {test::AddFolder(fDownloads, "a"), test::AddFolder(fDownloads, "b"),
                               test::AddFolder(fDownloads, "c")};
    // Each file is a minute newer than the one before, so file i must end at index i although its
    // neighbours lie in other folders. File 7, for example, goes to "b" with 4096 * 2 = 8,192
    // bytes and comes back as files[7].
    for (int i = 0; i < kFiles; ++i)
        AddDatedFile(parts[i % 3], "f" + std::to_string(i), 4096 * (i % 5),
                     fMidnightUtc - 1000 * kTicksPerDay + i * kTicksPerMinute);
    // Three marked records stand in the list before the first call; the second call starts with a
    // full list. Neither may show through in the result.
    TDownloadReviewFile stale;
    stale.Path = "stale";
    std::vector<TDownloadReviewFile> files(3, stale);
    std::vector<TDownloadReviewBucket> buckets;
    TIndexedFolder* folders[] = {fDownloads};
    for (int call = 0; call < 2; ++call) {
        AnalyzeDownloads(folders, kDownloadsAgeTable, files, buckets, {}, fClock);
        ASSERT_EQ(files.size(), size_t{kFiles});
        for (int k = 0; k < kFiles; ++k) {
            const TDownloadReviewFile& file = files[k];
            const std::string folder = std::string("/scan/Downloads/") + "abc"[k % 3];
            // ASSERT stops at the first wrong record, where EXPECT could print thousands of
            // failures.
            ASSERT_EQ(file.Name, "f" + std::to_string(k)) << k;
            ASSERT_EQ(file.Folder, folder) << k;
            ASSERT_EQ(file.Path, folder + "/f" + std::to_string(k)) << k;
            ASSERT_EQ(file.AllocatedSize, 4096 * (k % 5)) << k;
            ASSERT_EQ(file.Modified, fMidnightUtc - 1000 * kTicksPerDay + k * kTicksPerMinute) << k;
        }
        EXPECT_EQ(buckets[0].ItemCount, kFiles);
    }
}

TEST_F(DownloadsReviewTest, TimesBeyondTheRangeAreUndated) {
    // Read as signed numbers, this time and the next are negative and would pass as older than any
    // age limit.
    AddDatedFile(fDownloads, "top.bin", 1, std::numeric_limits<int64_t>::min()); // FILETIME 2^63
    AddDatedFile(fDownloads, "max.bin", 1, -1);                                  // FILETIME 2^64 - 1
    // Three times the count for 9999 lands near the year 26,800 and still fits in int64_t; four
    // times would overflow.
    AddDatedFile(fDownloads, "year-30000.bin", 1, Ticks(9999, 12, 31) * 3);
    AddDatedFile(fDownloads, "dated.bin", 1, fMidnightUtc - 800 * kTicksPerDay);
    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    TIndexedFolder* folders[] = {fDownloads};
    AnalyzeDownloads(folders, kDownloadsAgeTable, files, buckets, {}, fClock);
    // Sorted by the magnitude of the raw count: -1 comes first.
    EXPECT_EQ(Names(files, {0, 1, 2, 3}),
              (std::vector<std::string>{"max.bin", "dated.bin", "year-30000.bin", "top.bin"}));
    EXPECT_EQ(buckets[0].ItemCount, 4);
    // The three times out of range count for age 0 only, which leaves the ordinary file at index
    // 1.
    EXPECT_EQ(buckets[5].FileIndexes, (std::vector<int32_t>{1}));
}

TEST_F(DownloadsReviewTest, EmptyFolderAndRowDetail) {
    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    TIndexedFolder* folders[] = {fDownloads};
    AnalyzeDownloads(folders, kDownloadsAgeTable, files, buckets, {}, fClock);
    EXPECT_TRUE(files.empty());
    // An empty folder still gives one bucket per age in the table, with nothing in it.
    ASSERT_EQ(buckets.size(), 6u);
    for (const auto& bucket : buckets) {
        EXPECT_EQ(bucket.Amount, 0);
        EXPECT_TRUE(bucket.FileIndexes.empty());
    }

    TConsumerStorageBuilder empty(cskDownloads, "Downloads", "", "", "");
    BuildDownloadsRow(empty, folders, {}, fClock);
    EXPECT_EQ(empty.GetInfo().Detail, "0 files; none older than one year");
    EXPECT_EQ(empty.GetInfo().PrimaryPath, "/scan/Downloads");

    // Three files are 400 days old and 1,197 are 10 days old, so the row reports 3 * 1 MB as older
    // than a year.
    for (int i = 0; i < 1200; ++i)
        AddDatedFile(fDownloads, "f" + std::to_string(i), 1 << 20,
                     fMidnightUtc - (i < 3 ? 400 : 10) * kTicksPerDay);
    TConsumerStorageBuilder row(cskDownloads, "Downloads", "", "", "");
    BuildDownloadsRow(row, folders, {}, fClock);
    EXPECT_EQ(row.GetInfo().Detail, "1,200 files; 3.0 MB in 3 files older than one year");
    EXPECT_EQ(row.GetInfo().ItemCount, 1200);
    EXPECT_EQ(row.GetInfo().DownloadReviewFiles.size(), 1200u);

    // No folders at all differs from an empty folder: there is no detail text and there are no
    // buckets.
    TConsumerStorageBuilder none(cskDownloads, "Downloads", "", "", "");
    BuildDownloadsRow(none, {}, {}, fClock);
    EXPECT_EQ(none.GetInfo().Detail, "");
    EXPECT_TRUE(none.GetInfo().DownloadReviewBuckets.empty());
}

TEST_F(DownloadsReviewTest, CancellationLeavesNothing) {
    for (int i = 0; i < 3000; ++i)
        AddDatedFile(fDownloads, "f" + std::to_string(i), 4096 * (i % 7),
                     fMidnightUtc - (i % 900) * kTicksPerDay);
    TIndexedFolder* folders[] = {fDownloads};
    int total = 0;
    std::vector<TDownloadReviewFile> all;
    std::vector<TDownloadReviewBucket> allBuckets;
    // This callback never cancels, as the count stays above 0. It only measures how many checks a
    // full run makes, which fixes the points of cancellation below.
    AnalyzeDownloads(
        folders, kDownloadsAgeTable, all, allBuckets, [&] { return ++total < 0; }, fClock);
    ASSERT_EQ(all.size(), 3000u);
    // A check per file, one after the walk, one per 1024 comparisons, one after the sort and
    // one per 1024 files of the bucket pass.
    ASSERT_GT(total, 3000 + 1 + 1 + 3);
    // Cancelled during the walk, right after it, in the sort, after it and in the bucket pass.
    for (int at : {5, 3001, 3002, total - 3, total - 2, total}) {
        // The bucket pass makes the last three checks for 3,000 files, so total - 3 is the check
        // after the sort, total - 2 the first of the bucket pass and total the very last.
        int calls = 0;
        // Both lists start with one element, so an empty list afterwards proves that the cancelled
        // call cleared it.
        std::vector<TDownloadReviewFile> files(1);
        std::vector<TDownloadReviewBucket> buckets(1);
        EXPECT_NO_THROW(AnalyzeDownloads(
            folders, kDownloadsAgeTable, files, buckets, [&] { return ++calls >= at; }, fClock));
        EXPECT_TRUE(files.empty()) << at;
        EXPECT_TRUE(buckets.empty()) << at;
        // Without this, a run that never reached the chosen check could pass unnoticed.
        EXPECT_GE(calls, at);
    }
}

TEST(DownloadsReviewNamesTest, PartialDownloads) {
    // Only the last extension counts, in any case of letters, and a name may consist of nothing
    // else.
    for (const char* name : {"a.crdownload", "b.PART", "c.partial", "d.Tmp", ".part"})
        EXPECT_TRUE(IsPartialDownloadName(name)) << name;
    for (const char* name : {"a.zip", "part", "a.parts", "a.crdownload.zip"})
        EXPECT_FALSE(IsPartialDownloadName(name)) << name;
}

// Real files, dated with utimensat, on a tmpfs (which keeps times before 1601).
TEST(DownloadsReviewDiskTest, DatedFilesOfAScannedFolder) {
    // Locals are destroyed in reverse order, so the mount goes before the folder that carries it.
    // Keep the declarations in this order.
    test::TempFolder logs;
    test::ScopedEnv logEnv("XDG_DATA_HOME", logs.Path());
    test::TempFolder temp;
    const std::string folder = temp.MakeFolder("Downloads");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(folder);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    const int64_t now = test::UnixNow();
    // The ages keep 15 days or more from the nearest limit, so the hour and time zone of the run
    // do not matter. The last time, about 380 years before 1970, lies before 1601, where FILETIME
    // begins.
    const std::pair<const char*, int64_t> dated[] = {
        {"new.txt", now - 1 * test::kDay},       {"month.txt", now - 45 * test::kDay},
        {"quarter.txt", now - 120 * test::kDay}, {"half.txt", now - 200 * test::kDay},
        {"year.txt", now - 400 * test::kDay},    {"two.txt", now - 800 * test::kDay},
        {"old.part", now - 800 * test::kDay},    {"undated.txt", -12'000'000'000},
    };
    for (const auto& [name, time] : dated) {
        temp.WriteFile(std::string("Downloads/") + name, std::string(100, 'x'));
        test::SetModified(folder + "/" + name, time);
    }
    auto root = test::ScanFolder(folder);
    TIndexedFolder* folders[] = {root.get()};
    std::vector<TDownloadReviewFile> files;
    std::vector<TDownloadReviewBucket> buckets;
    // No clock is passed, so ages are measured from the current time, as the files were dated.
    AnalyzeDownloads(folders, kDownloadsAgeTable, files, buckets, {});
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files[0].Name, "undated.txt");
    EXPECT_EQ(Names(files, buckets[0].FileIndexes).size(), 8u);
    // Sorts by name, so the checks below depend on membership only. It must stay above the alias
    // that hides the Names function.
    auto namesOf = [&](size_t bucket) {
        std::vector<std::string> names = Names(files, buckets[bucket].FileIndexes);
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesOf(1), (Names{"half.txt", "month.txt", "quarter.txt", "two.txt", "year.txt"}));
    EXPECT_EQ(namesOf(2), (Names{"half.txt", "quarter.txt", "two.txt", "year.txt"}));
    EXPECT_EQ(namesOf(3), (Names{"half.txt", "two.txt", "year.txt"}));
    EXPECT_EQ(namesOf(4), (Names{"two.txt", "year.txt"}));
    EXPECT_EQ(namesOf(5), (Names{"two.txt"}));
}

} // namespace
} // namespace bh
