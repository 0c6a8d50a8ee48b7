/*
 * Exercises the URL cache through its Windows-style calls, which report by error code and fill a
 * buffer owned by the caller. The fixture points XDG_DATA_HOME at a temporary folder, so a test
 * begins with no store and commits what it needs. A search is opened by the find-first call, moved
 * on by find-next and closed at the end; the size argument goes in as the room available and comes
 * back as the bytes needed when that is too little.
 */
#include "platform/file_system.h"
#include "platform/url_cache.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

class UrlCacheTest : public ::testing::Test {
protected:
    test::TempFolder fData;
    // Declared after fData because its initializer reads fData.Path(); members are also destroyed
    // in reverse, so the variable is let go before the folder.
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    std::vector<std::byte> fBuffer = std::vector<std::byte>(16384);

    // Fetch this pointer anew for each use: a resize of fBuffer may move the bytes and leave an
    // older pointer dangling.
    INTERNET_CACHE_ENTRY_INFO* Info() { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(fBuffer.data()); }
    DWORD Size() const { return static_cast<DWORD>(fBuffer.size()); }
};

TEST_F(UrlCacheTest, AMissingStoreReadsAsEmptyAndIsNotCreated) {
    DWORD size = Size();
    TUrlCacheSearchPtr search;
    EXPECT_EQ(FindFirstUrlCacheEntry(Info(), size, search), ERROR_NO_MORE_ITEMS);
    EXPECT_FALSE(search);
    EXPECT_EQ(DeleteUrlCacheEntry("https://example.org/"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LockUrlCacheEntry("https://example.org/"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(GetUrlCachePath()));
    EXPECT_EQ(GetUrlCachePath(), fData / "Tollerbyworks/url-cache.db");
}

TEST_F(UrlCacheTest, ABufferTooSmallReportsTheSizeAndKeepsTheSearchWhereItWas) {
    std::string bigHeader(20000, 'h');
    ASSERT_EQ(CommitUrlCacheEntry("https://a.example/", NORMAL_CACHE_ENTRY, "A: 1\r\n"), ERROR_SUCCESS);
    ASSERT_EQ(CommitUrlCacheEntry("https://b.example/", NORMAL_CACHE_ENTRY | STICKY_CACHE_ENTRY, bigHeader),
              ERROR_SUCCESS);
    ASSERT_EQ(CommitUrlCacheEntry("https://c.example/", COOKIE_CACHE_ENTRY, ""), ERROR_SUCCESS);

    DWORD size = 8;
    TUrlCacheSearchPtr search;
    ASSERT_EQ(FindFirstUrlCacheEntry(Info(), size, search), ERROR_INSUFFICIENT_BUFFER);
    // A first call that fails leaves no search behind, so the retry must be another find-first and
    // not a find-next.
    EXPECT_FALSE(search);
    // The URL has 18 characters and the header text 6, each followed by a terminating zero, after
    // the fixed structure.
    EXPECT_EQ(size, sizeof(INTERNET_CACHE_ENTRY_INFO) + 18 + 1 + 6 + 1);
    size = Size();
    ASSERT_EQ(FindFirstUrlCacheEntry(Info(), size, search), ERROR_SUCCESS);
    EXPECT_STREQ(Info()->lpszSourceUrlName, "https://a.example/");
    EXPECT_EQ(std::string(Info()->lpHeaderInfo, Info()->dwHeaderInfoSize), "A: 1\r\n");

    size = Size();
    // The 20000-byte header cannot fit in 16384 bytes. The search must not move on here, or the
    // retry would return c.example and lose b.example.
    ASSERT_EQ(FindNextUrlCacheEntry(*search, Info(), size), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, sizeof(INTERNET_CACHE_ENTRY_INFO) + 18 + 1 + 20000 + 1);
    fBuffer.resize(size);
    ASSERT_EQ(FindNextUrlCacheEntry(*search, Info(), size), ERROR_SUCCESS);
    EXPECT_STREQ(Info()->lpszSourceUrlName, "https://b.example/");
    EXPECT_EQ(Info()->CacheEntryType, NORMAL_CACHE_ENTRY | STICKY_CACHE_ENTRY);
    EXPECT_EQ(std::string(Info()->lpHeaderInfo, Info()->dwHeaderInfoSize), bigHeader);

    size = Size();
    ASSERT_EQ(FindNextUrlCacheEntry(*search, Info(), size), ERROR_SUCCESS);
    EXPECT_STREQ(Info()->lpszSourceUrlName, "https://c.example/");
    EXPECT_EQ(Info()->CacheEntryType, static_cast<DWORD>(COOKIE_CACHE_ENTRY));
    EXPECT_EQ(FindNextUrlCacheEntry(*search, Info(), size), ERROR_NO_MORE_ITEMS);
    FindCloseUrlCache(search);
    EXPECT_FALSE(search);
}

TEST_F(UrlCacheTest, LockedEntriesStayAndEntriesDeletedDuringASearchAreNotReturned) {
    for (const char* url : {"u1", "u2", "u3", "u4"})
        ASSERT_EQ(CommitUrlCacheEntry(url, NORMAL_CACHE_ENTRY, ""), ERROR_SUCCESS);
    ASSERT_EQ(LockUrlCacheEntry("u2"), ERROR_SUCCESS);
    ASSERT_EQ(LockUrlCacheEntry("u2"), ERROR_SUCCESS);
    // A second commit of a URL replaces its type and keeps its place and locks.
    ASSERT_EQ(CommitUrlCacheEntry("u2", NORMAL_CACHE_ENTRY | SPARSE_CACHE_ENTRY, "x"), ERROR_SUCCESS);

    DWORD size = Size();
    TUrlCacheSearchPtr search;
    ASSERT_EQ(FindFirstUrlCacheEntry(Info(), size, search), ERROR_SUCCESS);
    EXPECT_STREQ(Info()->lpszSourceUrlName, "u1");
    // One deleted entry is the one just returned, the other is still ahead: the search has to
    // survive the first and pass over the second.
    EXPECT_EQ(DeleteUrlCacheEntry("u1"), ERROR_SUCCESS);
    EXPECT_EQ(DeleteUrlCacheEntry("u3"), ERROR_SUCCESS);
    std::vector<std::string> seen;
    // The size is set again on each turn, since the call may overwrite it.
    while (FindNextUrlCacheEntry(*search, Info(), size = Size()) == ERROR_SUCCESS) {
        seen.push_back(Info()->lpszSourceUrlName);
        if (seen.back() == "u2") {
            // Two locks were taken and the later commit did not reset them.
            EXPECT_EQ(Info()->dwUseCount, 2u);
            EXPECT_EQ(Info()->CacheEntryType, NORMAL_CACHE_ENTRY | SPARSE_CACHE_ENTRY);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"u2", "u4"}));
    // A locked entry is refused with its own code, distinct from that of an entry already gone.
    EXPECT_EQ(DeleteUrlCacheEntry("u2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteUrlCacheEntry("u3"), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace bh
