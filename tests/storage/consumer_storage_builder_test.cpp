/*
 * Checks how a storage row is put together from paths: which are counted, which swallow others,
 * and what the finished row holds. Paths go into a builder with amount, items and activity, and
 * ToInfo then gives a row with sorted paths, totals and sub-rows. It can be called repeatedly,
 * with more paths added in between, while TakeInfo hands the review files over and leaves the
 * builder without them. The name rule and the overlap mode chosen by the caller decide when two
 * paths are the same or nested.
 */
#include "platform/file_system.h"
#include "scan/scan_fixture.h"
#include "storage/consumer_storage_builder.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// The fixed texts do not affect the totals; tests vary just the kind, which decides on sub-rows,
// and the name rule.
TConsumerStorageBuilder Make(TConsumerStorageKind kind = cskDownloads,
                             TNameComparison rule = TNameComparison::Exact) {
    return TConsumerStorageBuilder(kind, "Caption", "Detail", "Help title", "Help text", rule);
}

// The defaults describe one item without activity, added in collapsing mode, so a call spells out
// just what its test is about.
void Add(TConsumerStorageBuilder& b, const std::string& path, int64_t amount, int64_t items = 1,
         int64_t activity = 0, TPathOverlaps overlaps = TPathOverlaps::Collapse) {
    b.AddPathAmount(path, amount, items, activity, overlaps);
}

TEST(ConsumerStorageBuilderTest, CollapsingKeepsTheOuterPath) {
    auto b = Make();
    Add(b, "/a/B", 10, 1);
    // The outer path takes the place of the inner one and its totals too: the row holds 100 bytes
    // and 7 items, not 110 and 8.
    Add(b, "/a", 100, 7);
    TConsumerStorageInfo info = b.ToInfo();
    EXPECT_EQ(info.Paths, Paths{"/a"});
    EXPECT_EQ(info.Amount, 100);
    EXPECT_EQ(info.ItemCount, 7);
    EXPECT_EQ(info.PrimaryPath, "/a"); // it swallowed the primary path

    // A path inside a counted one, or the same path with a trailing "/", adds nothing.
    Add(b, "/a/B", 10);
    // The trailing slash is not part of the path's identity, so these 5 bytes are dropped as a
    // repeat.
    Add(b, "/a/", 5);
    EXPECT_EQ(b.ToInfo().Paths, Paths{"/a"});
    EXPECT_EQ(b.GetInfo().Amount, 100);

    // The primary path stays the first one unless it is swallowed.
    auto c = Make();
    Add(c, "/x", 1);
    Add(c, "/y/1", 2);
    // Swallows /y/1 with its 2 bytes, which leaves 1 + 3 = 4. /x came first and is untouched, so
    // it stays primary.
    Add(c, "/y", 3);
    EXPECT_EQ(c.GetInfo().PrimaryPath, "/x");
    EXPECT_EQ(c.ToInfo().Paths, (Paths{"/x", "/y"}));
    EXPECT_EQ(c.GetInfo().Amount, 4);
}

TEST(ConsumerStorageBuilderTest, NameRuleDecidesWhatIsTheSamePath) {
    // Case twins are two folders on a Linux tree...
    auto linux = Make(cskDownloads, TNameComparison::Exact);
    Add(linux, "/a/Data", 1);
    Add(linux, "/a/data", 2);
    Add(linux, "/a/DATA/x", 4);
    Add(linux, "/a/Data2", 8);
    // Paths sort by byte value, so capitals come before small letters: DATA, Data, Data2, data.
    // All four count, 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(linux.ToInfo().Paths, (Paths{"/a/DATA/x", "/a/Data", "/a/Data2", "/a/data"}));
    EXPECT_EQ(linux.GetInfo().Amount, 15);
    // ...and one on an NTFS tree.
    auto ntfs = Make(cskDownloads, TNameComparison::CaseInsensitive);
    Add(ntfs, "/a/Data", 1);
    Add(ntfs, "/a/data", 2);
    Add(ntfs, "/a/DATA/x", 4);
    Add(ntfs, "/a/Data2", 8);
    // The second spelling and the path inside the third fall under the first one added, whose
    // spelling is kept. Data2 only shares a prefix and is a folder of its own, so the total is 1 +
    // 8 = 9.
    EXPECT_EQ(ntfs.ToInfo().Paths, (Paths{"/a/Data", "/a/Data2"}));
    EXPECT_EQ(ntfs.GetInfo().Amount, 9);
}

