/*
 * Checks that SQLite databases are read without changing them, and that a file whose state is
 * doubtful is refused. Databases are made with SQLite itself and then put into a particular state:
 * patched headers, side files, a live or killed writer, links, or changes during a query. Each
 * query goes through a callback that gets one row at a time, and its overall result also depends
 * on checks made after the last row. Most tests use ReadPaths, which folds a refusal into the
 * returned list.
 */
#include "platform/sqlite_database.h"
#include "platform/sqlite_pinned_reader.h"
#include "storage/collected_paths.h"
#include "storage/sqlite_journal_builder.h"
#include "storage/sqlite_read_only_reader.h"
#include "storage/sqlite_text_paths.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {
namespace {

namespace fs = std::filesystem;
using TPaths = std::vector<std::string>;

// A database made with SQLite itself; the connection is closed afterwards.
void MakeDatabase(const std::string& path, const std::vector<std::string>& statements) {
    // The connection closes when db leaves scope, so later steps see a database at rest.
    TSqliteDatabase db;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(db.Open(path, 0x2 | 0x4), 0) << path; // read-write, create
    for (const std::string& sql : statements)
        ASSERT_EQ(db.Exec(sql.c_str()), 0) << sql;
}

// The first row holds one value of each storage kind: text, integer, float, blob and NULL. The
// name may include a subfolder, which is created first.
std::string MakeTorrentDatabase(const test::TempFolder& folder, const std::string& name = "app.db") {
    std::string path = folder / name;
    fs::create_directories(fs::path(path).parent_path());
    MakeDatabase(path, {"CREATE TABLE t(path TEXT, n INTEGER, f REAL, b BLOB, z)",
                        "INSERT INTO t VALUES('/srv/a', 1, 1.5, x'00FF', NULL)",
                        "INSERT INTO t VALUES('/srv/b', 2, 2.5, x'', NULL)"});
    return path;
}

// A refusal becomes the single entry "<refused>", which keeps it apart from an empty table. Rows
// delivered before the failure are dropped.
TPaths ReadPaths(const std::string& database, const TReadCancellationCheck& isCancelled = {}) {
    TPaths paths;
    bool ok = ExecuteReadOnlySQLiteQuery(
        database, "SELECT path FROM t ORDER BY path",
        [&](const ISQLiteReadOnlyRowPtr& row) {
            paths.push_back(row->TextValue(0));
            return true;
        },
        isCancelled);
    if (!ok)
        paths = {"<refused>"};
    return paths;
}

TEST(SqliteReadOnlyReaderTest, ReadsADatabaseAtRest) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    const auto before = fs::last_write_time(path);
    const auto sizeBefore = fs::file_size(path);
    int rows = 0;
    ISQLiteReadOnlyRowPtr kept;
    ASSERT_TRUE(
        ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM t ORDER BY n", [&](const ISQLiteReadOnlyRowPtr& row) {
            // The row pointer is kept beyond its callback on purpose and examined after the query.
            kept = row;
            // The detailed checks apply to the first row only; the second is merely counted.
            if (++rows > 1)
                return true;
            EXPECT_EQ(row->ColumnCount(), 5);
            EXPECT_EQ(row->ColumnName(0), "path");
            // Column 5 is one past the end. Bad indexes give an empty name or sckNull instead of
            // an error.
            EXPECT_EQ(row->ColumnName(5), "");
            EXPECT_EQ(row->ColumnKind(0), sckText);
            EXPECT_EQ(row->ColumnKind(1), sckInteger);
            EXPECT_EQ(row->ColumnKind(2), sckFloat);
            EXPECT_EQ(row->ColumnKind(3), sckBlob);
            EXPECT_EQ(row->ColumnKind(4), sckNull);
            EXPECT_EQ(row->ColumnKind(-1), sckNull);
            EXPECT_EQ(row->TextValue(0), "/srv/a");
            // An integer is not converted to text.
            EXPECT_EQ(row->TextValue(1), "");
            std::string value = "stale";
            // The limit is inclusive: /srv/a has 6 bytes, so 6 passes, while 5 fails and clears
            // the value instead of truncating it.
            EXPECT_TRUE(row->CopyText(0, 6, value));
            EXPECT_EQ(value, "/srv/a");
            EXPECT_FALSE(row->CopyText(0, 5, value));
            EXPECT_EQ(value, "");
            EXPECT_FALSE(row->CopyText(0, -1, value));
            // The limit is ample, so the refusal is due to the column being a blob.
            EXPECT_FALSE(row->CopyText(3, 100, value));
            std::string blob = "stale";
            EXPECT_TRUE(row->CopyBlob(3, 2, blob));
            // The explicit length is needed because the blob starts with a zero byte.
            EXPECT_EQ(blob, std::string("\0\xFF", 2));
            EXPECT_FALSE(row->CopyBlob(3, 1, blob));
            EXPECT_EQ(blob, "");
            EXPECT_FALSE(row->CopyBlob(0, 100, blob));
            EXPECT_FALSE(row->CopyBlob(9, 100, blob));
            return true;
        }));
    EXPECT_EQ(rows, 2);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->ColumnCount(), 0) << "a row kept after its callback is dead";
    EXPECT_EQ(kept->TextValue(0), "");
    // Time and size are compared to show that reading left the file alone.
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(fs::file_size(path), sizeBefore);
    for (const char* side : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(test::EntryExists(path + side)) << side;
}

