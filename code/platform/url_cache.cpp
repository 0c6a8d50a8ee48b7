/*
 * Keeps URL cache entries in an SQLite table and reports results as Win32 codes. Commit, lock and
 * delete each open the store for one call, while a search keeps its connection and its position
 * between calls. Only CommitUrlCacheEntry creates a missing store; a search then finds no items,
 * and lock and delete return ERROR_FILE_NOT_FOUND. LockUrlCacheEntry raises the LockCount that
 * makes DeleteUrlCacheEntry refuse an entry.
 */
#include "platform/url_cache.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/sqlite_database.h"

#include <cstring>
#include <new>
#include <sqlite3.h>

namespace bh {

// State of one enumeration. No statement stays open between calls; the position is just LastId,
// and 0 comes before the first Id that AUTOINCREMENT gives out.
class TUrlCacheSearch {
public:
    TSqliteDatabase Db;
    int64_t LastId = 0; // the id of the entry returned last
};

namespace {

constexpr int kBusyTimeoutMs = 10000;

// AUTOINCREMENT does not reuse the Id of a deleted row, so an entry added during a search comes
// after those already returned. The UNIQUE on Url is what the upsert's ON CONFLICT(Url) relies on.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS UrlCacheEntries(
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Url TEXT NOT NULL UNIQUE,
    EntryType INTEGER NOT NULL,
    HeaderInfo BLOB NOT NULL,
    LockCount INTEGER NOT NULL DEFAULT 0);
)";

DWORD FromSqlite(int rc) {
    return Win32ErrorFromSqlite(rc, ERROR_FILE_CORRUPT, ERROR_READ_FAULT);
}

