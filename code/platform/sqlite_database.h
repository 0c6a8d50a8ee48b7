#pragma once
// Thin RAII over SQLite: a connection and prepared statements. Values reach
// SQL only through bound parameters.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace bh {

// The Win32 code of an SQLite result: success, ERROR_BUSY, ERROR_ACCESS_DENIED,
// ERROR_CANTOPEN, ERROR_DISK_FULL, ERROR_NOT_ENOUGH_MEMORY, `corruptCode` for a
// damaged or foreign file, and `otherCode` for every other failure.
DWORD Win32ErrorFromSqlite(int rc, DWORD corruptCode, DWORD otherCode);

// SQLite's result codes and column type that callers test.
constexpr int kSqliteOk = 0;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
constexpr int kSqliteRow = 100;
constexpr int kSqliteDone = 101;
constexpr int kSqliteNullColumn = 5;
// sqlite3_open_v2's flags: read-write, create, serialized (full mutex).
constexpr int kSqliteOpenReadWriteCreateFullMutex = 0x10006;
// ... and a database file that is a symbolic link is refused.
constexpr int kSqliteOpenNoFollow = 0x01000000;

// SQLite's words for a result code ("database is locked").
std::string SqliteResultText(int code);

class TSqliteDatabase {
public:
    TSqliteDatabase() = default;
    ~TSqliteDatabase();
    TSqliteDatabase(TSqliteDatabase&& other) noexcept;
    TSqliteDatabase& operator=(TSqliteDatabase&& other) noexcept;
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    // sqlite3_open_v2 with the flags (and the named VFS); returns the SQLite
    // result code. A failed open leaves no connection; the second form gives
    // its error text first.
    int Open(const std::string& path, int flags, const char* vfsName = nullptr);
    int Open(const std::string& path, int flags, std::string& errorText, const char* vfsName = nullptr);
    // Runs SQL text without parameters (pragmas, schema, transaction control).
    int Exec(const char* sql);
    // The same, with the error text SQLite gives for a failure ("" for none).
    int Exec(const char* sql, std::string& errorText);
    int SetBusyTimeout(int milliseconds);
    // For a file that someone else may have written: defensive mode, and no
    // triggers, views, functions of the schema or extensions, so that nothing
    // stored in the file runs.
    int DistrustStoredSchema();
    // The connection's text of its last failure; "" without a connection.
    std::string ErrorMessage() const;
    // Empties the database in place (SQLITE_DBCONFIG_RESET_DATABASE and
    // VACUUM), also a damaged one, so that every connection, of any process,
    // keeps using the same file.
    int ResetDatabase();
    int Changes() const;
    int64_t LastInsertRowId() const;
    sqlite3* Handle() const { return fDb; }
    void Close();

private:
    sqlite3* fDb = nullptr;
};

class TSqliteStatement {
public:
    TSqliteStatement(const TSqliteDatabase& db, const char* sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // The result code of preparing.
    int Prepared() const { return fPrepareResult; }

    // Parameters count from 1. BindResult gives the last binding's result code.
    TSqliteStatement& Bind(int index, int64_t value);
    TSqliteStatement& BindText(int index, std::string_view text);
    TSqliteStatement& BindBlob(int index, std::string_view bytes);
    TSqliteStatement& BindDouble(int index, double value);
    TSqliteStatement& BindNull(int index);
    int BindResult() const { return fBindResult; }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Makes the statement ready to run again; ClearBindings sets every parameter to NULL.
    int Reset();
    int ClearBindings();
    int64_t ColumnInt64(int column) const;
    double ColumnDouble(int column) const;
    // The column's SQLite type (SQLITE_INTEGER ... SQLITE_NULL = kSqliteNullColumn).
    int ColumnType(int column) const;
    std::string ColumnText(int column) const;
    std::string ColumnBlob(int column) const;

    // The current row as it is, without copies: the count of columns, a
    // column's name (null
    // when SQLite has none), its size in bytes, and its text or blob bytes
    // (null for none). Pointers stay valid until the next step.
    int ColumnCount() const;
    const char* ColumnName(int column) const;
    int ColumnBytes(int column) const;
    const char* ColumnTextPointer(int column) const;
    const void* ColumnBlobPointer(int column) const;

private:
    sqlite3_stmt* fStatement = nullptr;
    int fPrepareResult = 0;
    int fBindResult = 0;
};

} // namespace bh
