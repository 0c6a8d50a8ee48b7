/*
 * Exercises read-only SQLite connections opened by file name through a pinned folder. The fixture
 * writes a real database with an ordinary connection, pins its folder and opens a snapshot handle
 * of the file. The tests then open connections on that pin, passing the snapshot or a null pointer
 * for the live file, and compare the SQLite codes that come back. A pin serves one open connection
 * at a time, so a test closes one before it expects the next to open.
 */
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/sqlite_pinned_reader.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace bh {
namespace {

class PinnedSqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSqliteDatabase db;
        ASSERT_EQ(db.Open(fFolder / "app.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
        // No transaction is opened, so both statements commit by themselves and the row exists
        // before the snapshot handle is opened below.
        ASSERT_EQ(db.Exec("CREATE TABLE t(v); INSERT INTO t VALUES('0123456789')"), SQLITE_OK);
        bool isReparsePoint = false;
        DWORD errorCode = 0;
        ASSERT_TRUE(TSafeDirectoryPathPin::TryCreate(fFolder.Path(), fPin, isReparsePoint, errorCode));
        ASSERT_EQ(fSnapshot.OpenIn(*fPin, "app.db", rpRandom), ERROR_SUCCESS);
    }

    // Discards the rows and returns the first code that is not SQLITE_ROW: SQLITE_DONE when the
    // query ran to its end, otherwise the error that stopped it.
    int Step(const TPinnedSqliteConnection& connection, const char* sql) {
        TSqliteStatement statement(connection.Database(), sql);
        int rc = statement.Step();
        while (rc == SQLITE_ROW)
            rc = statement.Step();
        return rc;
    }

    // Members are destroyed in reverse order, so the snapshot and the pin go before the folder is
    // removed.
    test::TempFolder fFolder;
    std::unique_ptr<TSafeDirectoryPathPin> fPin;
    TReadOnlyFile fSnapshot;
};

TEST_F(PinnedSqliteConnectionTest, ReadsTheSnapshotAndLive) {
    for (const TReadOnlyFile* file :
         {static_cast<const TReadOnlyFile*>(&fSnapshot), static_cast<const TReadOnlyFile*>(nullptr)}) {
        // Declared inside the loop so that the first connection is gone before the second one
        // opens on the same pin.
        TPinnedSqliteConnection connection;
        ASSERT_EQ(connection.Open(*fPin, "app.db", file, {}), SQLITE_OK);
        TSqliteStatement select(connection.Database(), "SELECT v FROM t");
        ASSERT_EQ(select.Step(), SQLITE_ROW);
        EXPECT_EQ(select.ColumnText(0), "0123456789");
        // The low byte of an extended result code is its primary code: 1544 & 0xFF is 8,
        // SQLITE_READONLY.
        EXPECT_EQ(Step(connection, "INSERT INTO t VALUES(1)") & 0xFF, SQLITE_READONLY);
    }
}

TEST_F(PinnedSqliteConnectionTest, GuardsStopLongQueriesAndLongValues) {
    TPinnedSqliteConnection stopped;
    ASSERT_EQ(stopped.Open(*fPin, "app.db", &fSnapshot, {.TimeLimit = std::chrono::milliseconds(0)}),
              SQLITE_OK);
    // The recursion has no end of its own, so only the guard can stop it; a limit of 0 ms has run
    // out at once.
    EXPECT_EQ(Step(stopped,
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"),
              SQLITE_INTERRUPT);
    stopped.Close();

    int asked = 0;
    TPinnedSqliteConnection cancelled;
    // The first two calls answer false and the third true, so the query starts and is then
    // interrupted.
    ASSERT_EQ(cancelled.Open(*fPin, "app.db", &fSnapshot, {.ShouldStop = [&] { return ++asked > 2; }}),
              SQLITE_OK);
    EXPECT_EQ(Step(cancelled,
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"),
              SQLITE_INTERRUPT);
    cancelled.Close();

    TPinnedSqliteConnection shortValues;
    // The stored value has 10 characters and passes the limit of 24; joined three times it has 30
    // and does not.
    ASSERT_EQ(shortValues.Open(*fPin, "app.db", &fSnapshot, {.MaxValueLength = 24}), SQLITE_OK);
    EXPECT_EQ(Step(shortValues, "SELECT v FROM t"), SQLITE_DONE);
    EXPECT_EQ(Step(shortValues, "SELECT v||v||v FROM t"), SQLITE_TOOBIG);
}

TEST_F(PinnedSqliteConnectionTest, OneConnectionPerFolderAndOnlyItsDatabase) {
    TPinnedSqliteConnection first, second;
    ASSERT_EQ(first.Open(*fPin, "app.db", &fSnapshot, {}), SQLITE_OK);
    EXPECT_NE(second.Open(*fPin, "app.db", &fSnapshot, {}), SQLITE_OK);
    first.Close();
    EXPECT_EQ(second.Open(*fPin, "app.db", &fSnapshot, {}), SQLITE_OK);
    second.Close();
    TPinnedSqliteConnection other;
    EXPECT_NE(other.Open(*fPin, "missing.db", nullptr, {}), SQLITE_OK);
    EXPECT_NE(other.Open(*fPin, "../app.db", nullptr, {}), SQLITE_OK);
    // Names outside a registered folder never reach a file.
    TSqliteDatabase direct;
    EXPECT_NE(direct.Open("file://" + fFolder / "app.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                          "brenhavel-pinned-read-only"),
              SQLITE_OK);
    // On Linux this path leads through the pin's open descriptor to the existing database, so the
    // refusal is not due to a missing file.
    EXPECT_NE(direct.Open("/proc/self/fd/" + std::to_string(fPin->GetHandle()) + "/app.db",
                          SQLITE_OPEN_READONLY, "brenhavel-pinned-read-only"),
              SQLITE_OK);
}

} // namespace
} // namespace bh