TEST(SqliteReadOnlyReaderTest, ResultFollowsTheQueryAndTheCallback) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    // A query without rows succeeds, and the callback may be empty even when there are rows.
    EXPECT_TRUE(ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM t WHERE n > 5", {}));
    EXPECT_TRUE(ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM t", nullptr));
    // A callback that returns false ends the query and makes its result false.
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM t",
                                            [](const ISQLiteReadOnlyRowPtr&) { return false; }));
    // The exception must not escape; it turns into a false result.
    EXPECT_FALSE(
        ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM t", [](const ISQLiteReadOnlyRowPtr&) -> bool {
            throw std::runtime_error("callback failed");
        }));
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, "SELECT * FROM missing", {}));
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, "", {}));
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery("", "SELECT 1", {}));
    // Relative paths are refused, as are empty ones.
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery("app.db", "SELECT 1", {}));
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(folder / "missing.db", "SELECT 1", {}));

    std::string value = "stale";
    // No row means no value: the result is false and the stale text is cleared.
    EXPECT_FALSE(ReadSQLiteTextValue(path, "SELECT path FROM t WHERE n > 5", 100, value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(ReadSQLiteTextValue(path, "SELECT path FROM t", -1, value));
    MakeDatabase(folder / "texts.db",
                 {"CREATE TABLE v(s)", "INSERT INTO v VALUES(7)", "INSERT INTO v VALUES('far too long')",
                  "INSERT INTO v VALUES('fits')", "INSERT INTO v VALUES('late')", "CREATE TABLE e(s)",
                  "INSERT INTO e VALUES('')"});
    // The first text that fits wins: 7 is not text, 'far too long' exceeds 4 bytes, 'fits' has
    // exactly 4, and 'late' is never returned.
    EXPECT_TRUE(ReadSQLiteTextValue(folder / "texts.db", "SELECT s FROM v ORDER BY rowid", 4, value));
    EXPECT_EQ(value, "fits");
    // An empty text is a value of its own, so it succeeds even with a limit of 0.
    EXPECT_TRUE(ReadSQLiteTextValue(folder / "texts.db", "SELECT s FROM e", 0, value));
    EXPECT_EQ(value, "");
}

TEST(SqliteReadOnlyReaderTest, NothingIsWrittenCreatedOrLoaded) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    const auto before = fs::last_write_time(path);
    // The division binds tighter than the plus, so the full path is formed before it is put
    // between the SQL quotes. The list includes SELECT load_extension, which looks like a plain
    // read, and two statements that would create another file.
    for (const std::string& sql : std::vector<std::string>{
             "INSERT INTO t(path) VALUES('/x')", "DELETE FROM t", "CREATE TABLE x(a)",
             "PRAGMA user_version = 5", "ATTACH DATABASE '" + folder / "attached.db" + "' AS other",
             "SELECT load_extension('/tmp/none')", "VACUUM INTO '" + folder / "copy.db" + "'"})
        EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, sql, {})) << sql;
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_FALSE(test::EntryExists(folder / "attached.db"));
    EXPECT_FALSE(test::EntryExists(folder / "copy.db"));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"}));
}

TEST(SqliteReadOnlyReaderTest, CancellationStopsARunningQuery) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    int checks = 0;
    // The recursion has no end and never yields a row, so a check made only between rows would
    // hang here. The first three checks let the query continue and the fourth stops it.
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(
        path, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", {},
        [&] { return ++checks > 3; }));
    EXPECT_GT(checks, 3);
    EXPECT_EQ(ReadPaths(path, [] { return true; }), TPaths{"<refused>"});
}

