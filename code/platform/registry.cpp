/*
 * Keeps a registry of keys and values in SQLite, one database file per root. Opening a key goes
 * through OpenHive, which connects and makes the schema if needed, then OpenFrom, which walks the
 * path from a starting row to the row id that the key holds. Keys opened from one another share
 * the connection through a shared_ptr, and with it the transaction depth. Value writes and
 * deletions pass through WriteToExistingKey and Transact, so they run in a transaction that first
 * confirms the key's row; Transact can also group several calls into one unit.
 */
#include "platform/registry.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/sqlite_database.h"
#include "platform/text.h"

#include <algorithm>
#include <sqlite3.h>

namespace bh {

// One SQLite connection and its state, kept alive by the keys that share it. The depth lives here
// and not in the key because a SQLite transaction belongs to the connection: a write through one
// key must see that another key has already begun one.
class TRegistryHive {
public:
    TSqliteDatabase Db;
    bool Writable = false;
    int TransactionDepth = 0;
};

namespace {

constexpr int64_t kRootKeyId = 1;
// How long a statement waits for another connection's lock before it fails, here 10 seconds.
constexpr int kBusyTimeoutMs = 10000;

// Names compare with NOCASE, which folds the ASCII letters only.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS RegistryKeys(
    Id INTEGER PRIMARY KEY,
    ParentId INTEGER REFERENCES RegistryKeys(Id) ON DELETE CASCADE,
    Name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(ParentId, Name));
CREATE TABLE IF NOT EXISTS RegistryValues(
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    KeyId INTEGER NOT NULL REFERENCES RegistryKeys(Id) ON DELETE CASCADE,
    Name TEXT NOT NULL COLLATE NOCASE,
    Type INTEGER NOT NULL,
    Data BLOB NOT NULL,
    UNIQUE(KeyId, Name));
INSERT OR IGNORE INTO RegistryKeys(Id, ParentId, Name) VALUES(1, NULL, '');
PRAGMA user_version = 1;
)";

DWORD FromSqlite(int rc) {
    return Win32ErrorFromSqlite(rc, ERROR_BADDB, ERROR_REGISTRY_IO_FAILED);
}

const char* HiveFileName(TRegistryRoot root) {
    switch (root) {
    case HKEY_CURRENT_USER:
        return "current-user.db";
    case HKEY_LOCAL_MACHINE:
        return "local-machine.db";
    case HKEY_CLASSES_ROOT:
        return "classes-root.db";
    case HKEY_USERS:
        return "users.db";
    case HKEY_CURRENT_CONFIG:
        return "current-config.db";
    }
    return nullptr;
}

// Runs on any hive whose user_version is still 0, also when two processes open a new hive
// together. The second waits at BEGIN IMMEDIATE, then finds the tables and the root row in place,
// which IF NOT EXISTS and OR IGNORE pass over. The version is set in the same transaction as the
// tables, so HasSchema cannot see the one without the other. The journal mode comes first because
// SQLite cannot switch to WAL inside a transaction.
DWORD CreateSchema(TSqliteDatabase& db) {
    // WAL lets readers go on while another process writes.
    db.Exec("PRAGMA journal_mode=WAL");
    int rc = db.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    rc = db.Exec(kSchema);
    if (rc != SQLITE_OK) {
        db.Exec("ROLLBACK");
        return FromSqlite(rc);
    }
    return FromSqlite(db.Exec("COMMIT"));
}

bool HasSchema(const TSqliteDatabase& db) {
    TSqliteStatement version(db, "PRAGMA user_version");
    return version.Step() == SQLITE_ROW && version.ColumnInt64(0) >= 1;
}

