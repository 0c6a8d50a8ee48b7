#pragma once
// The user's URL cache. Linux has no system-wide one, so this is a small
// store of our own: one SQLite file below the local application-data folder
// holding each entry's URL, type bits, header block and lock count. Entries
// are searched, deleted, stored and locked with the calls of the Windows
// URL-cache interface that the program uses.

#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

// Bits of CacheEntryType.
enum : DWORD {
    NORMAL_CACHE_ENTRY = 0x1,
    STICKY_CACHE_ENTRY = 0x4,
    SPARSE_CACHE_ENTRY = 0x10000,
    COOKIE_CACHE_ENTRY = 0x100000,
    URLHISTORY_CACHE_ENTRY = 0x200000,
};

// One entry as a search returns it. The record is written at the start of
// the caller's buffer and its texts after it, in the same buffer.
struct INTERNET_CACHE_ENTRY_INFO {
    DWORD dwStructSize = 0;
    const char* lpszSourceUrlName = nullptr; // NUL-terminated; the key of the entry
    DWORD CacheEntryType = 0;
    DWORD dwUseCount = 0; // locks held on the entry
    const char* lpHeaderInfo = nullptr;
    DWORD dwHeaderInfoSize = 0;
};

// "Tollerbyworks/url-cache.db" below the local application-data folder.
std::string GetUrlCachePath();

// An open search; destroying it closes it.
class TUrlCacheSearch;
struct TUrlCacheSearchCloser {
    void operator()(TUrlCacheSearch* search) const;
};
using TUrlCacheSearchPtr = std::unique_ptr<TUrlCacheSearch, TUrlCacheSearchCloser>;

// Starts a search over every entry and writes the first into `entryInfo`
// (`entryInfoSize` bytes). ERROR_INSUFFICIENT_BUFFER sets `entryInfoSize` to
// the size needed; ERROR_NO_MORE_ITEMS means an empty cache. `search` is set
// only on success.
DWORD FindFirstUrlCacheEntry(INTERNET_CACHE_ENTRY_INFO* entryInfo, DWORD& entryInfoSize,
                             TUrlCacheSearchPtr& search);
// The next entry; on ERROR_INSUFFICIENT_BUFFER the search stays where it was,
// so the same call with a bigger buffer returns the same entry. Entries
// deleted meanwhile are not returned.
DWORD FindNextUrlCacheEntry(TUrlCacheSearch& search, INTERNET_CACHE_ENTRY_INFO* entryInfo,
                            DWORD& entryInfoSize);
void FindCloseUrlCache(TUrlCacheSearchPtr& search);

// Removes the entry; ERROR_ACCESS_DENIED while it is locked (in use),
// ERROR_FILE_NOT_FOUND when there is none with that URL.
DWORD DeleteUrlCacheEntry(const std::string& url);

// Stores an entry, replacing the type and header block of one with the same
// URL. The store keeps what it is given, an empty URL included.
DWORD CommitUrlCacheEntry(const std::string& url, DWORD cacheEntryType, const std::string& headerInfo);
// Marks the entry in use, as retrieving its file does.
DWORD LockUrlCacheEntry(const std::string& url);

} // namespace bh