// Opens the store; only `create` makes a missing one (ERROR_FILE_NOT_FOUND otherwise).
DWORD OpenStore(bool create, TSqliteDatabase& db) {
    std::string path = GetUrlCachePath();
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    if (!create && !FileExists(path))
        return ERROR_FILE_NOT_FOUND;
    // Folder and file are prepared before SQLite opens the path, so that SQLite finds the file
    // instead of creating it with its own default mode.
    if (create) {
        ForcePrivateDirectories(ExtractFileDir(path));
        EnsurePrivateFile(path);
    }
    int rc = db.Open(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    // Set before the statements below, which may have to wait for another connection's lock.
    db.SetBusyTimeout(kBusyTimeoutMs);
    if (create) {
        // WAL mode is stored in the database file, so later opens without `create` need not set
        // it.
        db.Exec("PRAGMA journal_mode=WAL");
        if (int schema = db.Exec(kSchema); schema != SQLITE_OK)
            return FromSqlite(schema);
    }
    return ERROR_SUCCESS;
}

DWORD StepToEnd(TSqliteStatement& statement) {
    int rc = statement.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

// Runs `sql` on the entry of `url` in the existing store; `changed` tells
// whether a row was touched.
DWORD ChangeEntry(TSqliteDatabase& db, const char* sql, const std::string& url, bool& changed) {
    // The store is opened into the caller's db, which lets DeleteUrlCacheEntry put a second
    // question to the same connection.
    if (DWORD e = OpenStore(false, db))
        return e;
    TSqliteStatement statement(db, sql);
    statement.BindText(1, url);
    if (DWORD e = StepToEnd(statement))
        return e;
    changed = db.Changes() > 0;
    return ERROR_SUCCESS;
}

// Reads the entry after `search.LastId` into the caller's buffer and moves
// on only when it fitted.
DWORD ReadNextEntry(TUrlCacheSearch& search, INTERNET_CACHE_ENTRY_INFO* entryInfo, DWORD& entryInfoSize) {
    TSqliteStatement next(search.Db, "SELECT Id, Url, EntryType, HeaderInfo, LockCount FROM UrlCacheEntries "
                                     "WHERE Id > ?1 ORDER BY Id LIMIT 1");
    next.Bind(1, search.LastId);
    int rc = next.Step();
    if (rc == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW)
        return FromSqlite(rc);
    std::string url = next.ColumnText(1);
    std::string header = next.ColumnBlob(3);
    // The buffer holds the struct, then the URL and the header, each with a terminating NUL. A
    // 20-byte URL and a 100-byte header need 122 bytes beyond the struct.
    size_t needed = sizeof(INTERNET_CACHE_ENTRY_INFO) + url.size() + 1 + header.size() + 1;
    // A null or short buffer gets the needed size back and LastId stays put, so the next call
    // offers the same entry again.
    if (!entryInfo || entryInfoSize < needed) {
        entryInfoSize = static_cast<DWORD>(needed);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    char* texts = reinterpret_cast<char*>(entryInfo) + sizeof(INTERNET_CACHE_ENTRY_INFO);
    std::memcpy(texts, url.c_str(), url.size() + 1);
    char* headerText = texts + url.size() + 1;
    std::memcpy(headerText, header.data(), header.size());
    headerText[header.size()] = '\0';
    // The struct's pointers lead into the caller's own buffer, so they are valid only as long as
    // it is and break if its bytes are copied elsewhere. dwHeaderInfoSize leaves out the added
    // NUL.
    auto* info = new (entryInfo) INTERNET_CACHE_ENTRY_INFO;
    info->dwStructSize = sizeof(INTERNET_CACHE_ENTRY_INFO);
    info->lpszSourceUrlName = texts;
    info->CacheEntryType = static_cast<DWORD>(next.ColumnInt64(2));
    info->dwUseCount = static_cast<DWORD>(next.ColumnInt64(4));
    info->lpHeaderInfo = headerText;
    info->dwHeaderInfoSize = static_cast<DWORD>(header.size());
    search.LastId = next.ColumnInt64(0);
    return ERROR_SUCCESS;
}

} // namespace

void TUrlCacheSearchCloser::operator()(TUrlCacheSearch* search) const {
    delete search;
}

std::string GetUrlCachePath() {
    std::string data = GetLocalAppDataFolder();
    return data.empty() ? std::string() : JoinPath(data, "Tollerbyworks/url-cache.db");
}

DWORD FindFirstUrlCacheEntry(INTERNET_CACHE_ENTRY_INFO* entryInfo, DWORD& entryInfoSize,
                             TUrlCacheSearchPtr& search) {
    search.reset();
    TUrlCacheSearchPtr opened(new TUrlCacheSearch);
    DWORD e = OpenStore(false, opened->Db);
    // A store that was never created is an empty cache, not a failure.
    if (e == ERROR_FILE_NOT_FOUND)
        return ERROR_NO_MORE_ITEMS;
    if (e != ERROR_SUCCESS)
        return e;
    e = ReadNextEntry(*opened, entryInfo, entryInfoSize);
    // The search is handed over only with a first entry. After ERROR_INSUFFICIENT_BUFFER the
    // caller has none and must call FindFirstUrlCacheEntry again with a larger buffer.
    if (e == ERROR_SUCCESS)
        search = std::move(opened);
    return e;
}

DWORD FindNextUrlCacheEntry(TUrlCacheSearch& search, INTERNET_CACHE_ENTRY_INFO* entryInfo,
                            DWORD& entryInfoSize) {
    return ReadNextEntry(search, entryInfo, entryInfoSize);
}

void FindCloseUrlCache(TUrlCacheSearchPtr& search) {
    search.reset();
}

DWORD DeleteUrlCacheEntry(const std::string& url) {
    TSqliteDatabase db;
    bool changed = false;
    if (DWORD e =
            ChangeEntry(db, "DELETE FROM UrlCacheEntries WHERE Url = ?1 AND LockCount = 0", url, changed))
        return e;
    if (changed)
        return ERROR_SUCCESS;
    // No row deleted means the entry is either locked or absent; this query tells which, giving
    // ERROR_ACCESS_DENIED for a locked one.
    TSqliteStatement exists(db, "SELECT 1 FROM UrlCacheEntries WHERE Url = ?1");
    exists.BindText(1, url);
    int rc = exists.Step();
    if (rc == SQLITE_ROW)
        return ERROR_ACCESS_DENIED;
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

DWORD CommitUrlCacheEntry(const std::string& url, DWORD cacheEntryType, const std::string& headerInfo) {
    TSqliteDatabase db;
    if (DWORD e = OpenStore(true, db))
        return e;
    // For a known URL only the type and header change; the row keeps its Id and LockCount, so a
    // commit does not unlock an entry.
    TSqliteStatement upsert(db, "INSERT INTO UrlCacheEntries(Url, EntryType, HeaderInfo) VALUES(?1, ?2, ?3) "
                                "ON CONFLICT(Url) DO UPDATE SET EntryType = ?2, HeaderInfo = ?3");
    upsert.BindText(1, url).Bind(2, cacheEntryType).BindBlob(3, headerInfo);
    return StepToEnd(upsert);
}

DWORD LockUrlCacheEntry(const std::string& url) {
    TSqliteDatabase db;
    bool changed = false;
    // The addition happens inside the UPDATE, so two processes locking at once both count: 0
    // becomes 2. No row changed means the URL is not stored.
    DWORD e =
        ChangeEntry(db, "UPDATE UrlCacheEntries SET LockCount = LockCount + 1 WHERE Url = ?1", url, changed);
    return e != ERROR_SUCCESS ? e : changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

} // namespace bh