DWORD OpenHive(TRegistryRoot root, bool write, std::shared_ptr<TRegistryHive>& out) {
    std::string path = GetRegistryHivePath(root);
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    auto hive = std::make_shared<TRegistryHive>();
    hive->Writable = write;
    int rc;
    if (write) {
        // The hive and the journals SQLite makes beside it are the user's alone.
        ForcePrivateDirectories(ExtractFileDir(path));
        // Has to come before the open: SQLite would otherwise create the file with its default
        // mode, and the journals take their mode from the database file.
        EnsurePrivateFile(path);
        rc = hive->Db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    } else if (!FileExists(path)) {
        // An absent hive reads as empty.
        rc = hive->Db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    } else {
        // Reading a WAL database normally involves writing to the shared-memory file beside it, so
        // read-write is tried first even for a reader. Writable stays false in both cases, which
        // keeps keys of this hive from writing.
        rc = hive->Db.Open(path, SQLITE_OPEN_READWRITE);
        if (rc != SQLITE_OK)
            rc = hive->Db.Open(path, SQLITE_OPEN_READONLY);
    }
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    hive->Db.SetBusyTimeout(kBusyTimeoutMs);
    hive->Db.Exec("PRAGMA foreign_keys=ON");
    if (!HasSchema(hive->Db)) {
        if (DWORD e = CreateSchema(hive->Db))
            return e;
    }
    out = std::move(hive);
    return ERROR_SUCCESS;
}

// One transaction, or a savepoint inside the one already open on the connection.
class TTransactionScope {
public:
    // The write flag counts only for the outermost scope, where BEGIN IMMEDIATE takes the write
    // lock at once. Example: Transact begins at depth 0 and goes to 1; a SetValue in its body
    // opens a savepoint and goes to 2; its RELEASE returns to 1 and the final COMMIT to 0. A
    // failed start leaves the depth alone, and the destructor then does nothing.
    TTransactionScope(TRegistryHive& hive, bool write) : fHive(hive), fOutermost(hive.TransactionDepth == 0) {
        int rc = fHive.Db.Exec(!fOutermost ? "SAVEPOINT RegistryWrite" : write ? "BEGIN IMMEDIATE" : "BEGIN");
        fError = FromSqlite(rc);
        if (!fError)
            ++fHive.TransactionDepth;
    }
    ~TTransactionScope() {
        if (fError || fDone)
            return;
        if (fOutermost) {
            fHive.Db.Exec("ROLLBACK");
        } else {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must
            // follow. Nested scopes can share one name because SQLite takes the most recent
            // savepoint that matches; scopes therefore have to end in reverse order.
            fHive.Db.Exec("ROLLBACK TO RegistryWrite");
            fHive.Db.Exec("RELEASE RegistryWrite");
        }
        --fHive.TransactionDepth;
    }
    TTransactionScope(const TTransactionScope&) = delete;
    TTransactionScope& operator=(const TTransactionScope&) = delete;

    DWORD Error() const { return fError; }
    DWORD Commit() {
        int rc = fHive.Db.Exec(fOutermost ? "COMMIT" : "RELEASE RegistryWrite");
        if (rc != SQLITE_OK)
            return FromSqlite(rc); // the destructor rolls back
        fDone = true;
        --fHive.TransactionDepth;
        return ERROR_SUCCESS;
    }

private:
    TRegistryHive& fHive;
    bool fOutermost;
    bool fDone = false;
    DWORD fError = ERROR_SUCCESS;
};

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "A\\B" with
// two backslashes gives A at 0, nothing at 2 and B at 3. An empty path gives no parts. The views
// point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > pos)
            parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The child key's id, 0 when there is none, -1 on a database error.
