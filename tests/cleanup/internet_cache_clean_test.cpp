/*
 * Runs the overview's internet cache action from its row through the confirmation to the result
 * box, and checks what is read again afterwards. Row builds the entry as the overview would hold
 * it, and RunUntilRefreshed says yes and dispatches it. Entries are first committed to the URL
 * cache, so the counts in the box come from a real cleanup. A separate test covers the choice of
 * text and icon alone.
 */
#include "apps/action_data_text.h"
#include "cache_cleanup_fixture.h"
#include "cleanup/internet_cache_clean.h"
#include "fileops/internet_cache_cleanup.h"
#include "platform/url_cache.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

class InternetCacheCleanTest : public test::CacheCleanupFixture {
protected:
    TOverviewEntry Row(const std::vector<std::string>& paths) {
        return {.Kind = oekCleanup,
                .Caption = "Internet cache",
                .Amount = 2048,
                .Action = oaCleanInternetCache,
                .ActionData = StringArrayToText(paths)};
    }
    // The answer must be there before the dispatch, which asks for it. The end is told by the
    // number of boxes: 2 stands for the confirmation and the result.
    void RunUntilRefreshed(const TOverviewEntry& entry, size_t boxes) {
        fUser->Answer({idYes});
        fActions->Dispatch(entry);
        EXPECT_TRUE(fLoop->RunUntil([&] { return fUser->Boxes().size() == boxes; }, 10000));
    }
};

TEST_F(InternetCacheCleanTest, OrdinaryEntriesGoAndTheCountsAreShownBeforeTheFoldersAreReadAgain) {
    ShowScan();
    ASSERT_EQ(CommitUrlCacheEntry("https://a.example/page", NORMAL_CACHE_ENTRY, "h"), ERROR_SUCCESS);
    ASSERT_EQ(CommitUrlCacheEntry("https://a.example/app.js", NORMAL_CACHE_ENTRY, "h"), ERROR_SUCCESS);
    ASSERT_EQ(CommitUrlCacheEntry("https://a.example/open.pdf", NORMAL_CACHE_ENTRY, "h"), ERROR_SUCCESS);
    // A locked entry cannot be removed, so it becomes the one in "Could not remove: 1".
    ASSERT_EQ(LockUrlCacheEntry("https://a.example/open.pdf"), ERROR_SUCCESS);
    // The cookie appears in neither count: of the four entries, two are removed, one is locked and
    // this one is passed over.
    ASSERT_EQ(CommitUrlCacheEntry("Cookie:ann@a.example/", COOKIE_CACHE_ENTRY, "h"), ERROR_SUCCESS);
    const std::string folder = fTemp.MakeFolder("INetCache");

    RunUntilRefreshed(Row({folder}), 2);

    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Clean internet cache?");
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiQuestion);
    // The size comes from the row's Amount, 2048 bytes shown as 2.0 KB, not from the entries in
    // the cache.
    EXPECT_TRUE(fUser->Boxes()[0].Text.starts_with("Remove approximately 2.0 KB of cached web content?"));
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Internet cache");
    EXPECT_EQ(fUser->Boxes()[1].Text,
              "Internet cache cleanup completed.\r\n\r\nRemoved: 2 cache entries\r\nCould "
              "not remove: 1 cache entries");
    EXPECT_EQ(fUser->Boxes()[1].Icon, mbiWarning);
    EXPECT_EQ(fWaitWindows.size(), 1u);
    EXPECT_EQ(fOpenWaitWindows, 0);
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    EXPECT_EQ(fShell.Refreshes[0].Paths, std::vector<std::string>{folder});
    EXPECT_EQ(fShell.Refreshes[0].ErrorLead, "Could not completely refresh the internet cache.");
    EXPECT_TRUE(fShell.Refreshes[0].TrackSavings);
    EXPECT_EQ(fShell.Refreshes[0].FreeSpaceBefore.size(), 1u);
}

TEST_F(InternetCacheCleanTest, NothingRemovableIsSaidAndTheOverviewStillRefreshes) {
    ShowScan();
    // A row without folders leaves the shell nothing to read again, so the overview is refreshed
    // instead.
    RunUntilRefreshed(Row({}), 2);
    EXPECT_EQ(fUser->Boxes()[1].Text, "The internet cache did not report any removable cached web entries.");
    EXPECT_EQ(fUser->Boxes()[1].Icon, mbiInformation);
    EXPECT_TRUE(fShell.Refreshes.empty());
    ASSERT_EQ(fOverviewRefreshes.size(), 1u);
    EXPECT_EQ(fOverviewRefreshes[0].Presentation, TOverviewPresentation::opReplace);
}

TEST(InternetCacheMessageTest, AnErrorThatRemovedNothingIsAnError) {
    const TInternetCacheMessage failed =
        DescribeInternetCacheCleanup({.RemovedCount = 0, .SkippedCount = 0, .ErrorCode = 5});
    EXPECT_EQ(failed.Text, "Brenhavel could not clean the internet cache.\r\n\r\nPermission denied.");
    EXPECT_EQ(failed.Icon, mbiError);
    // The same error code after 1200 removals gives a warning, since part of the work was done.
    // The count is shown with a thousands separator.
    const TInternetCacheMessage partly =
        DescribeInternetCacheCleanup({.RemovedCount = 1200, .SkippedCount = 0, .ErrorCode = 5});
    EXPECT_EQ(partly.Icon, mbiWarning);
    EXPECT_TRUE(partly.Text.ends_with("Removed: 1,200 cache entries\r\nCould not remove: 0 cache entries"));
}

} // namespace
} // namespace bh