TEST(ConsumerStorageBuilderTest, CountEachCountsNestedPaths) {
    auto b = Make();
    Add(b, "/a", 100, 1, 0, TPathOverlaps::CountEach);
    Add(b, "/a/B", 10, 1, 0, TPathOverlaps::CountEach);
    Add(b, "/a/B", 10, 1, 0, TPathOverlaps::CountEach); // the same path again
    TConsumerStorageInfo info = b.ToInfo();
    EXPECT_EQ(info.Paths, (Paths{"/a", "/a/B"}));
    // Nested paths both count, 100 + 10, but the repeated path is dropped even in this mode.
    EXPECT_EQ(info.Amount, 110);
    EXPECT_EQ(info.ItemCount, 2);
    // A collapsing add inside either is ignored; one above both replaces them.
    Add(b, "/a/B/c", 1);
    // The mode of the new call decides: a collapsing add replaces paths that were added with
    // CountEach. The root is the special case for nesting, as it already ends in a slash.
    Add(b, "/", 1000, 9);
    info = b.ToInfo();
    EXPECT_EQ(info.Paths, Paths{"/"});
    EXPECT_EQ(info.Amount, 1000);
    EXPECT_EQ(info.ItemCount, 9);
}

TEST(ConsumerStorageBuilderTest, ActivitiesFollowTheSortedPaths) {
    auto b = Make();
    Add(b, "/z", 1, 1, 30);
    Add(b, "/b", 1, 1, 20);
    Add(b, "/m", 1, 1, 0);
    TConsumerStorageInfo info = b.ToInfo();
    EXPECT_EQ(info.Paths, (Paths{"/b", "/m", "/z"}));
    // Activities run parallel to Paths and move with them when they are sorted; the 0 of /m must
    // stay in its place or the later ones would belong to the wrong path. The primary path follows
    // the order of adding instead.
    EXPECT_EQ(info.PathActivities, (std::vector<int64_t>{20, 0, 30}));
    EXPECT_EQ(info.PrimaryPath, "/z");
}

TEST(ConsumerStorageBuilderTest, SubRows) {
    struct Case {
        TConsumerStorageKind Kind;
        int Paths;
        size_t SubRows;
    };
    // Some kinds get a sub-row even for a single path, while Downloads needs two paths before it
    // is split. Without paths there are no sub-rows.
    const Case cases[] = {
        {cskWslDistributions, 1, 1}, {cskOutlookData, 1, 1},
        {cskVMwareMachines, 0, 0},   {cskPossibleOrphanedVMwareDisks, 1, 1},
        {cskDownloads, 1, 0},        {cskDownloads, 2, 2},
    };
    for (const auto& c : cases) {
        auto b = Make(c.Kind);
        for (int i = 0; i < c.Paths; ++i)
            Add(b, "/p" + std::to_string(i), 1);
        EXPECT_EQ(b.ToInfo().Breakdowns.size(), c.SubRows) << int(c.Kind) << " " << c.Paths;
    }
    // Without sub-rows of its own, a row keeps those a producer set.
    auto b = Make(cskDownloads);
    // A single Downloads path makes no sub-rows, so the list set here has to survive ToInfo, and a
    // second call must not add to it.
    b.Info().Breakdowns.push_back({"Set by the producer"});
    Add(b, "/one", 1);
    ASSERT_EQ(b.ToInfo().Breakdowns.size(), 1u);
    EXPECT_EQ(b.ToInfo().Breakdowns[0].Caption, "Set by the producer");
}

TEST(ConsumerStorageBuilderTest, SubRowCaptionsAndExclusions) {
    auto b = Make(cskChromeSiteData);
    Add(b, "/x/cache", 1, 1, 5);
    Add(b, "/y/Cache", 2, 2);
    Add(b, "/z/Profile 1", 3, 3);
    Add(b, "/w", 4, 4);
    b.SetPathCaption("/w", "Work profile");
    // A caption for a path that is not counted is accepted and has no effect; it does not add the
    // path.
    b.SetPathCaption("/never/counted", "Unused");
    b.AddExcludedPath("/z/Profile 1/IndexedDB");
    b.AddExcludedPath("/z/Profile 1");    // the path itself
    b.AddExcludedPath("/z/Profile 10/x"); // not within "/z/Profile 1"
    TConsumerStorageInfo info = b.ToInfo();
    ASSERT_EQ(info.Breakdowns.size(), 4u);
    // In the order of Paths: /w, /x/cache, /y/Cache, /z/Profile 1.
    EXPECT_EQ(info.Breakdowns[0].Caption, "Work profile");
    // Captions are compared without regard to case although this builder's path rule is Exact.
    // When two last names clash, each sub-row shows its full path.
    EXPECT_EQ(info.Breakdowns[1].Caption, "/x/cache"); // "cache" and "Cache" are one caption
    EXPECT_EQ(info.Breakdowns[2].Caption, "/y/Cache");
    EXPECT_EQ(info.Breakdowns[3].Caption, "Profile 1");
    EXPECT_EQ(info.Breakdowns[1].PathActivities, std::vector<int64_t>{5});
    EXPECT_EQ(info.Breakdowns[2].Amount, 2);
    EXPECT_FALSE(info.Breakdowns[2].SortBySize);
    // A sub-row lists just the exclusions at or below its own path. "Profile 10" shares the first
    // letters of "Profile 1" but is another folder, so its exclusion stays in the row's full list
    // alone.
    EXPECT_EQ(info.Breakdowns[3].ExcludedPaths, (Paths{"/z/Profile 1", "/z/Profile 1/IndexedDB"}));
    EXPECT_TRUE(info.Breakdowns[0].ExcludedPaths.empty());
    EXPECT_EQ(info.ExcludedPaths, (Paths{"/z/Profile 1", "/z/Profile 1/IndexedDB", "/z/Profile 10/x"}));

    // A swallowed path loses its caption with it.
    Add(b, "/", 100, 1);
    b.AddExcludedPath("/q");
    Add(b, "/w2", 1); // inside "/": ignored
    // "/" has swallowed the four earlier paths, and one path of this kind makes no sub-rows.
    EXPECT_TRUE(b.ToInfo().Breakdowns.empty());
    auto info2 = b.ToInfo();
    EXPECT_EQ(info2.Paths, Paths{"/"});
}

