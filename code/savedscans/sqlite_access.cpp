/*
 * Wraps a SQLite connection, its statements and its transactions so that result codes become
 * ESQLiteError. Most calls pass their result to TSQLiteDatabase::Check, which adds the
 * connection's error text. Statements and transactions come from Prepare and BeginTransaction and
 * keep a plain pointer to the database, so it must outlive them and stay at its address.
 */
#include "savedscans/sqlite_access.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/exceptions.h"
#include "platform/sqlite_database.h"

#include <utility>

namespace bh {

namespace {

// The cause in words on screen; the code goes to the diagnostic log.
std::string ErrorMessageOf(int code, const std::string& operation, const std::string& detail) {
    // Logged while the exception is being constructed, so an error that a caller catches and
    // handles still leaves an entry.
    LogDiagnostic("SQLite", "Operation=" + Quoted(operation) + "; Code=" + std::to_string(code) +
                                "; Detail=" + Quoted(detail));
    const std::string cause = detail.empty() ? SqliteResultText(code) : detail;
    return operation + " failed" + (cause.empty() ? std::string(".") : ": " + cause + ".");
}

} // namespace

ESQLiteError::ESQLiteError(int code, const std::string& operation, const std::string& detail)
    : Exception(ErrorMessageOf(code, operation, detail)), fCode(code) {}

// ---- TSQLiteDatabase ----

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, int busyTimeoutMilliseconds) {
    std::string detail;
    const int opened =
        fHandle.Open(fileName, kSqliteOpenReadWriteCreateFullMutex | kSqliteOpenNoFollow, detail);
    // Uses the text that Open returned, whereas the later steps go through Check and ask the
    // connection.
    if (opened != kSqliteOk)
        throw ESQLiteError(opened, "Opening SQLite database", detail);
    // The catalog lies in a folder that others may write.
    Check(fHandle.DistrustStoredSchema(), "Configuring SQLite database");
    Check(fHandle.SetBusyTimeout(busyTimeoutMilliseconds), "Setting SQLite busy timeout");
}

// ErrorText describes the connection's last failure, so call this directly after the operation
// whose result it receives; another call in between could replace the text.
void TSQLiteDatabase::Check(int result, const char* operation) const {
    if (result != kSqliteOk)
        throw ESQLiteError(result, operation, ErrorText());
}

void TSQLiteDatabase::Execute(const std::string& sql) {
    std::string detail;
    const int result = fHandle.Exec(sql.c_str(), detail);
    if (result != kSqliteOk)
        throw ESQLiteError(result, "Executing SQLite statement", detail.empty() ? ErrorText() : detail);
}

TSQLiteStatement TSQLiteDatabase::Prepare(const std::string& sql) {
    return TSQLiteStatement(*this, sql);
}

TSQLiteTransaction TSQLiteDatabase::BeginTransaction() {
    return TSQLiteTransaction(*this);
}

int64_t TSQLiteDatabase::ExecuteScalarInt64(const std::string& sql) {
    TSQLiteStatement statement = Prepare(sql);
    // Finishing without a row is no failure to SQLite, so the connection has no fitting text and
    // the detail is supplied here.
    if (statement.Step() == ssrDone)
        throw ESQLiteError(kSqliteDone, "Reading SQLite scalar", "the query returned no row");
    return statement.ColumnInt64(0);
}

void TSQLiteDatabase::ResetInPlace() {
    Check(fHandle.ResetDatabase(), "Resetting SQLite database");
}

// ---- TSQLiteStatement ----

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase& database, const std::string& sql)
    : fDatabase(&database), fHandle(std::make_unique<TSqliteStatement>(database.Handle(), sql.c_str())) {
    // If preparing failed, this raises out of the constructor, and the already built fHandle
    // member is released on the way.
    database.Check(fHandle->Prepared(), "Preparing SQLite statement");
}

