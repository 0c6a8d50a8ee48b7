/*
 * Keeps one database row per saved-scan file, so that listing scans need not open each file again.
 * The free functions make a store for a single call and turn its exceptions into a fallback or
 * false. Making a store opens the database and creates or rebuilds the schema as its version
 * demands. Reconcile then compares the stored fingerprints with the folder listing and hands new,
 * changed and vanished files to WriteUpdates as one transaction; LoadHeaders runs it before it
 * selects rows. Rows are keyed by the file's name relative to the normalized root folder.
 */
#include "savedscans/scan_catalog.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_time_helpers.h"
#include "platform/directory_path.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_listing.h"
#include "savedscans/saved_scan_removal.h"
#include "savedscans/sqlite_access.h"

#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

// IF NOT EXISTS here and on the indexes lets two processes that both find an empty database run
// CreateSchema one after the other. The primary key on the relative name is what makes kInsertRow
// replace a file's earlier row.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS artifacts (relative_file_name TEXT PRIMARY KEY,artifact_id TEXT "
    "NULL,artifact_kind INTEGER NOT NULL,base_artifact_id TEXT NULL,base_file_name_hint TEXT NOT "
    "NULL,schedule_id TEXT NULL,schedule_name TEXT NOT NULL,display_name TEXT NOT NULL,root_folder TEXT "
    "NOT NULL,volume_root TEXT NOT NULL,volume_serial INTEGER NOT NULL,created REAL NOT NULL,flags "
    "INTEGER NOT NULL,num_files INTEGER NOT NULL,num_folders INTEGER NOT NULL,hash_size INTEGER NOT "
    "NULL,stream_version INTEGER NOT NULL,file_size INTEGER NOT NULL,last_write_time INTEGER NOT "
    "NULL,file_create_date_utc REAL NOT NULL,state INTEGER NOT NULL)";
constexpr const char* kCreateIdIndex = "CREATE INDEX IF NOT EXISTS artifacts_by_id ON artifacts(artifact_id)";
constexpr const char* kCreateBaseIndex =
    "CREATE INDEX IF NOT EXISTS artifacts_by_base ON artifacts(base_artifact_id)";
// The 21 columns stand in the order of the 1-based indexes in BindUpdate; a change here needs the
// same change there.
constexpr const char* kInsertRow =
    "INSERT OR REPLACE INTO artifacts (relative_file_name, artifact_id, artifact_kind, base_artifact_id, "
    "base_file_name_hint, schedule_id, schedule_name, display_name, root_folder, volume_root, volume_serial, "
    "created, flags, num_files, num_folders, hash_size, stream_version, file_size, last_write_time, "
    "file_create_date_utc, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteRow = "DELETE FROM artifacts WHERE relative_file_name = ?";
constexpr const char* kSelectKnown =
    "SELECT relative_file_name, file_size, last_write_time, state FROM artifacts";
// LoadHeaders reads these columns by 0-based position, so their order is fixed by its code. State
// 0 is kCatalogStateRead, which keeps the empty headers of unreadable files out of the result.
constexpr const char* kSelectHeaders =
    "SELECT relative_file_name, artifact_id, artifact_kind, base_artifact_id, base_file_name_hint, "
    "schedule_id, "
    "schedule_name, display_name, root_folder, volume_root, volume_serial, created, flags, num_files, "
    "num_folders, hash_size, stream_version, file_create_date_utc FROM artifacts WHERE state = 0";

// RecordFile and Reconcile both build fingerprints here, so a stored one and a fresh one of an
// unchanged file compare equal.
TScanFileFingerprint FingerprintOf(const TFileStatus& status) {
    return {static_cast<int64_t>(status.Size), FileTimeToInt64(status.LastWriteTime)};
}

TScanFileFingerprint ReadFingerprint(const std::string& fileName) {
    TFileStatus status;
    if (const DWORD error = StatPath(fileName, status); error != ERROR_SUCCESS)
        RaiseOSError(error, fileName);
    return FingerprintOf(status);
}

// The empty GUID is stored as NULL, and ColumnGuid turns NULL back into the empty GUID.
void BindGuid(TSQLiteStatement& statement, int index, const TGUID& guid) {
    if (guid.IsEmpty())
        statement.BindNull(index);
    else
        statement.BindText(index, GuidToString(guid));
}

TGUID ColumnGuid(const TSQLiteStatement& statement, int index) {
    return statement.ColumnIsNull(index) ? TGUID{} : GuidFromCatalogText(statement.ColumnText(index));
}