TEST(SqliteReadOnlyReaderTest, HeadersAndSideFilesDecideTheMode) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    ASSERT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"}));
    // Opening for both input and output keeps the contents, so exactly one byte is replaced.
    auto patch = [&](size_t offset, char value) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(value);
    };
    // Byte 19 of the header is the read version and byte 18 the write version; both are 1 in
    // rollback mode and 2 in WAL mode. Each patch is undone before the next one, so every case has
    // a single defect.
    patch(19, 2);
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "versions 1/2";
    patch(19, 1);
    patch(0, 's');
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "not an SQLite file";
    patch(0, 'S');

    // The side files change step by step: only -shm, then both, then only -wal, then none. The
    // header stays in rollback mode throughout, so any log file contradicts it.
    folder.WriteFile("app.db-shm", std::string(32768, '\0'));
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "only -shm";
    folder.WriteFile("app.db-wal", "");
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "both log files and a rollback header";
    fs::remove(path + "-shm");
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "only -wal";
    fs::remove(path + "-wal");
    // Reading works again once the side files are gone, which shows the refusals came from them
    // and not from lasting damage.
    ASSERT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"}));
    fs::create_directory(path + "-journal");
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "a side file that is a folder";
    fs::remove(path + "-journal");
    // A plain open of a FIFO for reading waits for a writer, so the reader has to notice the file
    // type without blocking.
    test::MakeFifo(path + "-wal");
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "a side file that is a FIFO";
}

TEST(SqliteReadOnlyReaderTest, ZeroedAndSuperJournalRecords) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    folder.WriteFile("app.db-journal", std::string(4096, '\0'));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"})) << "a zeroed journal is not hot";
    // The header alone, padded to 4096 bytes, is enough to make the journal count as unfinished
    // work.
    folder.WriteFile("app.db-journal", test::Journal(512, 4096, 4096));
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "valid header, no super-journal: hot";
    const std::string super = folder / "app.db-mj5C2A119E4";
    // The record names a super-journal that does not exist yet. In SQLite's protocol a missing
    // super-journal means the transaction was committed, so the journal is stale.
    folder.WriteFile("app.db-journal",
                     test::Journal(512, 4096, 4096, test::SuperJournalRecord({.Name = super})));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"})) << "its super-journal is gone";
    // Only the named file is added; the journal itself is unchanged, yet it is now hot.
    folder.WriteFile("app.db-mj5C2A119E4", "x");
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"}) << "its super-journal exists";
}

TEST(SqliteReadOnlyReaderTest, AHotJournalOfAKilledWriterIsRefused) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    {
        test::SqliteShell writer(path);
        // A small cache makes the writer spill changed pages into the
        // database file before it commits, journalling the old ones.
        ASSERT_TRUE(
            writer.Run("PRAGMA cache_size = 2;\nBEGIN;\nUPDATE t SET path = '/changed';\n"
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
                       " INSERT INTO t(path, b) SELECT '/filler', randomblob(900) FROM c;"));
        // These sizes confirm that the spill happened. Without it the database would still hold
        // its old contents and the case would prove little.
        ASSERT_GT(fs::file_size(path + "-journal"), 8192u);
        ASSERT_GT(fs::file_size(path), 1000000u) << "changed pages reached the database file";
        // Killing the process skips the rollback and leaves the journal beside a half-changed
        // database.
        writer.Kill();
    }
    ASSERT_TRUE(test::EntryExists(path + "-journal"));
    // With no lock left, the journal is the only reason to refuse.
    ASSERT_FALSE(test::IsSqliteLockHeld(path));
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"});
}

TEST(SqliteReadOnlyReaderTest, AWriterHoldingReservedIsRefused) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    test::SqliteShell writer(path);
    // BEGIN IMMEDIATE takes the RESERVED lock before anything is changed, so no journal exists and
    // the lock is the only sign of a writer.
    ASSERT_TRUE(writer.Run("BEGIN IMMEDIATE;"));
    ASSERT_TRUE(test::IsSqliteLockHeld(path));
    EXPECT_FALSE(test::EntryExists(path + "-journal"));
    EXPECT_EQ(ReadPaths(path), TPaths{"<refused>"});
    // The same file is readable once the lock is released.
    ASSERT_TRUE(writer.Run("COMMIT;"));
    ASSERT_FALSE(test::IsSqliteLockHeld(path));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"}));
}