// A moved-from statement has an empty fHandle, so it may only be destroyed or assigned to.
TSQLiteStatement::TSQLiteStatement(TSQLiteStatement&&) noexcept = default;
TSQLiteStatement& TSQLiteStatement::operator=(TSQLiteStatement&&) noexcept = default;
TSQLiteStatement::~TSQLiteStatement() = default;

// The handle's bind calls return nothing here; their outcome is fetched through BindResult right
// after each one.
void TSQLiteStatement::CheckBind(const char* operation) {
    fDatabase->Check(fHandle->BindResult(), operation);
}

void TSQLiteStatement::BindNull(int index) {
    fHandle->BindNull(index);
    CheckBind("Binding SQLite null");
}

void TSQLiteStatement::BindInt64(int index, int64_t value) {
    fHandle->Bind(index, value);
    CheckBind("Binding SQLite integer");
}

void TSQLiteStatement::BindDouble(int index, double value) {
    fHandle->BindDouble(index, value);
    CheckBind("Binding SQLite number");
}

void TSQLiteStatement::BindText(int index, const std::string& value) {
    // std::string's data is never null, so an empty value binds as text.
    fHandle->BindText(index, std::string_view(value.c_str(), value.size()));
    CheckBind("Binding SQLite text");
}

// A row and the end of the results are both normal outcomes; any other code, such as a busy
// database, raises.
TSQLiteStepResult TSQLiteStatement::Step() {
    const int result = fHandle->Step();
    if (result == kSqliteRow)
        return ssrRow;
    if (result == kSqliteDone)
        return ssrDone;
    throw ESQLiteError(result, "Stepping SQLite statement", fDatabase->ErrorText());
}

// When the reset itself fails, Check raises before the bindings are cleared.
void TSQLiteStatement::Reset() {
    fDatabase->Check(fHandle->Reset(), "Resetting SQLite statement");
    fDatabase->Check(fHandle->ClearBindings(), "Clearing SQLite bindings");
}

bool TSQLiteStatement::ColumnIsNull(int index) const {
    return fHandle->ColumnType(index) == kSqliteNullColumn;
}

int64_t TSQLiteStatement::ColumnInt64(int index) const {
    return fHandle->ColumnInt64(index);
}

double TSQLiteStatement::ColumnDouble(int index) const {
    return fHandle->ColumnDouble(index);
}

std::string TSQLiteStatement::ColumnText(int index) const {
    return fHandle->ColumnText(index);
}

// ---- TSQLiteTransaction ----

TSQLiteTransaction::TSQLiteTransaction(TSQLiteDatabase& database) : fDatabase(&database) {
    // If this raises, the object was never constructed and its destructor does not run, so no
    // ROLLBACK is sent for a transaction that did not begin.
    fDatabase->Execute("BEGIN IMMEDIATE");
}

// Marks the source as completed, so that only the new object ends the transaction.
TSQLiteTransaction::TSQLiteTransaction(TSQLiteTransaction&& other) noexcept
    : fDatabase(other.fDatabase), fCompleted(std::exchange(other.fCompleted, true)) {}

TSQLiteTransaction::~TSQLiteTransaction() {
    if (fCompleted)
        return;
    // A destructor must not let an exception out, least of all during unwinding, where it would
    // end the program; the failure is logged instead.
    try {
        fDatabase->Execute("ROLLBACK");
    } catch (...) {
        LogDiagnostic("SQLite", DescribeException(std::current_exception()));
    }
}

void TSQLiteTransaction::Commit() {
    if (fCompleted)
        return;
    fDatabase->Execute("COMMIT");
    // Set only after COMMIT succeeded, so after a failure the caller can try again, or the
    // destructor rolls back.
    fCompleted = true;
}

void TSQLiteTransaction::Rollback() {
    if (fCompleted)
        return;
    // Unlike the destructor, this reports a failure to the caller; fCompleted then stays false and
    // the destructor tries once more.
    fDatabase->Execute("ROLLBACK");
    fCompleted = true;
}

} // namespace bh