int64_t FindChildKey(const TSqliteDatabase& db, int64_t parentId, std::string_view name, DWORD& error) {
    TSqliteStatement find(db, "SELECT Id FROM RegistryKeys WHERE ParentId = ?1 AND Name = ?2");
    find.Bind(1, parentId).BindText(2, name);
    int rc = find.Step();
    if (rc == SQLITE_ROW)
        return find.ColumnInt64(0);
    error = rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Walks (and with `create` makes) the keys of a path below `startId`.
DWORD WalkKeyPath(TSqliteDatabase& db, int64_t startId, std::string_view path, bool create, int64_t& id) {
    // A path without parts leaves the id at the start key, so opening "" gives that key itself. On
    // failure the id may hold a key partway down; callers use it only on success.
    id = startId;
    for (std::string_view name : SplitKeyPath(path)) {
        // Checked when opening too, so an overlong name met on the walk is an invalid parameter
        // and not a missing key.
        if (Utf16Length(name) > kMaxRegistryKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        DWORD error = ERROR_SUCCESS;
        int64_t child = FindChildKey(db, id, name, error);
        if (child < 0)
            return error;
        if (child == 0) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            TSqliteStatement insert(db, "INSERT INTO RegistryKeys(ParentId, Name) VALUES(?1, ?2)");
            insert.Bind(1, id).BindText(2, name);
            int rc = insert.Step();
            if (rc != SQLITE_DONE)
                return FromSqlite(rc);
            child = db.LastInsertRowId();
        }
        id = child;
    }
    return ERROR_SUCCESS;
}

// Runs a statement that returns no rows.
DWORD StepToEnd(TSqliteStatement& statement) {
    int rc = statement.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

} // namespace

// An unknown root or a missing configuration folder gives "", which OpenHive reports as
// ERROR_PATH_NOT_FOUND.
std::string GetRegistryHivePath(TRegistryRoot root) {
    std::string config = GetRoamingAppDataFolder();
    const char* file = HiveFileName(root);
    if (config.empty() || !file)
        return {};
    return JoinPath(config, std::string("Tollerbyworks/registry/") + file);
}

TRegistryKey::TRegistryKey() = default;
TRegistryKey::~TRegistryKey() = default;
// The moved-from key has no hive left, so its methods answer ERROR_INVALID_HANDLE.
TRegistryKey::TRegistryKey(TRegistryKey&&) noexcept = default;
TRegistryKey& TRegistryKey::operator=(TRegistryKey&&) noexcept = default;

void TRegistryKey::Close() {
    fHive.reset();
    fKeyId = 0;
    fWritable = false;
}

// The key is closed first, so a failed open leaves it closed rather than on its old target. Any
// access but Read opens the hive for writing, which creates the database file even when the path
// then turns out to be missing.
DWORD TRegistryKey::Open(TRegistryRoot root, std::string_view path, TRegAccess access, TRegistryKey& key) {
    key.Close();
    const bool userHive = root == HKEY_CURRENT_USER;
    if (access == TRegAccess::ReadWrite && !userHive)
        return ERROR_ACCESS_DENIED;
    std::shared_ptr<TRegistryHive> hive;
    if (DWORD e = OpenHive(root, access != TRegAccess::Read, hive))
        return e;
    return OpenFrom(hive, kRootKeyId, path, access, false, key);
}

DWORD TRegistryKey::Create(TRegistryRoot root, std::string_view path, TRegistryKey& key, TRegAccess access) {
    key.Close();
    if (access == TRegAccess::Read || (access == TRegAccess::ReadWrite && root != HKEY_CURRENT_USER))
        return ERROR_ACCESS_DENIED;
    std::shared_ptr<TRegistryHive> hive;
    if (DWORD e = OpenHive(root, true, hive))
        return e;
    return OpenFrom(hive, kRootKeyId, path, access, true, key);
}

// What counts is whether the hive was opened for writing, not this key's own access: a key opened
// for Read can still give a ReadWrite subkey. CreateSubKey is stricter and needs this key itself
// to be writable. In both, a failure leaves the target key as it was.
DWORD TRegistryKey::OpenSubKey(std::string_view path, TRegAccess access, TRegistryKey& key) const {
    if (!fHive)
        return ERROR_INVALID_HANDLE;
    if (access != TRegAccess::Read && !fHive->Writable)
        return ERROR_ACCESS_DENIED;
    if (DWORD e = CheckExists())
        return e;
    return OpenFrom(fHive, fKeyId, path, access, false, key);
}

DWORD TRegistryKey::CreateSubKey(std::string_view path, TRegistryKey& key) const {
    if (DWORD e = CheckWritable())
        return e;
    return OpenFrom(fHive, fKeyId, path, TRegAccess::ReadWrite, true, key);
}

DWORD TRegistryKey::OpenFrom(const std::shared_ptr<TRegistryHive>& hive, int64_t startId,
                             std::string_view path, TRegAccess access, bool create, TRegistryKey& key) {
    int64_t id = 0;
    DWORD error = WalkKeyPath(hive->Db, startId, path, false, id);
    // Only a missing key takes the write lock.
    if (error == ERROR_FILE_NOT_FOUND && create) {
        TTransactionScope transaction(*hive, true);
        if (DWORD e = transaction.Error())
            return e;
        // The walk starts over under the write lock because another process may have made some of
        // the keys since the first look; those are then found instead of failing the UNIQUE
        // constraint. If a later part fails, the rollback removes the parts already made, so no
        // half path remains.
        error = WalkKeyPath(hive->Db, startId, path, true, id);
        if (!error)
            error = transaction.Commit();
    }
    if (error)
        return error;
    key.fHive = hive;
    key.fKeyId = id;
    key.fWritable = access != TRegAccess::Read && hive->Writable;
    return ERROR_SUCCESS;
}

DWORD TRegistryKey::CheckWritable() const {
    if (!fHive)
        return ERROR_INVALID_HANDLE;
    return fWritable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// A key is only a row id, and the row can be deleted through another key or by another process
// while this one is open.
DWORD TRegistryKey::CheckExists() const {
    if (!fHive)
        return ERROR_INVALID_HANDLE;
    TSqliteStatement find(fHive->Db, "SELECT 1 FROM RegistryKeys WHERE Id = ?1");
    find.Bind(1, fKeyId);
    int rc = find.Step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

DWORD TRegistryKey::QueryValue(std::string_view name, TRegValue& value) const {
    if (DWORD e = CheckExists())
        return e;
    TSqliteStatement find(fHive->Db,
                          "SELECT Name, Type, Data FROM RegistryValues WHERE KeyId = ?1 AND Name = ?2");
    find.Bind(1, fKeyId).BindText(2, name);
    int rc = find.Step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return FromSqlite(rc);
    // Filled only on success. The name comes back in its stored spelling, which can differ in case
    // from the one asked for.
    value.Name = find.ColumnText(0);
    value.Type = static_cast<DWORD>(find.ColumnInt64(1));
    value.Data = find.ColumnBlob(2);
    return ERROR_SUCCESS;
}

DWORD TRegistryKey::GetString(std::string_view name, std::string& text) const {
    return QueryRegValueAs(*this, name, RegValueString, text);
}

DWORD TRegistryKey::GetMultiString(std::string_view name, std::vector<std::string>& items) const {
    return QueryRegValueAs(*this, name, RegValueMultiString, items);
}

DWORD TRegistryKey::GetDword(std::string_view name, uint32_t& result) const {
    return QueryRegValueAs(*this, name, RegValueDword, result);
}

DWORD TRegistryKey::GetQword(std::string_view name, uint64_t& result) const {
    return QueryRegValueAs(*this, name, RegValueQword, result);
}

DWORD TRegistryKey::GetBinary(std::string_view name, std::string& bytes) const {
    return QueryRegValueAs(*this, name, RegValueBinary, bytes);
}

DWORD TRegistryKey::SetValue(std::string_view name, DWORD type, std::string_view data) {
    if (Utf16Length(name) > kMaxRegistryValueNameLength)
        return ERROR_INVALID_PARAMETER;
    return WriteToExistingKey([&]() -> DWORD {
        // An existing value keeps its row, so it keeps its place in EnumValues and its first
        // spelling: setting "foo" over "Foo" changes the type and data, and the name stays "Foo".
        TSqliteStatement upsert(fHive->Db,
                                "INSERT INTO RegistryValues(KeyId, Name, Type, Data) VALUES(?1, ?2, ?3, ?4) "
                                "ON CONFLICT(KeyId, Name) DO UPDATE SET Type = excluded.Type, "
                                "Data = excluded.Data");
        upsert.Bind(1, fKeyId).BindText(2, name).Bind(3, type).BindBlob(4, data);
        return StepToEnd(upsert);
    });
}

// Each item ends with a NUL and nothing more closes the list: {"a", "bc"} becomes the 5 bytes a,
// NUL, b, c, NUL. An empty list gives empty data.
DWORD TRegistryKey::SetMultiString(std::string_view name, const std::vector<std::string>& items) {
    std::string data;
    for (const auto& item : items) {
        data += item;
        data.push_back('\0');
    }
    return SetValue(name, REG_MULTI_SZ, data);
}

DWORD TRegistryKey::SetDword(std::string_view name, uint32_t value) {
    return SetValue(name, REG_DWORD, RegLittleEndian(value, 4));
}

DWORD TRegistryKey::SetQword(std::string_view name, uint64_t value) {
    return SetValue(name, REG_QWORD, RegLittleEndian(value, 8));
}

DWORD TRegistryKey::DeleteValue(std::string_view name) {
    return WriteToExistingKey([&]() -> DWORD {
        TSqliteStatement remove(fHive->Db, "DELETE FROM RegistryValues WHERE KeyId = ?1 AND Name = ?2");
        remove.Bind(1, fKeyId).BindText(2, name);
        if (DWORD e = StepToEnd(remove))
            return e;
        // Changes() tells of the latest statement, so nothing may run between the delete and this
        // line. The error makes Transact roll back, which loses nothing as no row was removed.
        return fHive->Db.Changes() == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    });
}

DWORD TRegistryKey::DeleteSubKey(std::string_view path) {
    // Without this test a path such as "\" would resolve to this key's own row and delete the key
    // with all below it.
    if (SplitKeyPath(path).empty())
        return ERROR_BAD_PATHNAME;
    return WriteToExistingKey([&]() -> DWORD {
        int64_t id = 0;
        // Resolved inside the transaction, so that the id still names the same key when the row is
        // deleted.
        if (DWORD e = WalkKeyPath(fHive->Db, fKeyId, path, false, id))
            return e;
        // The foreign keys take the subkeys and all their values along.
        TSqliteStatement remove(fHive->Db, "DELETE FROM RegistryKeys WHERE Id = ?1");
        remove.Bind(1, id);
        return StepToEnd(remove);
    });
}

// The check runs inside the transaction, so no other process can delete the key between the check
// and the write.
DWORD TRegistryKey::WriteToExistingKey(const std::function<DWORD()>& write) {
    return Transact(TRegTransaction::Write, [&]() -> DWORD {
        if (DWORD e = CheckExists())
            return e;
        return write();
    });
}

DWORD TRegistryKey::EnumSubKeyNames(std::vector<std::string>& names) const {
    if (DWORD e = CheckExists())
        return e;
    names.clear();
    // Name has the NOCASE collation, so the order ignores ASCII case: alpha, Beta, gamma. An error
    // partway leaves the names read so far in the list.
    TSqliteStatement list(fHive->Db, "SELECT Name FROM RegistryKeys WHERE ParentId = ?1 ORDER BY Name");
    list.Bind(1, fKeyId);
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW)
        names.push_back(list.ColumnText(0));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

DWORD TRegistryKey::EnumValues(std::vector<TRegValue>& values) const {
    if (DWORD e = CheckExists())
        return e;
    values.clear();
    // Ids of values grow with each insert and are not reused (AUTOINCREMENT), so this is the order
    // in which the values were first set.
    TSqliteStatement list(fHive->Db,
                          "SELECT Name, Type, Data FROM RegistryValues WHERE KeyId = ?1 ORDER BY Id");
    list.Bind(1, fKeyId);
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW)
        values.push_back({list.ColumnText(0), static_cast<DWORD>(list.ColumnInt64(1)), list.ColumnBlob(2)});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

DWORD TRegistryKey::EnumValueNames(std::vector<std::string>& names) const {
    std::vector<TRegValue> values;
    DWORD e = EnumValues(values);
    // Cleared even when EnumValues fails, so the caller gets no old names, only those read before
    // the error.
    names.clear();
    for (auto& v : values)
        names.push_back(std::move(v.Name));
    return e;
}

// Any error from the body returns before Commit, and the scope's destructor then undoes all that
// the body wrote. For reads, the plain BEGIN gives the body's queries one consistent view while
// other processes write. The body may call the key's own methods, whose transactions become
// savepoints; one that fails undoes only its own work, and the body decides whether to go on.
DWORD TRegistryKey::Transact(TRegTransaction kind, const std::function<DWORD()>& body) {
    if (!fHive)
        return ERROR_INVALID_HANDLE;
    if (kind == TRegTransaction::Write)
        if (DWORD e = CheckWritable())
            return e;
    TTransactionScope transaction(*fHive, kind == TRegTransaction::Write);
    if (DWORD e = transaction.Error())
        return e;
    if (DWORD e = body())
        return e;
    return transaction.Commit();
}

} // namespace bh
