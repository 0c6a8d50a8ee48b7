#include "savedscans/sqlite_access.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <utility>

namespace bh {

namespace {

std::string ErrorMessageOf(int Code, const std::string& Operation, const std::string& Detail) {
    std::string text = Operation + " failed with SQLite error " + std::to_string(Code);
    return Detail.empty() ? text + "." : text + ": " + Detail;
}

} // namespace

ESQLiteError::ESQLiteError(int Code, const std::string& Operation, const std::string& Detail)
    : Exception(ErrorMessageOf(Code, Operation, Detail)), fCode(Code) {}

// ---- TSQLiteDatabase ----

TSQLiteDatabase::TSQLiteDatabase(const std::string& FileName, int BusyTimeoutMilliseconds) {
    std::string detail;
    const int opened =
        fHandle.Open(FileName, kSqliteOpenReadWriteCreateFullMutex | kSqliteOpenNoFollow, detail);
    if (opened != kSqliteOk)
        throw ESQLiteError(opened, "Opening SQLite database", detail);
    // The catalog lies in a folder that others may write.
    Check(fHandle.DistrustStoredSchema(), "Configuring SQLite database");
    Check(fHandle.SetBusyTimeout(BusyTimeoutMilliseconds), "Setting SQLite busy timeout");
}

void TSQLiteDatabase::Check(int Result, const char* Operation) const {
    if (Result != kSqliteOk)
        throw ESQLiteError(Result, Operation, ErrorText());
}

void TSQLiteDatabase::Execute(const std::string& Sql) {
    std::string detail;
    const int result = fHandle.Exec(Sql.c_str(), detail);
    if (result != kSqliteOk)
        throw ESQLiteError(result, "Executing SQLite statement", detail.empty() ? ErrorText() : detail);
}

TSQLiteStatement TSQLiteDatabase::Prepare(const std::string& Sql) {
    return TSQLiteStatement(*this, Sql);
}

TSQLiteTransaction TSQLiteDatabase::BeginTransaction() {
    return TSQLiteTransaction(*this);
}

int64_t TSQLiteDatabase::ExecuteScalarInt64(const std::string& Sql) {
    TSQLiteStatement statement = Prepare(Sql);
    if (statement.Step() == ssrDone)
        throw ESQLiteError(kSqliteDone, "Reading SQLite scalar", "the query returned no row");
    return statement.ColumnInt64(0);
}

void TSQLiteDatabase::ResetInPlace() {
    Check(fHandle.ResetDatabase(), "Resetting SQLite database");
}

// ---- TSQLiteStatement ----

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase& Database, const std::string& Sql)
    : fDatabase(&Database), fHandle(std::make_unique<TSqliteStatement>(Database.Handle(), Sql.c_str())) {
    Database.Check(fHandle->Prepared(), "Preparing SQLite statement");
}

TSQLiteStatement::TSQLiteStatement(TSQLiteStatement&&) noexcept = default;
TSQLiteStatement& TSQLiteStatement::operator=(TSQLiteStatement&&) noexcept = default;
TSQLiteStatement::~TSQLiteStatement() = default;

void TSQLiteStatement::CheckBind(const char* Operation) {
    fDatabase->Check(fHandle->BindResult(), Operation);
}

void TSQLiteStatement::BindNull(int Index) {
    fHandle->BindNull(Index);
    CheckBind("Binding SQLite null");
}

void TSQLiteStatement::BindInt64(int Index, int64_t Value) {
    fHandle->Bind(Index, Value);
    CheckBind("Binding SQLite integer");
}

void TSQLiteStatement::BindDouble(int Index, double Value) {
    fHandle->BindDouble(Index, Value);
    CheckBind("Binding SQLite number");
}

void TSQLiteStatement::BindText(int Index, const std::string& Value) {
    // std::string's data is never null, so an empty value binds as text.
    fHandle->BindText(Index, std::string_view(Value.c_str(), Value.size()));
    CheckBind("Binding SQLite text");
}

TSQLiteStepResult TSQLiteStatement::Step() {
    const int result = fHandle->Step();
    if (result == kSqliteRow)
        return ssrRow;
    if (result == kSqliteDone)
        return ssrDone;
    throw ESQLiteError(result, "Stepping SQLite statement", fDatabase->ErrorText());
}

void TSQLiteStatement::Reset() {
    fDatabase->Check(fHandle->Reset(), "Resetting SQLite statement");
    fDatabase->Check(fHandle->ClearBindings(), "Clearing SQLite bindings");
}

bool TSQLiteStatement::ColumnIsNull(int Index) const {
    return fHandle->ColumnType(Index) == kSqliteNullColumn;
}

int64_t TSQLiteStatement::ColumnInt64(int Index) const {
    return fHandle->ColumnInt64(Index);
}

double TSQLiteStatement::ColumnDouble(int Index) const {
    return fHandle->ColumnDouble(Index);
}

std::string TSQLiteStatement::ColumnText(int Index) const {
    return fHandle->ColumnText(Index);
}

// ---- TSQLiteTransaction ----

TSQLiteTransaction::TSQLiteTransaction(TSQLiteDatabase& Database) : fDatabase(&Database) {
    fDatabase->Execute("BEGIN IMMEDIATE");
}

TSQLiteTransaction::TSQLiteTransaction(TSQLiteTransaction&& other) noexcept
    : fDatabase(other.fDatabase), fCompleted(std::exchange(other.fCompleted, true)) {}

TSQLiteTransaction::~TSQLiteTransaction() {
    if (fCompleted)
        return;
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
    fCompleted = true;
}

void TSQLiteTransaction::Rollback() {
    if (fCompleted)
        return;
    fDatabase->Execute("ROLLBACK");
    fCompleted = true;
}

} // namespace bh
