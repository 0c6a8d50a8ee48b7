/*
 * Wraps an SQLite connection and its prepared statements in owning objects that hand back SQLite's
 * own result codes. A statement is prepared on an open database, bound, stepped, read column by
 * column, and reset before it runs again. A failed prepare is remembered and returned by Step,
 * while bind calls can be chained and leave their code in a member. Win32ErrorFromSqlite
 * translates such codes for callers that work with Win32 errors.
 */
#include "platform/sqlite_database.h"

#include "platform/blocking_check.h"

#include <sqlite3.h>
#include <utility>

namespace bh {

DWORD Win32ErrorFromSqlite(int rc, DWORD corruptCode, DWORD otherCode) {
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517 = 0x205,
    // which gives 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    // SQLITE_ERROR also covers plain SQL errors such as a missing table; these get the code the
    // caller chose for a corrupt file.
    case SQLITE_ERROR:
        return corruptCode;
    default:
        return otherCode;
    }
}

TSqliteDatabase::~TSqliteDatabase() {
    Close();
}

// The source is left with null, so its destructor does not close the connection that moved here.
TSqliteDatabase::TSqliteDatabase(TSqliteDatabase&& other) noexcept : fDb(std::exchange(other.fDb, nullptr)) {}

TSqliteDatabase& TSqliteDatabase::operator=(TSqliteDatabase&& other) noexcept {
    // Without this test, assigning an object to itself would close its connection and lose it.
    if (this != &other) {
        Close();
        fDb = std::exchange(other.fDb, nullptr);
    }
    return *this;
}

int TSqliteDatabase::Open(const std::string& path, int flags, const char* vfsName) {
    std::string errorText;
    return Open(path, flags, errorText, vfsName);
}

int TSqliteDatabase::Open(const std::string& path, int flags, std::string& errorText, const char* vfsName) {
    Close();
    errorText.clear();
    CheckMayBlock("sqlite3_open_v2");
    int rc = sqlite3_open_v2(path.c_str(), &fDb, flags, vfsName);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the error text, so the text is
        // copied first, and it must be closed all the same.
        errorText = ErrorMessage();
        Close();
    }
    return rc;
}

int TSqliteDatabase::Exec(const char* sql) {
    return sqlite3_exec(fDb, sql, nullptr, nullptr, nullptr);
}

int TSqliteDatabase::Exec(const char* sql, std::string& errorText) {
    char* message = nullptr;
    const int rc = sqlite3_exec(fDb, sql, nullptr, nullptr, &message);
    errorText = message ? message : "";
    // SQLite allocated the message, so SQLite must free it, after the copy above; null is
    // accepted.
    sqlite3_free(message);
    return rc;
}

int TSqliteDatabase::SetBusyTimeout(int milliseconds) {
    return sqlite3_busy_timeout(fDb, milliseconds);
}

