/*
 * Checks which storage rows are worth showing, how that verdict is worded and how it reaches the
 * diagnostic log. Cases fill builders with known totals and hand them to the publication
 * functions, singly at first and then as lists, where position and kind matter too. The log case
 * points the data folder at a temporary place before anything is logged, then reads the written
 * text back.
 */
#include "platform/file_system.h"
#include "storage/category_publication.h"
#include "storage/consumer_storage_catalogue.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct RuleCase {
    TConsumerStorageKind Kind;
    int64_t Amount;
    int64_t Items;
    int Paths;
    bool Published;
};

// The whole amount and item count sit on the first path and the others add zero, so the totals
// equal the arguments for any path count above zero. With zero paths the builder stays empty and
// both numbers are dropped.
TConsumerStorageBuilderPtr Builder(TConsumerStorageKind kind, int64_t amount, int64_t items, int paths) {
    auto b = CreateConsumerStorageBuilder(kind);
    for (int i = 0; i < paths; ++i)
        b->AddPathAmount("/p" + std::to_string(i), i == 0 ? amount : 0, i == 0 ? items : 0, 0,
                         TPathOverlaps::Collapse);
    return b;
}

TEST(CategoryPublicationTest, Thresholds) {
    // Pairs on both sides of a limit show that it is inclusive: 524288000 bytes of Firefox site
    // data pass, one byte less does not. Downloads pass on either of two counts: 10 MiB in 500
    // files and 500 MiB with no items both pass, while 499 MiB in 499 files misses both.
    const RuleCase cases[] = {
        {cskDownloads, 10 << 20, 500, 1, true},
        {cskDownloads, 499ll << 20, 499, 1, false},
        {cskDownloads, kThreshold500MiB, 0, 1, true},
        {cskFirefoxSiteData, 524288000, 1, 1, true},
        {cskFirefoxSiteData, 524287999, 1, 1, false},
        {cskGitRepositories, 0, 0, 1, true}, // development rows: one path is enough
        {cskGodotBuildArtifacts, 0, 0, 0, false},
        {cskClaudeRuntimeStorage, 0, 0, 1, true},
        {cskIisLogs, kThreshold1GiB * 10, 10, 1, false}, // published by its own analysis
        {cskIisDeployedSites, kThreshold1GiB * 10, 10, 1, false},
        {cskKiroSessions, kThreshold25MiB, 1, 1, true},
        {cskKiroSessions, kThreshold25MiB - 1, 1, 1, false},
        {cskPostmanStorage, kThreshold100MiB, 1, 1, true},
        {cskVuriridavOavedScans, kThreshold250MiB - 1, 1, 1, false},
        {cskWslDistributions, kThreshold1GiB, 1, 1, true},
        {cskSpotifyConfiguredStorage, kThreshold100MiB, 1, 1, true},
        {cskSpotifyOfflineStorage, kThreshold100MiB, 1, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetsCategoryThreshold(*Builder(c.Kind, c.Amount, c.Items, c.Paths)), c.Published)
            << int(c.Kind) << " " << c.Amount;
    // A kind outside the enumeration is never published.
    TConsumerStorageBuilder stray(static_cast<TConsumerStorageKind>(60), "x", "", "", "");
    // Amount and item count are far above the limits tried in the table, so only the unknown kind
    // can cause the refusal.
    stray.AddPathAmount("/x", kThreshold1GiB * 100, 1000, 0, TPathOverlaps::Collapse);
    EXPECT_FALSE(MeetsCategoryThreshold(stray));
}

TEST(CategoryPublicationTest, StatusAndAnyMeets) {
    // "not found" needs both numbers to be zero; either one above zero gives "below threshold".
    // The published flag wins even over two zeros.
    EXPECT_EQ(FormatCategoryStatus(0, 0, false), "not found");
    EXPECT_EQ(FormatCategoryStatus(0, 1, false), "below threshold");
    EXPECT_EQ(FormatCategoryStatus(5, 0, false), "below threshold");
    EXPECT_EQ(FormatCategoryStatus(0, 0, true), "published");

    TConsumerStorageBuilderList list;
    list.push_back(Builder(cskDownloads, 1, 1, 1));
    list.push_back(Builder(cskGitRepositories, 0, 0, 1));
    // The second argument is the last index looked at, inclusive: -1 looks at nothing, 0 only at
    // the one-byte Downloads row, and 1 reaches the Git row, which a single path publishes. An
    // index past the end, such as 7 for two builders, is allowed.
    EXPECT_FALSE(AnyMeetsCategoryThreshold(list, -1));
    EXPECT_FALSE(AnyMeetsCategoryThreshold(list, 0));
    EXPECT_TRUE(AnyMeetsCategoryThreshold(list, 1));
    EXPECT_TRUE(AnyMeetsCategoryThreshold(list, 7));
}

TEST(CategoryPublicationTest, QuickRowsLeaveOutTheTreeWalkRows) {
    TConsumerStorageBuilderList list;
    list.push_back(Builder(cskLightroomPreviews, kThreshold1GiB, 1, 1));
    list.push_back(Builder(cskDownloads, kThreshold1GiB, 1, 1));
    list.push_back(Builder(cskDaVinciCache, kThreshold1GiB, 1, 1));
    list.push_back(Builder(cskOutlookData, kThreshold1GiB * 2, 1, 1));
    list.push_back(Builder(cskCargoBuildArtifacts, kThreshold1GiB, 1, 1));
    list.push_back(Builder(cskTelegramStorage, 1, 1, 1)); // below its threshold
    list.push_back(Builder(cskVuriridavOavedScans, kThreshold1GiB, 1, 1));
    // Two filters act here: the tree-walk kinds drop out although each holds at least 1 GiB, and
    // Telegram drops out for its size. The two rows left keep the order of the list.
    std::vector<TConsumerStorageInfo> rows = CollectQuickRows(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Kind, cskDownloads);
    EXPECT_EQ(rows[1].Kind, cskVuriridavOavedScans);
    EXPECT_TRUE(CollectQuickRows({}).empty());
}

TEST(CategoryPublicationTest, CategoryLogLine) {
    test::TempFolder data;
    // Must be in place before the first log call, because the log is written below this folder and
    // read back from there.
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    auto b = Builder(cskTelegramStorage, 3 << 20, 7, 2);
    const TConsumerCategoryLogEntry* entry = FindConsumerCategoryLogEntry(cskTelegramStorage);
    ASSERT_NE(entry, nullptr);
    LogConsumerCategory(*b, entry->ThresholdBytes, entry->Note, "/home/ann");
    // No path was added, so this line covers the "not found" wording; the threshold printed is the
    // one passed in.
    LogConsumerCategory(*Builder(cskFirefoxSiteData, 0, 0, 0), 524288000,
                        FindConsumerCategoryLogEntry(cskFirefoxSiteData)->Note, "/");
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find("[ConsumerStorageCategory] Category=\"Telegram Desktop media cache\"; "
                       "Status=\"below threshold\"; Amount=3.0 MB; Bytes=3145728; Paths=2; Items=7; "
                       "ThresholdBytes=104857600; Root=\"/home/ann\"; "
                       "Detail=\"Telegram managed media and temporary-storage folders checked.\"\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Category=\"Firefox site data\"; Status=\"not found\"; Amount=0 bytes; Bytes=0; Paths=0; "
                 "Items=0; ThresholdBytes=524288000; Root=\"/\""),
        std::string::npos)
        << log;
    // Downloads has no entry in this table, so callers must check the lookup for null before they
    // use the result.
    EXPECT_EQ(FindConsumerCategoryLogEntry(cskDownloads), nullptr);
    EXPECT_STREQ(FindConsumerCategoryLogEntry(cskWindowsUpdateDownloadCache)->Note,
                 "Only SoftwareDistribution\\Download was checked.");
    EXPECT_EQ(kGameEngineCategoryLogEntry.ThresholdBytes, 0);
}

} // namespace
} // namespace bh
