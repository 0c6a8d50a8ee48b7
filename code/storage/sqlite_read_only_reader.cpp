/*
 * Runs a query on a database file only after its header, its side files and, for a snapshot, its
 * locks have been examined. The folder is pinned first and the files are opened by name below it;
 * the header and the log files then choose between a snapshot and a live read. Rows reach the
 * callback through a short-lived wrapper around the statement. For a snapshot the same facts are
 * checked again after the connection closes, so rows already delivered count only if the final
 * result is true.
 */
#include "storage/sqlite_read_only_reader.h"

#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/sqlite_pinned_reader.h"
#include "storage/configured_path.h"
#include "storage/sqlite_side_files.h"

#include <sqlite3.h>

namespace bh {

namespace {

// The explicit length keeps the closing NUL, which is part of the 16-byte magic; built from the
// pointer alone the view would end after 15 characters.
constexpr std::string_view kSQLiteMagic("SQLite format 3\0", 16);
// SQLite's lock bytes: pending, reserved and the shared range, from 1 GiB on.
constexpr int64_t kLockByteOffset = 0x40000000;
// One pending byte, one reserved byte and 510 shared bytes make 512.
constexpr int64_t kLockByteLength = 512;

// Borrows the statement of the running query. A callback may keep its shared pointer, so the
// statement can be gone while the row still exists; Invalidate clears the pointer, and the
// accessors test it directly or through IsValidIndex before use.
class TSQLiteReadOnlyRow : public ISQLiteReadOnlyRow {
public:
    explicit TSQLiteReadOnlyRow(const TSqliteStatement* statement) : fStatement(statement) {}
    void Invalidate() { fStatement = nullptr; }

    int ColumnCount() const override { return fStatement ? fStatement->ColumnCount() : 0; }

    TSQLiteColumnKind ColumnKind(int index) const override {
        if (!IsValidIndex(index))
            return sckNull;
        switch (fStatement->ColumnType(index)) {
        case SQLITE_INTEGER:
            return sckInteger;
        case SQLITE_FLOAT:
            return sckFloat;
        case SQLITE_TEXT:
            return sckText;
        case SQLITE_BLOB:
            return sckBlob;
        default:
            return sckNull;
        }
    }

    std::string ColumnName(int index) const override {
        const char* name = IsValidIndex(index) ? fStatement->ColumnName(index) : nullptr;
        return name ? std::string(name) : std::string();
    }

    // The byte count, not a terminator, sets the length, so text with a NUL inside is kept whole.
    std::string TextValue(int index) const override {
        if (ColumnKind(index) != sckText)
            return {};
        const char* text = fStatement->ColumnTextPointer(index);
        return text ? std::string(text, static_cast<size_t>(fStatement->ColumnBytes(index))) : std::string();
    }

    bool CopyText(int index, int maximumSize, std::string& value) const override {
        value.clear();
        if (maximumSize < 0 || ColumnKind(index) != sckText)
            return false;
        // The size first: a text too long is never copied.
        int size = fStatement->ColumnBytes(index);
        if (size < 0 || size > maximumSize)
            return false;
        value = TextValue(index);
        return true;
    }

    bool CopyBlob(int index, int maximumSize, std::string& data) const override {
        data.clear();
        if (maximumSize < 0 || ColumnKind(index) != sckBlob)
            return false;
        int size = fStatement->ColumnBytes(index);
        if (size < 0 || size > maximumSize)
            return false;
        // SQLite gives a null pointer for a blob of no bytes, so this case must succeed before the
        // null test below would reject it.
        if (size == 0)
            return true;
        const void* bytes = fStatement->ColumnBlobPointer(index);
        if (!bytes)
            return false;
        data.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
        return true;
    }

private:
    bool IsValidIndex(int index) const {
        return fStatement && index >= 0 && index < fStatement->ColumnCount();
    }