TEST(SqliteReadOnlyReaderTest, AWalDatabaseInUseIsReadLive) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    // WAL mode is stored in the database header, so it persists after this connection closes.
    MakeDatabase(path, {"PRAGMA journal_mode = WAL"});
    test::SqliteShell writer(path);
    // Turning off automatic checkpoints keeps the new row in the -wal file. Reading the main file
    // alone would miss it.
    ASSERT_TRUE(writer.Run("PRAGMA wal_autocheckpoint = 0;\nINSERT INTO t(path) VALUES('/srv/in-wal');"));
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    ASSERT_TRUE(test::EntryExists(path + "-shm"));
    const auto walBefore = fs::last_write_time(path + "-wal");
    const auto shmBefore = fs::last_write_time(path + "-shm");
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b", "/srv/in-wal"}));
    // A live read must leave both log files untouched, not just the database.
    EXPECT_EQ(fs::last_write_time(path + "-wal"), walBefore);
    EXPECT_EQ(fs::last_write_time(path + "-shm"), shmBefore);
    // A normal close would checkpoint and remove the log files; a kill leaves them in place.
    writer.Kill();
    // Left behind by a crash: both log files are still there, read the same way.
    ASSERT_TRUE(test::EntryExists(path + "-wal"));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b", "/srv/in-wal"}));
}

TEST(SqliteReadOnlyReaderTest, ClosedWalDatabaseIsASnapshot) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    MakeDatabase(path, {"PRAGMA journal_mode = WAL", "INSERT INTO t(path) VALUES('/srv/c')"});
    // SQLite removes the -wal when the last connection closes cleanly, so the header says WAL but
    // no log files remain. The row /srv/c has already moved into the main file.
    ASSERT_FALSE(test::EntryExists(path + "-wal"));
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b", "/srv/c"}));
}

TEST(SqliteReadOnlyReaderTest, LinksFifosAndSwappedFoldersAreRefused) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder, "data/app.db");
    // The link leads to a valid database, so it is refused for being a link.
    test::MakeSymlink(path, folder / "data/link.db");
    EXPECT_EQ(ReadPaths(folder / "data/link.db"), TPaths{"<refused>"});
    // Here the file itself is regular and only a folder on the way to it is a link.
    test::MakeSymlink(folder / "data", folder / "data-link");
    EXPECT_EQ(ReadPaths(folder / "data-link/app.db"), TPaths{"<refused>"});
    test::MakeFifo(folder / "data/fifo.db");
    EXPECT_EQ(ReadPaths(folder / "data/fifo.db"), TPaths{"<refused>"});
    fs::create_directory(folder / "data/folder.db");
    EXPECT_EQ(ReadPaths(folder / "data/folder.db"), TPaths{"<refused>"});

    // The folder swapped for a link to a copy while the query runs: what was
    // read no longer belongs to the path that was asked for.
    fs::create_directory(folder / "copy");
    fs::copy_file(path, folder / "copy/app.db");
    int rows = 0;
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, "SELECT path FROM t", [&](const ISQLiteReadOnlyRowPtr&) {
        // The swap happens once, after the first row has been delivered. The second row still
        // comes from the renamed folder, and the query then reports false although the callback
        // agreed to go on.
        if (++rows == 1) {
            fs::rename(folder / "data", folder / "moved");
            test::MakeSymlink(folder / "copy", folder / "data");
        }
        return true;
    }));
    EXPECT_EQ(rows, 2) << "the pinned folder was read to its end";
}

TEST(SqliteReadOnlyReaderTest, ASnapshotChangedWhileReadIsRefused) {
    test::TempFolder folder;
    std::string path = MakeTorrentDatabase(folder);
    // The callback appends 4096 bytes for each row and returns true, so the false result must come
    // from a check made after reading.
    EXPECT_FALSE(ExecuteReadOnlySQLiteQuery(path, "SELECT path FROM t", [&](const ISQLiteReadOnlyRowPtr&) {
        std::ofstream(path, std::ios::app | std::ios::binary) << std::string(4096, '\0');
        return true;
    }));
    // This is the same file as before, now longer. The query runs on it again from a new starting
    // state.
    std::string replaced = folder / "app.db";
    EXPECT_FALSE(
        ExecuteReadOnlySQLiteQuery(replaced, "SELECT path FROM t", [&](const ISQLiteReadOnlyRowPtr&) {
            // The replacement has the same bytes, so comparing contents would not reveal it; the
            // path now leads to a different file.
            fs::copy_file(replaced, folder / "new.db", fs::copy_options::overwrite_existing);
            fs::rename(folder / "new.db", replaced);
            return true;
        }));
}