TEST(ConsumerStorageBuilderTest, FoldersAndFilesOfTheTree) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* a = test::AddFolder(root.get(), "a");
    test::AddFile(a, "one", 5000);
    TIndexedFolder* b = test::AddFolder(a, "b");
    TIndexedFile* two = test::AddFile(b, "two", 100);
    auto builder = Make();
    builder.AddFolder(nullptr);
    builder.AddFile(nullptr);
    // The file goes in before the folder that holds it, so adding the folder must take the file's
    // share out again.
    builder.AddFile(two);
    builder.AddFolder(a);
    TConsumerStorageInfo info = builder.ToInfo();
    EXPECT_EQ(info.Paths, Paths{"/scan/a"});
    // Allocated sizes count, not lengths: 5000 bytes take two blocks of 4096 and 100 bytes take
    // one. Counting the file "two" twice would give 16384 and 3 items.
    EXPECT_EQ(info.Amount, 8192 + 4096);
    EXPECT_EQ(info.ItemCount, 2);
}

TEST(ConsumerStorageBuilderTest, PathsWithLineBreaksAreRefusedAndCounted) {
    test::TempFolder data;
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    {
        auto b = Make();
        Add(b, "/tmp/x\nP/home/ann", 100);
        Add(b, "/tmp/y\r", 100);
        b.AddExcludedPath("/tmp/z\nX/home");
        Add(b, "/tmp/ok", 1);
        // Refused paths leave no trace in the row: neither their 100 bytes each nor their
        // exclusions arrive. The count of three covers two added paths and one excluded path.
        EXPECT_EQ(b.ToInfo().Paths, Paths{"/tmp/ok"});
        EXPECT_TRUE(b.ToInfo().ExcludedPaths.empty());
        EXPECT_EQ(b.GetInfo().Amount, 1);
        EXPECT_EQ(b.GetRefusedPathCount(), 3);
    }
    // The builder's scope has ended by now, so its summary line is expected in the log.
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find("[ConsumerStorageCategory] Category=\"Caption\"; RefusedPaths=3; "
                       "Reason=\"Path holds a line break\""),
              std::string::npos)
        << log;
}

// The last row taken moves the review files: the same row as ToInfo gives,
// sub-rows included, and the builder keeps no files.
TEST(ConsumerStorageBuilderTest, TakeInfoMovesTheReviewFiles) {
    auto b = Make();
    Add(b, "/d/one", 10);
    Add(b, "/d/two", 20);
    b.Info().DownloadReviewFiles = {
        {.Path = "/d/one/a", .Name = "a", .Folder = "/d/one", .AllocatedSize = 10},
        {.Path = "/d/two/b", .Name = "b", .Folder = "/d/two", .AllocatedSize = 20}};
    // The copy has to come first, since the take below empties the builder's file list.
    const TConsumerStorageInfo copied = b.ToInfo();
    const TConsumerStorageInfo taken = b.TakeInfo();
    ASSERT_EQ(taken.DownloadReviewFiles.size(), 2u);
    EXPECT_EQ(taken.DownloadReviewFiles[1].Path, "/d/two/b");
    EXPECT_EQ(taken.Paths, copied.Paths);
    EXPECT_EQ(taken.Breakdowns.size(), copied.Breakdowns.size());
    EXPECT_EQ(taken.Amount, 30);
    EXPECT_TRUE(b.GetInfo().DownloadReviewFiles.empty());
}

} // namespace
} // namespace bh