    // Not owned; null once the row is dead.
    const TSqliteStatement* fStatement;
};

// The header's write and read versions: 1 and 1 (rollback journal) or 2
// and 2 (write-ahead log).
bool ReadSQLiteHeaderMode(const TReadOnlyFile& database, bool& isWal) {
    // Twenty bytes cover the magic (0 to 15) and the two version bytes at 18 and 19. A shorter
    // file, an empty one included, is refused, and so is a mixed pair such as 2 and 1.
    std::string header(20, '\0');
    size_t got = 0;
    if (database.ReadAt(0, header.data(), header.size(), got) != ERROR_SUCCESS || got != header.size() ||
        std::string_view(header).substr(0, 16) != kSQLiteMagic)
        return false;
    if (header[18] == 1 && header[19] == 1)
        isWal = false;
    else if (header[18] == 2 && header[19] == 2)
        isWal = true;
    else
        return false;
    return true;
}

// The snapshot's checks right before it is read: no process holds a lock
// in SQLite's lock-byte range, an existing journal is not hot, and there
// is no write-ahead log.
bool IsDatabaseAtRest(const TReadOnlyFile& database, const TSafeDirectoryPathPin& folder,
                      const std::string& name) {
    bool locked = true;
    if (database.QueryForeignLock(kLockByteOffset, kLockByteLength, locked) != ERROR_SUCCESS || locked)
        return false;
    const uint64_t device = folder.GetIdentity().VolumeSerialNumber;
    TReadOnlyFile journal, wal, shm;
    bool journalExists = false, walExists = false, shmExists = false;
    // The side files are probed again with fresh handles, because one may have appeared since the
    // caller's first look. A journal may stay if it is not hot; a "-wal" or "-shm" file may not.
    if (!OpenSQLiteSideFile(folder, name + "-journal", device, journal, journalExists) ||
        (journalExists && !IsRollbackJournalSafe(journal, folder.GetPath(), device)))
        return false;
    return OpenSQLiteSideFile(folder, name + "-wal", device, wal, walExists) && !walExists &&
           OpenSQLiteSideFile(folder, name + "-shm", device, shm, shmExists) && !shmExists;
}

// The snapshot is still the file it was: same name, inode, size and
// last-write time, in the same folder.
bool IsSnapshotUnchanged(const TReadOnlyFile& database, const TFileStatus& before,
                         const TSafeDirectoryPathPin& folder, const std::string& name) {
    // The open handle shows a change of size or time, but it would go on showing the old file
    // after another was renamed into its place. Opening the name again and comparing device and
    // inode catches that.
    TFileStatus now;
    TReadOnlyFile again;
    return database.Stat(now) == ERROR_SUCCESS && now.Size == before.Size &&
           now.LastWriteTime == before.LastWriteTime &&
           again.OpenIn(folder, name, rpRandom) == ERROR_SUCCESS && again.GetDevice() == before.Device &&
           again.GetInode() == before.Inode;
}

// Steps through the statement until it is done; an error code, or a callback that returns false,
// makes the result false. Each step gets its own row object, so a row kept from an earlier step
// stays dead when the statement moves on.
bool RunQuery(const TPinnedSqliteConnection& connection, const std::string& sql,
              const TSQLiteRowCallback& callback) {
    TSqliteStatement statement(connection.Database(), sql.c_str());
    if (statement.Prepared() != SQLITE_OK)
        return false;
    for (;;) {
        int rc = statement.Step();
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE;
        auto row = std::make_shared<TSQLiteReadOnlyRow>(&statement);
        bool goOn = true;
        try {
            goOn = !callback || callback(row);
        } catch (...) {
            // The statement is destroyed as the exception leaves this function, so a row the
            // callback kept must be cut off from it first.
            row->Invalidate();
            throw;
        }
        row->Invalidate();
        if (!goOn)
            return false;
    }
}

} // namespace

// Both log files or neither must exist. With neither, the file is read as a snapshot even if its
// header says write-ahead log; with both, the header must say so too. For example, a "-wal"
// without "-shm" is refused, as are both files beside a rollback-journal header.
TSQLiteOpenMode ChooseSQLiteOpenMode(bool isWal, bool walExists, bool shmExists) {
    if (walExists != shmExists)
        return somRefused;
    if (!walExists)
        return somImmutableSnapshot;
    return isWal ? somLiveReadOnly : somRefused;
}

bool ExecuteReadOnlySQLiteQuery(const std::string& databasePath, const std::string& sql,
                                const TSQLiteRowCallback& callback,
                                const TReadCancellationCheck& isCancelled) {
    try {
        if (databasePath.empty() || sql.empty() || !IsLocalDrivePath(databasePath) ||
            IsReadCancelled(isCancelled))
            return false;
        const std::string name = ExtractFileName(databasePath);
        std::unique_ptr<TSafeDirectoryPathPin> folder;
        bool isReparsePoint = false;
        DWORD errorCode = ERROR_SUCCESS;
        if (name.empty() || !TSafeDirectoryPathPin::TryCreate(ExtractFileDir(databasePath), folder,
                                                              isReparsePoint, errorCode))
            return false;
        const uint64_t device = folder->GetIdentity().VolumeSerialNumber;

        // First look: the file, its header and which side files exist.
        TReadOnlyFile database;
        TFileStatus opened;
        bool isWal = false;
        if (database.OpenIn(*folder, name, rpRandom, &opened) != ERROR_SUCCESS || opened.Device != device ||
            !ReadSQLiteHeaderMode(database, isWal))
            return false;
        TReadOnlyFile journal, wal, shm;
        bool journalExists = false, walExists = false, shmExists = false;
        // Only the two log files affect the mode. The journal is probed here so that an entry that
        // cannot be opened as a side file refuses the database in either mode.
        if (!OpenSQLiteSideFile(*folder, name + "-journal", device, journal, journalExists) ||
            !OpenSQLiteSideFile(*folder, name + "-wal", device, wal, walExists) ||
            !OpenSQLiteSideFile(*folder, name + "-shm", device, shm, shmExists))
            return false;
        const TSQLiteOpenMode mode = ChooseSQLiteOpenMode(isWal, walExists, shmExists);
        if (mode == somRefused)
            return false;
        // A live read skips this test, since another program may rightly hold locks on a database
        // in use.
        if (mode == somImmutableSnapshot && !IsDatabaseAtRest(database, *folder, name))
            return false;

        TPinnedSqliteConnection connection;
        if (connection.Open(*folder, name, mode == somImmutableSnapshot ? &database : nullptr,
                            TSqliteReadGuards{.ShouldStop = isCancelled}) != SQLITE_OK)
            return false;
        bool completed = RunQuery(connection, sql, callback);
        // Closed before the final checks, so that they cover the whole time in which the
        // connection could read.
        connection.Close();
        // What was read counts only when the folder and the snapshot are
        // still what they were.
        return completed && folder->Revalidate() &&
               (mode != somImmutableSnapshot || IsSnapshotUnchanged(database, opened, *folder, name));
    } catch (...) {
        return false;
    }
}

// Takes the first fitting text but still lets the query run to its end, because stopping early
// would count as failure. With a limit of 5 and the rows "abcdefg", "abc" and "xy", the result is
// "abc". The text is held in a local until the query has succeeded, so the caller's value stays
// empty on failure.
bool ReadSQLiteTextValue(const std::string& databasePath, const std::string& sql, int maximumSize,
                         std::string& value, const TReadCancellationCheck& isCancelled) {
    value.clear();
    if (maximumSize < 0)
        return false;
    bool found = false;
    std::string captured;
    bool completed = ExecuteReadOnlySQLiteQuery(
        databasePath, sql,
        [&](const ISQLiteReadOnlyRowPtr& row) {
            // Once a text is found no further copy is made; CopyText clears its target first and
            // would lose it.
            if (!found && row->ColumnCount() > 0 && row->ColumnKind(0) == sckText)
                found = row->CopyText(0, maximumSize, captured);
            return true;
        },
        isCancelled);
    if (!completed || !found)
        return false;
    value = std::move(captured);
    return true;
}

} // namespace bh
