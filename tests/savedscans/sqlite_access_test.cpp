// The catalog's SQLite layer on real database files: its errors, scalars,
// transactions, texts, and a write that meets another process's lock.

#include "savedscans/sqlite_access.h"
#include "support/fed_tool.h"
#include "support/temp_folder.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Exercises the SQLite wrapper on a database file in a temporary folder, checking the results that
// callers depend on: error codes and texts, row counts after commit and rollback, and stored
// bytes. Most tests open one connection with a short time-out, create table t and read it back
// through the same connection. The lock test instead sets a second process against the wrapper and
// uses marker files to know when that process holds the lock.
class SqliteAccessTest : public ::testing::Test {
protected:
    test::TempFolder fFolder;
    // Built from fFolder, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    std::string fFile = fFolder / "test.db";

    // Needs a table named t. A connection also counts its own uncommitted rows, so the tests call
    // this once the transaction is over.
    static int64_t Count(TSQLiteDatabase& db) { return db.ExecuteScalarInt64("SELECT count(*) FROM t"); }
};

// The operation and the cause in words; the code is kept for the log.
TEST_F(SqliteAccessTest, ErrorsNameTheOperationAndKeepTheCode) {
    // A given cause is used as it stands and the code does not show in the text; with an empty
    // cause, as below, SQLite's own words for the code are used.
    EXPECT_STREQ(
        ESQLiteError(5, "Rebuilding saved-scan catalog", "the old catalog could not be removed").what(),
        "Rebuilding saved-scan catalog failed: the old catalog could not be removed.");
    EXPECT_STREQ(ESQLiteError(11, "Stepping SQLite statement", "").what(),
                 "Stepping SQLite statement failed: database disk image is malformed.");
    EXPECT_EQ(ESQLiteError(11, "x", "").GetCode(), 11);

    TSQLiteDatabase db(fFile, 100);
    try {
        db.Prepare("SELECT * FROM missing");
        ADD_FAILURE();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_EQ(std::string(e.what()), "Preparing SQLite statement failed: no such table: missing.");
    }
    try {
        // The first statement succeeds and the second one fails, which shows that Execute runs the
        // whole string and not just its first statement.
        db.Execute("CREATE TABLE t(x); CREATE TABLE t(x)");
        ADD_FAILURE();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(std::string(e.what()), "Executing SQLite statement failed: table t already exists.");
    }
    try {
        // SQLite creates a missing file but not its missing folders, hence code 14
        // (SQLITE_CANTOPEN).
        TSQLiteDatabase(fFolder / "no/such/folder.db", 100);
        ADD_FAILURE();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(e.GetCode(), 14);
        EXPECT_EQ(std::string(e.what()).rfind("Opening SQLite database failed: ", 0), 0u);
    }
}

TEST_F(SqliteAccessTest, AScalarWithoutRowRaisesCode101) {
    TSQLiteDatabase db(fFile, 100);
    db.Execute("CREATE TABLE t(x INTEGER)");
    EXPECT_EQ(db.ExecuteScalarInt64("SELECT 42"), 42);
    try {
        // The table is empty, so the query ends with SQLITE_DONE, which is 101, before giving a
        // row.
        db.ExecuteScalarInt64("SELECT x FROM t");
        ADD_FAILURE();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(e.GetCode(), 101);
        EXPECT_STREQ(e.what(), "Reading SQLite scalar failed: the query returned no row.");
    }
}

TEST_F(SqliteAccessTest, ATransactionLeftOpenRollsBackAndCompletedOnesIgnoreMoreCalls) {
    TSQLiteDatabase db(fFile, 100);
    db.Execute("CREATE TABLE t(x INTEGER)");
    try {
        // Declared inside the try block, so unwinding destroys it, and with it the insert, before
        // Count runs.
        TSQLiteTransaction transaction = db.BeginTransaction();
        db.Execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("the owner fails before committing");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Count(db), 0);

    {
        TSQLiteTransaction transaction = db.BeginTransaction();
        db.Execute("INSERT INTO t VALUES (2)");
        transaction.Commit();
        // SQLite reports an error for a COMMIT outside a transaction, so the finished object must
        // swallow the repeated calls.
        transaction.Commit();
        transaction.Rollback();
    }
    EXPECT_EQ(Count(db), 1);
    {
        TSQLiteTransaction transaction = db.BeginTransaction();
        db.Execute("INSERT INTO t VALUES (3)");
        transaction.Rollback();
        transaction.Commit();
    }
    EXPECT_EQ(Count(db), 1);
}