// Binds all 21 parameters each time, so a reused statement carries nothing over from the row
// before.
void BindUpdate(TSQLiteStatement& statement, const TScanCatalogUpdate& update) {
    const TScanHeader& h = update.Header;
    statement.BindText(1, update.RelativeFileName);
    BindGuid(statement, 2, h.ArtifactId);
    statement.BindInt64(3, h.ArtifactKind);
    BindGuid(statement, 4, h.BaseArtifactId);
    statement.BindText(5, h.BaseFileNameHint);
    BindGuid(statement, 6, h.ScheduleId);
    statement.BindText(7, h.ScheduleName);
    statement.BindText(8, h.DisplayName);
    statement.BindText(9, h.RootFolder);
    statement.BindText(10, h.VolumeRoot);
    statement.BindInt64(11, h.VolumeSerialNumber);
    statement.BindDouble(12, h.CreateDate);
    statement.BindInt64(13, h.Flags);
    statement.BindInt64(14, h.NumFiles);
    statement.BindInt64(15, h.NumFolders);
    statement.BindInt64(16, h.HashSize);
    statement.BindInt64(17, h.Version);
    statement.BindInt64(18, update.Fingerprint.Size);
    statement.BindInt64(19, update.Fingerprint.LastWriteTime);
    statement.BindDouble(20, h.FileCreateDateUtc);
    statement.BindInt64(21, update.State);
}

// Only these two codes justify emptying the catalog. Other errors, such as a busy database, say
// nothing about its content and must reach the caller.
bool IsDamagedCatalog(const ESQLiteError& e) {
    return e.GetCode() == kSqliteCorrupt || e.GetCode() == kSqliteNotADatabase;
}

} // namespace

