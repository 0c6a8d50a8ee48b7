/*
 * Starts eight threads that each run the same read-only query fifteen times, on a database at rest
 * or on one in WAL mode that other connections hold open. A query that fails or returns the wrong
 * number of rows is counted, and the count must be zero once all threads are joined.
 */
#include "platform/sqlite_database.h"
#include "storage/sqlite_read_only_reader.h"
#include "storage/storage_test_support.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Readers on many threads share only the VFS and its list of pinned
// folders: each call pins, opens and releases on its own.
TEST(ConcurrentSqliteReadsTest, SnapshotsAndLiveReadsOnManyThreads) {
    test::TempFolder folder;
    for (const char* name : {"rest.db", "wal.db"}) {
        TSqliteDatabase db;
        ASSERT_EQ(db.Open(folder / name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
        ASSERT_EQ(db.Exec("CREATE TABLE t(path); INSERT INTO t VALUES('/a'), ('/b'), ('/c')"), SQLITE_OK);
    }
    TSqliteDatabase wal;
    ASSERT_EQ(wal.Open(folder / "wal.db", SQLITE_OPEN_READWRITE), SQLITE_OK);
    // This connection stays open to the end, so the fourth row remains in the write-ahead log
    // without being checkpointed. A reader that looked at the main file alone would find three
    // rows.
    ASSERT_EQ(wal.Exec("PRAGMA journal_mode = WAL; INSERT INTO t VALUES('/d')"), SQLITE_OK);
    test::SqliteShell holder(folder / "wal.db");
    ASSERT_TRUE(holder.Run("SELECT count(*) FROM t;"));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const std::string path = folder / (t % 2 ? "wal.db" : "rest.db");
            // Even threads read rest.db with its 3 rows, odd ones wal.db with 3 + 1 = 4.
            const int expected = t % 2 ? 4 : 3;
            for (int i = 0; i < 15; ++i) {
                int rows = 0;
                bool ok = ExecuteReadOnlySQLiteQuery(path, "SELECT path FROM t",
                                                     [&](const ISQLiteReadOnlyRowPtr& row) {
                                                         // Counts only rows with text, so a row that arrives
                                                         // empty makes the query fail the check too.
                                                         rows += !row->TextValue(0).empty();
                                                         return true;
                                                     });
                if (!ok || rows != expected)
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace bh