TEST_F(SqliteAccessTest, ValuesRoundTripAndTextsKeepTheirBytes) {
    TSQLiteDatabase db(fFile, 100);
    // Columns without a type have no affinity, so SQLite stores each value in the form in which it
    // was bound.
    db.Execute("CREATE TABLE t(a, b, c, d)");
    TSQLiteStatement insert = db.Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    // U+1F600 lies outside the Basic Multilingual Plane.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x98\x80";
    // Parameters count from 1, result columns from 0. The literal above is split because the hex
    // escape would otherwise swallow the letter e.
    insert.BindText(1, text);
    insert.BindInt64(2, -1234567890123);
    insert.BindDouble(3, 45000.25);
    insert.BindNull(4);
    EXPECT_EQ(insert.Step(), ssrDone);
    // sqlite3_reset alone keeps the old bindings, so the NULL checked in the second row depends on
    // the wrapper clearing them as well.
    insert.Reset();
    insert.BindText(1, "");
    EXPECT_EQ(insert.Step(), ssrDone);

    TSQLiteStatement select = db.Prepare("SELECT a, b, c, d, hex(a), typeof(a) FROM t ORDER BY rowid");
    ASSERT_EQ(select.Step(), ssrRow);
    EXPECT_EQ(select.ColumnText(0), text);
    // SQLite computes the hex text itself, so this shows the stored UTF-8 bytes: C3BC for the u
    // umlaut, F09F9880 for the emoji.
    EXPECT_EQ(select.ColumnText(4), "4772C3BCC39F6520F09F9880");
    EXPECT_EQ(select.ColumnInt64(1), -1234567890123);
    EXPECT_EQ(select.ColumnDouble(2), 45000.25);
    EXPECT_TRUE(select.ColumnIsNull(3));
    EXPECT_EQ(select.ColumnText(3), "");
    // The second row: an empty text is text, and Reset cleared the other bindings.
    ASSERT_EQ(select.Step(), ssrRow);
    EXPECT_FALSE(select.ColumnIsNull(0));
    EXPECT_EQ(select.ColumnText(5), "text");
    EXPECT_TRUE(select.ColumnIsNull(1));
    EXPECT_EQ(select.Step(), ssrDone);
}

// Another process (the sqlite3 shell) holds the write lock with BEGIN IMMEDIATE.
TEST_F(SqliteAccessTest, AWriteWaitsForAnotherProcessAndFailsWithCode5AfterTheTimeOut) {
    {
        TSQLiteDatabase db(fFile, 100);
        db.Execute("CREATE TABLE t(x INTEGER)");
    }
    const std::string locked = fFolder / "locked";
    test::FedTool shell({"sqlite3", fFile});
    ASSERT_TRUE(shell.Started());
    // The shell works through its input in order, so the marker file appears only once the lock is
    // held.
    shell.Send("BEGIN IMMEDIATE;\nINSERT INTO t VALUES (1);\n.system touch " + locked + "\n");
    ASSERT_TRUE(test::WaitForFile(locked));

    // Committed while the write waits: the write goes through.
    auto write = std::async(std::launch::async, [this] {
        TSQLiteDatabase db(fFile, 5000);
        TSQLiteTransaction transaction = db.BeginTransaction();
        db.Execute("INSERT INTO t VALUES (2)");
        transaction.Commit();
    });
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    shell.Send("COMMIT;\n");
    // Rethrows an error from the writing thread, and makes sure that its commit is done before the
    // rows are counted.
    write.get();
    {
        TSQLiteDatabase db(fFile, 100);
        EXPECT_EQ(Count(db), 2);
    }

    // Held past the time-out: the write fails with SQLITE_BUSY.
    const std::string lockedAgain = fFolder / "locked-again";
    shell.Send("BEGIN IMMEDIATE;\n.system touch " + lockedAgain + "\n");
    ASSERT_TRUE(test::WaitForFile(lockedAgain));
    const auto start = std::chrono::steady_clock::now();
    try {
        TSQLiteDatabase db(fFile, 5000);
        // No insert follows, so BeginTransaction itself has to ask for the write lock; a plain
        // deferred BEGIN would succeed here.
        TSQLiteTransaction transaction = db.BeginTransaction();
        ADD_FAILURE();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(e.GetCode(), 5);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    }
    shell.Send("ROLLBACK;\n");
    EXPECT_EQ(shell.Finish(), 0);
}

} // namespace
} // namespace bh
