/*
 * Checks which URL cache entries a clean-up removes, which it counts as skipped and which it
 * leaves uncounted, and that the asynchronous form reports on the thread that runs the UI loop.
 * Fill puts entries into the cache, the clean-up runs, and RemainingUrls enumerates what is left.
 * The asynchronous test has to turn fLoop itself, since it waits there for the completion and for
 * the end of the active operation.
 */
#include "foundation/file_operation.h"
#include "fileops/internet_cache_cleanup.h"
#include "platform/file_system.h"
#include "platform/url_cache.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace bh {
namespace {

// Upper limit for a wait on the loop: a completion that never comes fails the assertion after ten
// seconds instead of hanging the run.
constexpr uint32_t kPatienceMs = 10000;

struct TFixtureEntry {
    std::string Url;
    DWORD Type = NORMAL_CACHE_ENTRY;
    bool Locked = false;
    size_t HeaderSize = 10;
};

class InternetCacheCleanupTest : public test::PlainUiLoopTest {
protected:
    // A failed ASSERT returns from Fill only, so the calling test goes on with a partly filled
    // cache and the failure already recorded.
    void Fill(const std::vector<TFixtureEntry>& entries) {
        for (const TFixtureEntry& entry : entries) {
            ASSERT_EQ(CommitUrlCacheEntry(entry.Url, entry.Type, std::string(entry.HeaderSize, 'h')),
                      ERROR_SUCCESS);
            if (entry.Locked) {
                ASSERT_EQ(LockUrlCacheEntry(entry.Url), ERROR_SUCCESS);
            }
        }
    }

    // An empty set comes back both for an empty cache and for a first search that fails.
    static std::set<std::string> RemainingUrls() {
        std::set<std::string> urls;
        std::vector<std::byte> buffer(1 << 16);
        auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(buffer.data());
        DWORD size = static_cast<DWORD>(buffer.size());
        TUrlCacheSearchPtr search;
        if (FindFirstUrlCacheEntry(info, size, search) != ERROR_SUCCESS)
            return urls;
        do
            urls.insert(info->lpszSourceUrlName);
        // The size is passed as a variable the call may overwrite, so it is set back to the full
        // capacity before each step.
        while (FindNextUrlCacheEntry(*search, info, size = static_cast<DWORD>(buffer.size())) ==
               ERROR_SUCCESS);
        return urls;
    }
};

TEST_F(InternetCacheCleanupTest, OrdinaryEntriesGoWhileCookiesHistoryAndEntriesInUseStay) {
    // The 20,000-byte entry needs one growth of the 16,384-byte buffer midway.
    Fill({{"https://a.example/page"},
          {"https://a.example/app.js", NORMAL_CACHE_ENTRY | STICKY_CACHE_ENTRY},
          {"Cookie:ann@a.example/", COOKIE_CACHE_ENTRY},
          {"Cookie:ann@b.example/", NORMAL_CACHE_ENTRY | COOKIE_CACHE_ENTRY},
          {"Visited: ann@https://a.example/", NORMAL_CACHE_ENTRY | URLHISTORY_CACHE_ENTRY},
          {"https://big.example/", NORMAL_CACHE_ENTRY, false, 20000},
          {"https://a.example/open.pdf", NORMAL_CACHE_ENTRY, true},
          {"https://sparse.example/", SPARSE_CACHE_ENTRY},
          {"", NORMAL_CACHE_ENTRY},
          {"https://c.example/", NORMAL_CACHE_ENTRY, true},
          {"https://z.example/last"}});

    // Removed are page, app.js, the big entry and z.example/last, which makes 4; the two locked
    // entries are the 2 skipped. The cookies, the history entry, the sparse entry and the one with
    // an empty URL stay without being counted.
    TInternetCacheCleanupResult result = ClearUrlCacheEntries();
    EXPECT_EQ(result.RemovedCount, 4);
    EXPECT_EQ(result.SkippedCount, 2);
    EXPECT_EQ(result.ErrorCode, 0u);
    EXPECT_EQ(RemainingUrls(),
              (std::set<std::string>{"Cookie:ann@a.example/", "Cookie:ann@b.example/",
                                     "Visited: ann@https://a.example/", "https://a.example/open.pdf",
                                     "https://sparse.example/", "", "https://c.example/"}));
}

TEST_F(InternetCacheCleanupTest, EmptyOnlyInUseAndUnreadableCaches) {
    EXPECT_EQ(ClearUrlCacheEntries().ErrorCode, 0u);
    // Cleaning a cache that does not exist must not create its file.
    EXPECT_FALSE(FileExists(GetUrlCachePath()));

    Fill({{"u1", NORMAL_CACHE_ENTRY, true},
          {"u2", NORMAL_CACHE_ENTRY, true},
          {"u3", NORMAL_CACHE_ENTRY, true}});
    TInternetCacheCleanupResult inUse = ClearUrlCacheEntries();
    EXPECT_EQ(inUse.RemovedCount, 0);
    EXPECT_EQ(inUse.SkippedCount, 3);
    EXPECT_EQ(inUse.ErrorCode, 0u);

    ASSERT_EQ(WriteFileBytesAtomic(GetUrlCachePath(), std::string(4096, 'x')), ERROR_SUCCESS);
    TInternetCacheCleanupResult unreadable = ClearUrlCacheEntries();
    EXPECT_EQ(unreadable.RemovedCount, 0);
    EXPECT_EQ(unreadable.ErrorCode, static_cast<DWORD>(ERROR_FILE_CORRUPT));
}

TEST_F(InternetCacheCleanupTest, TheAsynchronousCleanUpReportsOnTheUiThread) {
    Fill({{"u1"}, {"u2", NORMAL_CACHE_ENTRY, true}});
    bool done = false;
    TInternetCacheCleanupResult seen;
    std::thread::id completionThread;
    ClearInternetCacheAsync([&](const TInternetCacheCleanupResult& result) {
        seen = result;
        completionThread = std::this_thread::get_id();
        done = true;
    });
    // Checked before the loop turns: the operation counts as active from the call on, not from its
    // first progress.
    EXPECT_TRUE(IsFileOperationActive());
    ASSERT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
    EXPECT_EQ(completionThread, std::this_thread::get_id());
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_EQ(seen.RemovedCount, 1);
    EXPECT_EQ(seen.SkippedCount, 1);

    // No completion at all: the count still falls.
    ClearInternetCacheAsync({});
    ASSERT_TRUE(fLoop->RunUntil([] { return !IsFileOperationActive(); }, kPatienceMs));
}

} // namespace
} // namespace bh