// Limits what a schema stored in the file can make this connection do: defensive mode on; trusted
// schema, triggers, views and extension loading off. The settings belong to the connection, not to
// the file, so they are needed again after each Open. The first failure returns at once and leaves
// the earlier settings applied.
int TSqliteDatabase::DistrustStoredSchema() {
    const std::pair<int, int> settings[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                            {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                            {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                            {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                            {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}};
    for (const auto& [option, value] : settings) {
        int applied = 0;
        if (const int rc = sqlite3_db_config(fDb, option, value, &applied); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

std::string SqliteResultText(int code) {
    const char* text = sqlite3_errstr(code);
    return text ? std::string(text) : std::string();
}

std::string TSqliteDatabase::ErrorMessage() const {
    // The text describes the latest call on this connection, so read it before making another one.
    return fDb ? std::string(sqlite3_errmsg(fDb)) : std::string();
}

// While the reset flag is on, VACUUM rebuilds the database as an empty one, discarding all
// content. The flag is switched off even if VACUUM failed, so that it does not affect later work,
// and the VACUUM error takes precedence over one from switching it off.
int TSqliteDatabase::ResetDatabase() {
    int rc = sqlite3_db_config(fDb, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_exec(fDb, "VACUUM", nullptr, nullptr, nullptr);
    const int off = sqlite3_db_config(fDb, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    return rc != SQLITE_OK ? rc : off;
}

// Counts the rows of the latest completed INSERT, UPDATE or DELETE; changes made by triggers are
// not included.
int TSqliteDatabase::Changes() const {
    return sqlite3_changes(fDb);
}

int64_t TSqliteDatabase::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(fDb);
}

void TSqliteDatabase::Close() {
    if (fDb)
        sqlite3_close_v2(fDb);
    fDb = nullptr;
}

TSqliteStatement::TSqliteStatement(const TSqliteDatabase& db, const char* sql) {
    // Only the first statement in `sql` is compiled, as no tail pointer is passed. On failure the
    // handle stays null, which the destructor's finalize accepts.
    fPrepareResult = sqlite3_prepare_v2(db.Handle(), sql, -1, &fStatement, nullptr);
}

TSqliteStatement::~TSqliteStatement() {
    sqlite3_finalize(fStatement);
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
    // Parameters count from 1, columns from 0. Each bind overwrites the previous result, so an
    // earlier failure in a chain is no longer visible in fBindResult.
    fBindResult = sqlite3_bind_int64(fStatement, index, value);
    return *this;
}

TSqliteStatement& TSqliteStatement::BindText(int index, std::string_view text) {
    fBindResult =
        sqlite3_bind_text(fStatement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, std::string_view bytes) {
    // A zero-length blob still binds as a blob, not as NULL.
    fBindResult = sqlite3_bind_blob(fStatement, index, bytes.empty() ? "" : bytes.data(),
                                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

TSqliteStatement& TSqliteStatement::BindDouble(int index, double value) {
    fBindResult = sqlite3_bind_double(fStatement, index, value);
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index) {
    fBindResult = sqlite3_bind_null(fStatement, index);
    return *this;
}

int TSqliteStatement::Step() {
    if (fPrepareResult != SQLITE_OK)
        return fPrepareResult;
    return sqlite3_step(fStatement);
}

int TSqliteStatement::Reset() {
    // Bindings survive a reset. The code returned repeats the failure of the latest step, if it
    // failed, and does not mean that the reset itself failed.
    return sqlite3_reset(fStatement);
}

int TSqliteStatement::ClearBindings() {
    return sqlite3_clear_bindings(fStatement);
}

int64_t TSqliteStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(fStatement, column);
}

double TSqliteStatement::ColumnDouble(int column) const {
    return sqlite3_column_double(fStatement, column);
}

int TSqliteStatement::ColumnType(int column) const {
    return sqlite3_column_type(fStatement, column);
}

std::string TSqliteStatement::ColumnText(int column) const {
    // The text is fetched before its length because fetching may convert the value, and the length
    // must be that of the converted text. Passing the length keeps embedded NULs. NULL gives "",
    // so ColumnType is needed to tell the two apart.
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(fStatement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(fStatement, column)))
                : std::string();
}

std::string TSqliteStatement::ColumnBlob(int column) const {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become an
    // empty string.
    auto* bytes = static_cast<const char*>(sqlite3_column_blob(fStatement, column));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(fStatement, column)))
                 : std::string();
}

int TSqliteStatement::ColumnCount() const {
    return sqlite3_column_count(fStatement);
}

const char* TSqliteStatement::ColumnName(int column) const {
    return sqlite3_column_name(fStatement, column);
}

int TSqliteStatement::ColumnBytes(int column) const {
    return sqlite3_column_bytes(fStatement, column);
}

const char* TSqliteStatement::ColumnTextPointer(int column) const {
    // The memory belongs to the statement: the pointer ends with the next step, reset or finalise,
    // or when the column is converted to another type. ColumnText returns a copy instead.
    return reinterpret_cast<const char*>(sqlite3_column_text(fStatement, column));
}

const void* TSqliteStatement::ColumnBlobPointer(int column) const {
    // Has the same lifetime as the text pointer; call ColumnBytes after it for the length.
    return sqlite3_column_blob(fStatement, column);
}

} // namespace bh