TEST(SqliteReadOnlyReaderTest, PathsWithBlanksAndNonAsciiLetters) {
    test::TempFolder folder;
    // The literal is split because a hex escape takes every hex digit that follows, and the "e" of
    // "es" would become part of \xA9.
    std::string path = MakeTorrentDatabase(folder, "donn\xC3\xA9"
                                                   "es %20?#/ma base \xE2\x82\xAC.db");
    EXPECT_EQ(ReadPaths(path), (TPaths{"/srv/a", "/srv/b"}));
    // Slashes stay as separators while blanks and non-ASCII bytes are percent-encoded.
    EXPECT_EQ(BuildSqliteFileUri("/My Data/\xC3\xA9.db", "immutable=1"),
              "file:///My%20Data/%C3%A9.db?immutable=1");
    // The characters ?, # and % would change the meaning of a URI and are encoded, while the colon
    // stays. An empty query adds no question mark.
    EXPECT_EQ(BuildSqliteFileUri("/a:b/c?d#e%f", ""), "file:///a:b/c%3Fd%23e%25f");
}

TEST(CollectSQLiteTextPathsTest, PathColumnsAndBencodedBlobs) {
    test::TempFolder folder;
    const std::string db = folder / "torrents.db";
    // For /srv/from-blob, which has 14 bytes, this gives d9:save_path14:/srv/from-blobe.
    auto bencoded = [](const std::string& savePath) {
        return "d9:save_path" + std::to_string(savePath.size()) + ":" + savePath + "e";
    };
    // Produces the digits of an SQL blob literal, two per byte, so that "d" becomes 64.
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes)
            out += std::string{digits[c >> 4], digits[c & 15]};
        return out;
    };
    // The table name contains a quote, doubled in SQL but passed on undoubled, so the collector
    // has to quote it itself. The rows mix usable paths with NULL, an empty text, a number and a
    // blob that isn't bencoded.
    MakeDatabase(
        db,
        {"CREATE TABLE \"tor\"\"rents\"(id, Save_Path TEXT, target_save_path, libtorrent_resume_data BLOB,"
         " name TEXT)",
         "INSERT INTO \"tor\"\"rents\" VALUES(1, '/srv/Films', NULL, x'" + hex(bencoded("/srv/from-blob")) +
             "', '/not/a/path/column')",
         "INSERT INTO \"tor\"\"rents\" VALUES(2, '/srv/films', '/srv/target', x'" + hex("not bencode") +
             "', 'x')",
         "INSERT INTO \"tor\"\"rents\" VALUES(3, '', 5, NULL, 'y')"});
    TPathList paths;
    // An entry already present keeps its place and is not added again by row 2.
    paths.Add("/srv/target");
    // The blob column is named in another case and still found. Its path comes after those of the
    // text columns, even after /srv/films from a later row. The column called name is ignored
    // although it holds an absolute path.
    CollectSQLiteTextPaths(db, "tor\"rents", paths, "LIBTORRENT_RESUME_DATA", {});
    EXPECT_EQ(paths.Items(), (TPaths{"/srv/target", "/srv/Films", "/srv/films", "/srv/from-blob"}));

    // The folding list treats /srv/Films and /srv/films as one and keeps the first spelling. No
    // blob column is given, so /srv/from-blob is absent.
    TPathList folded(TNameComparison::CaseInsensitive);
    CollectSQLiteTextPaths(db, "tor\"rents", folded, "", {});
    EXPECT_EQ(folded.Items(), (TPaths{"/srv/Films", "/srv/target"}));

    // A missing table, an empty table name, an immediate cancellation and a relative database path
    // each add nothing, and none of them throws.
    TPathList none;
    CollectSQLiteTextPaths(db, "missing", none, "", {});
    CollectSQLiteTextPaths(db, "", none, "", {});
    CollectSQLiteTextPaths(db, "tor\"rents", none, "", [] { return true; });
    CollectSQLiteTextPaths("relative.db", "tor\"rents", none, "", {});
    EXPECT_TRUE(none.Empty());
}

} // namespace
} // namespace bh