// Checks length, braces and dashes first, so the fixed positions read below exist. For example,
// {00112233-4455-6677-8899-AABBCCDDEEFF} gives Data1 0x00112233, Data2 0x4455, Data3 0x6677 and
// Data4 starting with 0x88, 0x99.
TGUID GuidFromCatalogText(const std::string& text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return {};
    uint8_t bytes[16] = {};
    size_t at = 1;
    for (uint8_t& byte : bytes) {
        // The dashes at 9, 14, 19 and 24 are met just before bytes 4, 6, 8 and 10.
        if (text[at] == '-')
            ++at;
        const int high = HexDigitValue(text[at]);
        const int low = HexDigitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return {};
        byte = static_cast<uint8_t>(high * 16 + low);
        at += 2;
    }
    TGUID guid;
    // The text has the most significant byte first. Shifting the bytes together gives the same
    // numbers on a host of either byte order.
    guid.Data1 =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

// The root is normalized once here, and RelativeName relies on that when it compares prefixes. The
// folder must exist before Open, because the database file is created inside it.
TScanCatalogStore::TScanCatalogStore(const std::string& rootFolder, TScanCatalogOptions options)
    : fRootFolder(NormalizeDirectoryPath(rootFolder)), fOptions(std::move(options)) {
    if (fRootFolder.empty())
        throw EArgumentException("A scan catalog folder is required");
    if (!ForceDirectories(fRootFolder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, fRootFolder);
    fDatabaseFileName = JoinPath(fRootFolder, kScanCatalogFileName);
    Open();
}

// Defined here and not in the header, where TSQLiteDatabase is only declared and the unique_ptr
// could not destroy it.
TScanCatalogStore::~TScanCatalogStore() = default;

void TScanCatalogStore::Connect() {
    // Closes the old connection before the new one opens; a plain assignment would hold both for a
    // moment. If opening throws, fDatabase stays null.
    fDatabase.reset();
    fDatabase = std::make_unique<TSQLiteDatabase>(fDatabaseFileName, kScanCatalogBusyTimeoutMs);
}

void TScanCatalogStore::Open() {
    try {
        Connect();
        // SQLite reports user_version 0 for a database that never set it, so 0 means a new file.
        // With the current version 2, a catalog marked 1 or 3 is rebuilt and one marked 2 is used
        // as it is.
        const int64_t version = fDatabase->ExecuteScalarInt64("PRAGMA user_version");
        if (version == 0)
            CreateSchema();
        else if (version != kScanCatalogUserVersion)
            Rebuild();
    } catch (const ESQLiteError& e) {
        // Damage may show only at the first statement, so the version query and schema creation
        // are covered by the same handler as the connection.
        if (!IsDamagedCatalog(e))
            throw;
        Rebuild();
    }
}

void TScanCatalogStore::CreateSchema() {
    fDatabase->Execute("PRAGMA journal_mode=WAL");
    fDatabase->Execute("PRAGMA synchronous=NORMAL");
    TSQLiteTransaction transaction = fDatabase->BeginTransaction();
    fDatabase->Execute(kCreateTable);
    fDatabase->Execute(kCreateIdIndex);
    fDatabase->Execute(kCreateBaseIndex);
    fDatabase->Execute("PRAGMA user_version=" + std::to_string(kScanCatalogUserVersion));
    transaction.Commit();
}

void TScanCatalogStore::Rebuild() {
    // Emptied in place: a process that holds the catalog open keeps writing
    // into the file that everyone reads. Removing the file would leave it
    // writing into a deleted one.
    fDatabase.reset();
    try {
        Connect();
        fDatabase->ResetInPlace();
        CreateSchema();
        return;
    } catch (const ESQLiteError&) {
        // The connection must be closed before the files below are deleted.
        fDatabase.reset();
    }
    // The side files go first: a write-ahead log left beside a new database of the same name could
    // be taken for its own.
    DeleteFileByPath(fDatabaseFileName + "-wal");
    DeleteFileByPath(fDatabaseFileName + "-shm");
    DeleteFileByPath(fDatabaseFileName);
    // The results of the deletions are not looked at; whether the main file is still there
    // decides. The busy code does not count as damage, so when Open called Rebuild from its try
    // block, its handler passes this error on and does not rebuild again.
    if (FileExists(fDatabaseFileName))
        throw ESQLiteError(kSqliteBusy, "Rebuilding saved-scan catalog",
                           "the old catalog could not be removed");
    Connect();
    CreateSchema();
}

std::string TScanCatalogStore::RelativeName(const std::string& fileName) const {
    const std::string expanded = NormalizeDirectoryPath(fileName);
    // The slash at the end keeps a sibling out: with the root "/scans", "/scans/Automatic/a" gives
    // "Automatic/a", while "/scans2/a" is refused. The root "/" already ends in one. A path no
    // longer than the prefix names no file below the root and is refused too.
    const std::string prefix = fRootFolder == "/" ? fRootFolder : fRootFolder + "/";
    if (expanded.size() <= prefix.size() || expanded.compare(0, prefix.size(), prefix) != 0)
        throw EArgumentException("The scan file is outside the catalog.");
    return expanded.substr(prefix.size());
}

TScanHeader TScanCatalogStore::ReadHeader(const std::string& fileName) const {
    return fOptions.ReadHeader ? fOptions.ReadHeader(fileName) : TSavedScan::GetHeader(fileName);
}

// Replaces and deletes rows in one transaction, so readers see either the old catalog or the
// finished one. If a step throws, Commit is not reached. Either list may be empty.
void TScanCatalogStore::WriteUpdates(const std::vector<TScanCatalogUpdate>& updates,
                                     const std::vector<std::string>& deletions) {
    TSQLiteTransaction transaction = fDatabase->BeginTransaction();
    if (!updates.empty()) {
        TSQLiteStatement insert = fDatabase->Prepare(kInsertRow);
        for (const TScanCatalogUpdate& update : updates) {
            BindUpdate(insert, update);
            insert.Step();
            // SQLite refuses new bindings on a statement that was stepped and not reset, so each
            // round ends with a reset.
            insert.Reset();
        }
    }
    if (!deletions.empty()) {
        TSQLiteStatement remove = fDatabase->Prepare(kDeleteRow);
        for (const std::string& name : deletions) {
            remove.BindText(1, name);
            remove.Step();
            remove.Reset();
        }
    }
    transaction.Commit();
}

void TScanCatalogStore::RecordFile(const std::string& fileName) {
    TScanCatalogUpdate update;
    // The fingerprint is taken before the header. If the file changes in between, the row holds
    // the older fingerprint, and the next Reconcile sees a difference and reads the file again.
    // The other order could pair an old header with a new fingerprint and hide the change.
    update.Fingerprint = ReadFingerprint(fileName);
    update.Header = ReadHeader(fileName);
    update.RelativeFileName = RelativeName(fileName);
    update.State = kCatalogStateRead;
    WriteUpdates({update}, {});
}

// Works in three steps: load the known rows, compare them with the files on disk, and write the
// differences. No transaction of its own is open while headers are read, so slow files do not hold
// up other writers.
void TScanCatalogStore::Reconcile() {
    std::unordered_map<std::string, TScanCatalogKnownFile> known;
    {
        // The block ends the select before the folder is listed and before WriteUpdates begins its
        // transaction.
        TSQLiteStatement select = fDatabase->Prepare(kSelectKnown);
        while (select.Step() == ssrRow) {
            TScanCatalogKnownFile row;
            row.RelativeFileName = select.ColumnText(0);
            row.Fingerprint = {select.ColumnInt64(1), select.ColumnInt64(2)};
            row.State = static_cast<int32_t>(select.ColumnInt64(3));
            known.emplace(row.RelativeFileName, std::move(row));
        }
    }
    const TSavedScanListing listing = ListSavedScanFiles(fRootFolder);
    // Without the folder's own listing every row would look vanished.
    if (listing.FolderError != ERROR_SUCCESS)
        RaiseOSError(listing.FolderError, fRootFolder);

    std::vector<TScanCatalogUpdate> updates;
    std::unordered_set<std::string> seen;
    for (const TSavedScanFile& file : listing.Files) {
        std::string relative = RelativeName(file.FileName);
        // Noted before the status check, so a file that exists but cannot be examined just now
        // keeps its row and is not taken for a deleted one.
        seen.insert(relative);
        if (file.StatError != ERROR_SUCCESS)
            continue;
        const TScanFileFingerprint fingerprint = FingerprintOf(file.Status);
        // A row is reused only if its header was read and both size and write time match. A file
        // marked unreadable is tried again each time, even when its fingerprint is the same.
        if (auto it = known.find(relative); it != known.end() && it->second.State == kCatalogStateRead &&
                                            it->second.Fingerprint == fingerprint)
            continue;
        TScanCatalogUpdate update;
        update.RelativeFileName = std::move(relative);
        update.Fingerprint = fingerprint;
        try {
            update.Header = ReadHeader(file.FileName);
            update.State = kCatalogStateRead;
        } catch (const std::exception&) {
            // One bad file must not stop the others. It gets an empty header and the unreadable
            // state, which LoadHeaders filters out.
            update.Header = {};
            update.State = kCatalogStateUnreadable;
        }
        updates.push_back(std::move(update));
    }
    std::vector<std::string> deletions;
    // A row whose name was not met in the listing belongs to a file that is gone.
    for (const auto& [name, row] : known)
        if (!seen.contains(name))
            deletions.push_back(name);
    // With nothing to change, no write transaction is started, so the usual listing does not wait
    // for other writers.
    if (!updates.empty() || !deletions.empty())
        WriteUpdates(updates, deletions);
}

std::vector<TScanHeader> TScanCatalogStore::LoadHeaders() {
    Reconcile();
    std::vector<TScanHeader> headers;
    TSQLiteStatement select = fDatabase->Prepare(kSelectHeaders);
    while (select.Step() == ssrRow) {
        // Names are taken only as plain names below the folder, however the row got here.
        const std::string relative = select.ColumnText(0);
        if (!IsPlainRelativeName(relative))
            continue;
        TScanHeader h;
        h.FileName = JoinPath(fRootFolder, relative);
        h.ArtifactId = ColumnGuid(select, 1);
        // Any stored kind other than delta is read as full, so the field holds one of the two
        // known values.
        h.ArtifactKind = select.ColumnInt64(2) == sakDelta ? sakDelta : sakFull;
        h.BaseArtifactId = ColumnGuid(select, 3);
        h.BaseFileNameHint = select.ColumnText(4);
        h.ScheduleId = ColumnGuid(select, 5);
        h.ScheduleName = select.ColumnText(6);
        h.DisplayName = select.ColumnText(7);
        h.RootFolder = select.ColumnText(8);
        h.VolumeRoot = select.ColumnText(9);
        h.VolumeSerialNumber = static_cast<uint32_t>(select.ColumnInt64(10));
        h.CreateDate = select.ColumnDouble(11);
        h.Flags = static_cast<uint32_t>(select.ColumnInt64(12));
        h.NumFiles = select.ColumnInt64(13);
        h.NumFolders = select.ColumnInt64(14);
        h.HashSize = static_cast<uint8_t>(select.ColumnInt64(15));
        h.Version = static_cast<int32_t>(select.ColumnInt64(16));
        h.FileCreateDateUtc = select.ColumnDouble(17);
        headers.push_back(std::move(h));
    }
    return headers;
}

// The catalog comes first; on any exception, the files are read directly. The headers of that
// second way are gathered in a fresh list, so none appears twice.
std::vector<TScanHeader> LoadScanCatalogHeaders(const std::string& folder) {
    try {
        TScanCatalogStore store(folder);
        return store.LoadHeaders();
    } catch (...) {
        LogDiagnostic("ScanCatalog", DescribeException(std::current_exception()));
    }
    std::vector<TScanHeader> headers;
    try {
        if (!DirectoryExists(folder))
            return headers;
        for (const TSavedScanFile& file : ListSavedScanFiles(folder).Files) {
            // The inner handler leaves out just the file that cannot be read. The outer one ends
            // the listing, and the headers gathered so far are still returned.
            try {
                headers.push_back(TSavedScan::GetHeader(file.FileName));
            } catch (const std::exception&) {
            }
        }
    } catch (...) {
        LogDiagnostic("ScanCatalog", DescribeException(std::current_exception()));
    }
    return headers;
}

// Opening the store is inside the try block too, so a folder that cannot be created also gives
// false and does not make the save that was just finished fail.
bool RecordScanInCatalog(const std::string& rootFolder, const std::string& fileName) {
    try {
        TScanCatalogStore store(rootFolder);
        store.RecordFile(fileName);
        return true;
    } catch (...) {
        return false;
    }
}

bool ReconcileScanCatalog(const std::string& rootFolder) {
    try {
        TScanCatalogStore store(rootFolder);
        store.Reconcile();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace bh
