#pragma once
// Read-only SQLite connections to other programs' databases, opened relative
// to a pinned folder. SQLite reaches the database and its side files only
// through a VFS of our own: names are anchored to the pinned folder's
// descriptor, every open is read-only and refuses symbolic links and
// anything but a regular file, and nothing is ever created or deleted.
//
// Two ways to read:
//  - a snapshot: the database file the caller has opened and checked is read
//    as it is (immutable), without locks, journals or write-ahead logs;
//  - live: SQLite's own read-only connection (mode=ro, the shared-memory
//    index only read), for a write-ahead-log database in use.

#include "platform/sqlite_database.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bh {

class TReadOnlyFile;
class TSafeDirectoryPathPin;

// What a connection may do: it stops (SQLITE_INTERRUPT) once ShouldStop
// answers true or TimeLimit has passed since it opened; no text or blob may
// be longer than MaxValueLength bytes.
struct TSqliteReadGuards {
    std::function<bool()> ShouldStop{};
    std::chrono::milliseconds TimeLimit{2000};
    int MaxValueLength = 64 * 1024 * 1024;
};

class TPinnedSqliteConnection {
public:
    TPinnedSqliteConnection();
    ~TPinnedSqliteConnection();
    TPinnedSqliteConnection(const TPinnedSqliteConnection&) = delete;
    TPinnedSqliteConnection& operator=(const TPinnedSqliteConnection&) = delete;

    // Opens the database `name` in the pinned folder. With `snapshot` (the
    // already opened file of that name) it is read as an immutable snapshot
    // of that file; without, live and read-only. Returns the SQLite result
    // code; the connection is hardened (defensive, untrusted schema, query
    // only, no extensions, no memory mapping) before it is handed out. The
    // folder's pin must stay until the connection is closed; one connection
    // per pinned folder at a time.
    int Open(const TSafeDirectoryPathPin& folder, const std::string& name, const TReadOnlyFile* snapshot,
             TSqliteReadGuards guards);

    const TSqliteDatabase& Database() const { return fDatabase; }
    void Close();

    struct TState;

private:
    TSqliteDatabase fDatabase;
    std::unique_ptr<TState> fState;
};

// "file://" and the path's UTF-8 bytes, each byte but A-Z, a-z, 0-9 and
// "-._~/:" written as "%" and two upper-case hexadecimal digits, then
// "?" and the query when it is not empty.
std::string BuildSqliteFileUri(std::string_view path, std::string_view query);

} // namespace bh
