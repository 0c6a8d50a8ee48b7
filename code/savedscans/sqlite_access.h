#pragma once
// The scan catalog's view of SQLite: one connection, prepared statements and
// immediate transactions, where every failure raises ESQLiteError with
// SQLite's result code and a sentence naming the operation. Each object is
// used by one thread; statements and transactions go before their database.

#include "platform/exceptions.h"
#include "platform/sqlite_database.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class ESQLiteError : public Exception {
public:
    // "<Operation> failed: <Detail>.", or without a detail the words of the
    // code; the code itself goes to the diagnostic log.
    ESQLiteError(int code, const std::string& operation, const std::string& detail);
    const char* ClassName() const noexcept override { return "ESQLiteError"; }
    int GetCode() const noexcept { return fCode; }

private:
    int fCode;
};

enum TSQLiteStepResult { ssrRow, ssrDone };

class TSQLiteDatabase;

class TSQLiteStatement {
public:
    TSQLiteStatement(TSQLiteStatement&&) noexcept;
    TSQLiteStatement& operator=(TSQLiteStatement&&) noexcept;
    ~TSQLiteStatement();

    // Parameters count from 1.
    void BindNull(int index);
    void BindInt64(int index, int64_t value);
    void BindDouble(int index, double value);
    // An empty text binds an empty text, not NULL.
    void BindText(int index, const std::string& value);

    TSQLiteStepResult Step();
    // Ready for the next execution, with every binding cleared.
    void Reset();

    // Columns count from 0.
    bool ColumnIsNull(int index) const;
    int64_t ColumnInt64(int index) const;
    double ColumnDouble(int index) const;
    // "" for NULL.
    std::string ColumnText(int index) const;

private:
    friend class TSQLiteDatabase;
    TSQLiteStatement(TSQLiteDatabase& database, const std::string& sql);
    void CheckBind(const char* operation);

    TSQLiteDatabase* fDatabase;
    std::unique_ptr<TSqliteStatement> fHandle;
};

// An immediate transaction ("BEGIN IMMEDIATE": the write lock is taken at the
// start). Destroyed while open, it rolls back and swallows a failure of that.
class TSQLiteTransaction {
public:
    TSQLiteTransaction(TSQLiteTransaction&& other) noexcept;
    TSQLiteTransaction& operator=(TSQLiteTransaction&&) = delete;
    ~TSQLiteTransaction();

    // Nothing once completed; a failing COMMIT leaves the transaction open.
    void Commit();
    void Rollback();

private:
    friend class TSQLiteDatabase;
    explicit TSQLiteTransaction(TSQLiteDatabase& database);

    TSQLiteDatabase* fDatabase;
    bool fCompleted = false;
};

class TSQLiteDatabase {
public:
    // Opens the file for reading and writing, creating it when missing, in
    // serialized mode, and waits up to the time-out for locks held elsewhere.
    // A symbolic link is refused, and nothing stored in the file (a trigger,
    // a view, a function) runs.
    TSQLiteDatabase(const std::string& fileName, int busyTimeoutMilliseconds);
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // One or more statements without results.
    void Execute(const std::string& sql);
    TSQLiteStatement Prepare(const std::string& sql);
    TSQLiteTransaction BeginTransaction();
    // The first column of the first row; code 101 when there is no row.
    int64_t ExecuteScalarInt64(const std::string& sql);
    // Empties the database file in place, also a damaged one.
    void ResetInPlace();

    // The connection's text of its last failure.
    std::string ErrorText() const { return fHandle.ErrorMessage(); }
    // Raises ESQLiteError for a result other than 0.
    void Check(int result, const char* operation) const;
    const TSqliteDatabase& Handle() const { return fHandle; }

private:
    TSqliteDatabase fHandle;
};

} // namespace bh
