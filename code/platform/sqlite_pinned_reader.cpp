/*
 * Serves SQLite's file access through a VFS that looks up named files in a process-wide registry
 * keyed by folder descriptor. Opening a connection enters its folder there, then hands SQLite a
 * URI containing that descriptor's number. SQLite calls back into PinnedOpen, which answers with a
 * duplicate of the snapshot's descriptor or lets the unix VFS open a checked name. Scratch files
 * without a name go straight to the unix VFS. The registration must therefore exist before SQLite
 * opens and last until it has closed, and the guards' state must outlive the progress handler that
 * points to it.
 */
#include "platform/sqlite_pinned_reader.h"

#include "platform/blocking_check.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace bh {

namespace {

constexpr char kVfsName[] = "brenhavel-pinned-read-only";
// Names the VFS accepts: this prefix, the pinned folder's descriptor, "/"
// and one file name. The prefix is also a real path to the pinned folder,
// so the unix VFS below finds the same files (the shared-memory index too).
constexpr std::string_view kAnchorPrefix = "/proc/self/fd/";

// One open connection's folder: the database's name in it and, for a
// snapshot, a descriptor of the checked database file.
struct TRegistration {
    std::string Name;
    // Empty for a live connection; PinnedOpen chooses between the two ways of reading by whether
    // this holds a descriptor.
    TUniqueFd Snapshot;
};

// The key is the folder descriptor's number, the one thing a VFS method can recover from a file
// name. Lock guards the map because connections on different threads may open and close at the
// same time.
struct TRegistry {
    std::mutex Lock;
    std::unordered_map<int, TRegistration> ByFolder;
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// Splits "/proc/self/fd/7/main.db" into 7 and "main.db". The number must fill the whole part
// before the slash, so "7x" fails, and a further slash, "." or ".." in the name fails because it
// could lead out of the folder. On false the two outputs may already have been changed.
bool ParseAnchoredName(const char* zName, int& folderFd, std::string& name) {
    if (!zName)
        return false;
    std::string_view text(zName);
    if (text.substr(0, kAnchorPrefix.size()) != kAnchorPrefix)
        return false;
    text.remove_prefix(kAnchorPrefix.size());
    size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + slash, folderFd);
    if (ec != std::errc() || end != text.data() + slash || folderFd < 0)
        return false;
    name.assign(text.substr(slash + 1));
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The snapshot file: reads of one descriptor, nothing else.
struct TSnapshotFile {
    // Must stay the first member: SQLite passes a sqlite3_file pointer, which the methods below
    // cast to TSnapshotFile.
    sqlite3_file Base;
    int Fd;
};

// Closes the duplicate that PinnedOpen made; the registration's own descriptor stays open.
int SnapshotClose(sqlite3_file* file) {
    ::close(reinterpret_cast<TSnapshotFile*>(file)->Fd);
    return SQLITE_OK;
}

// Loops because pread may return less than asked. With 1000 bytes left of a 4096-byte request, the
// first call gives 1000, the next gives 0, and the other 3096 bytes are zeroed. pread also leaves
// the file position alone, which matters because duplicated descriptors share it.
int SnapshotRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    int fd = reinterpret_cast<TSnapshotFile*>(file)->Fd;
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        ssize_t n = ::pread(fd, bytes + done, static_cast<size_t>(amount - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SQLITE_IOERR_READ;
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    if (done < amount) {
        // SQLite expects the rest of a short read zeroed.
        std::memset(bytes + done, 0, static_cast<size_t>(amount - done));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int SnapshotWrite(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_READONLY;
}

int SnapshotTruncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_READONLY;
}

int SnapshotSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int SnapshotFileSize(sqlite3_file* file, sqlite3_int64* size) {
    struct stat st {};
    if (::fstat(reinterpret_cast<TSnapshotFile*>(file)->Fd, &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = st.st_size;
    return SQLITE_OK;
}

// Serves as both xLock and xUnlock in the table below. An immutable file needs no locks, so each
// request succeeds without touching the file.
int SnapshotLock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int SnapshotCheckReservedLock(sqlite3_file*, int* result) {
    *result = 0;
    return SQLITE_OK;
}

// SQLITE_NOTFOUND tells SQLite that the request is not handled here, so it goes on with its
// default behaviour.
int SnapshotFileControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}

int SnapshotSectorSize(sqlite3_file*) {
    return 512;
}

int SnapshotDeviceCharacteristics(sqlite3_file*) {
    return SQLITE_IOCAP_IMMUTABLE;
}

// Version 1 of the method table ends at the device characteristics. SQLite does not call the
// shared-memory and mapping entries of such a table, so they can be null.
const sqlite3_io_methods kSnapshotMethods = {
    1,
    SnapshotClose,
    SnapshotRead,
    SnapshotWrite,
    SnapshotTruncate,
    SnapshotSync,
    SnapshotFileSize,
    SnapshotLock,
    SnapshotLock,
    SnapshotCheckReservedLock,
    SnapshotFileControl,
    SnapshotSectorSize,
    SnapshotDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

sqlite3_vfs* UnixVfs() {
    static sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    return unix;
}

// A symbolic link is reported as itself and so is not a regular file. On success `st` holds the
// device and inode that PinnedOpen compares.
bool IsRegularEntry(int folderFd, const std::string& name, struct stat& st) {
    CheckMayBlock("fstatat");
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Clearing pMethods first matters on each failing path: SQLite calls xClose after a failed open
// when the pointer is not null.
int PinnedOpen(sqlite3_vfs*, const char* zName, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    sqlite3_vfs* unix = UnixVfs();
    // SQLite's own scratch files (sorting, temporary tables) have no name.
    if (!zName)
        return unix->xOpen(unix, zName, file, flags, outFlags);
    int folderFd = -1;
    std::string name;
    if (!ParseAnchoredName(zName, folderFd, name))
        return SQLITE_CANTOPEN;
    // Whatever SQLite asked for, a named file is opened read-only. Scratch files have already left
    // above with their own flags.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                       SQLITE_OPEN_DELETEONCLOSE)) |
            SQLITE_OPEN_READONLY;

    int snapshotFd = -1;
    {
        std::lock_guard lock(Registry().Lock);
        auto found = Registry().ByFolder.find(folderFd);
        if (found == Registry().ByFolder.end())
            return SQLITE_CANTOPEN;
        const TRegistration& registration = found->second;
        // The main database must carry the registered name. For "main.db" the side files allowed
        // are "main.db-wal" and "main.db-journal", and a snapshot gets neither, as it is read from
        // the one file alone.
        bool isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        bool isSideFile = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
        if (isDatabase ? name != registration.Name
                       : !isSideFile || registration.Snapshot ||
                             (name != registration.Name + "-wal" && name != registration.Name + "-journal"))
            return SQLITE_CANTOPEN;
        if (registration.Snapshot) {
            // Duplicated while the lock is held, so that a Close on another thread cannot drop the
            // registration in between. The copy belongs to the SQLite file and is closed by
            // SnapshotClose.
            snapshotFd = ::fcntl(registration.Snapshot.Get(), F_DUPFD_CLOEXEC, 0);
            if (snapshotFd < 0)
                return SQLITE_CANTOPEN;
        }
    }
    if (snapshotFd >= 0) {
        auto* snapshot = reinterpret_cast<TSnapshotFile*>(file);
        snapshot->Fd = snapshotFd;
        snapshot->Base.pMethods = &kSnapshotMethods;
        if (outFlags)
            *outFlags = flags;
        return SQLITE_OK;
    }

    // Live: only a regular file, and afterwards the file SQLite opened must
    // be the one that was looked at.
    struct stat before {};
    if (!IsRegularEntry(folderFd, name, before))
        return SQLITE_CANTOPEN;
    int rc = unix->xOpen(unix, zName, file, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    // Starts as moved, so the file is accepted only if the unix VFS clears it. That ties the open
    // file to its path, and the second look ties the path to the device and inode seen before
    // opening; together they catch a file swapped in between.
    int moved = 1;
    struct stat after {};
    if (file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved ||
        !IsRegularEntry(folderFd, name, after) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
        // The unix VFS has already opened the file, so it is closed here, and the cleared pointer
        // keeps SQLite from closing it a second time.
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return SQLITE_OK;
}

// Nothing is ever deleted: SQLite's own scratch files are unlinked by the
// unix VFS as it opens them, and no other program's file is ours to remove.
int PinnedDelete(sqlite3_vfs*, const char*, int) {
    return SQLITE_IOERR_DELETE;
}

// Names outside a registered folder, and questions about write access, are answered with "no" and
// not with an error. A symbolic link counts as present, so SQLite goes on to open it and
// PinnedOpen refuses it, where "absent" would let a side file be silently ignored.
int PinnedAccess(sqlite3_vfs*, const char* zName, int flags, int* result) {
    *result = 0;
    int folderFd = -1;
    std::string name;
    if (!ParseAnchoredName(zName, folderFd, name))
        return SQLITE_OK;
    {
        std::lock_guard lock(Registry().Lock);
        if (!Registry().ByFolder.contains(folderFd))
            return SQLITE_OK;
    }
    if (flags == SQLITE_ACCESS_READWRITE)
        return SQLITE_OK;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SQLITE_OK;
    // As the unix VFS: an empty regular file counts as absent.
    *result = !S_ISREG(st.st_mode) || st.st_size > 0;
    return SQLITE_OK;
}

// Copies the name unchanged. Resolving the /proc link would replace the descriptor with an
// ordinary path, which could later lead to another folder and which ParseAnchoredName would
// refuse. The size check counts the terminating null.
int PinnedFullPathname(sqlite3_vfs*, const char* zName, int outSize, char* out) {
    int folderFd = -1;
    std::string name;
    if (!ParseAnchoredName(zName, folderFd, name))
        return SQLITE_CANTOPEN;
    size_t length = std::strlen(zName);
    if (length + 1 > static_cast<size_t>(outSize))
        return SQLITE_CANTOPEN;
    std::memcpy(out, zName, length + 1);
    return SQLITE_OK;
}

// A null handle makes every attempt to load a shared library through this VFS fail.
void* PinnedDlOpen(sqlite3_vfs*, const char*) {
    return nullptr;
}

void PinnedDlError(sqlite3_vfs*, int size, char* out) {
    if (size > 0)
        out[0] = '\0';
}

void (*PinnedDlSym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}

void PinnedDlClose(sqlite3_vfs*, void*) {}

// This and the forwarders below pass the unix VFS as the first argument, because its methods
// expect their own object. EnsureVfs has checked that it exists.
int PinnedRandomness(sqlite3_vfs*, int size, char* out) {
    return UnixVfs()->xRandomness(UnixVfs(), size, out);
}

int PinnedSleep(sqlite3_vfs*, int microseconds) {
    return UnixVfs()->xSleep(UnixVfs(), microseconds);
}

int PinnedCurrentTime(sqlite3_vfs*, double* now) {
    return UnixVfs()->xCurrentTime(UnixVfs(), now);
}

int PinnedGetLastError(sqlite3_vfs*, int size, char* out) {
    return UnixVfs()->xGetLastError(UnixVfs(), size, out);
}

int PinnedCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return UnixVfs()->xCurrentTimeInt64(UnixVfs(), now);
}

// Registers the VFS once; false when SQLite has no unix VFS.
bool EnsureVfs() {
    // The outcome is kept for the life of the process, a failure too. Version 2 is required
    // because xCurrentTimeInt64, forwarded above, was added in it.
    static const bool registered = [] {
        sqlite3_vfs* unix = UnixVfs();
        if (!unix || unix->iVersion < 2)
            return false;
        // Static because SQLite keeps the pointer after registration.
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        // SQLite allocates this many bytes per open file before it calls xOpen, so the size must
        // fit both the unix VFS's file and TSnapshotFile.
        vfs.szOsFile = std::max(unix->szOsFile, static_cast<int>(sizeof(TSnapshotFile)));
        vfs.mxPathname = std::max(unix->mxPathname, 1024);
        vfs.zName = kVfsName;
        vfs.xOpen = PinnedOpen;
        vfs.xDelete = PinnedDelete;
        vfs.xAccess = PinnedAccess;
        vfs.xFullPathname = PinnedFullPathname;
        vfs.xDlOpen = PinnedDlOpen;
        vfs.xDlError = PinnedDlError;
        vfs.xDlSym = PinnedDlSym;
        vfs.xDlClose = PinnedDlClose;
        vfs.xRandomness = PinnedRandomness;
        vfs.xSleep = PinnedSleep;
        vfs.xCurrentTime = PinnedCurrentTime;
        vfs.xGetLastError = PinnedGetLastError;
        vfs.xCurrentTimeInt64 = PinnedCurrentTimeInt64;
        // The 0 keeps this from becoming the default VFS; connections that do not name it are
        // unaffected.
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered;
}

} // namespace

struct TPinnedSqliteConnection::TState {
    int FolderFd = -1;
    TSqliteReadGuards Guards;
    std::chrono::steady_clock::time_point Started;
};

namespace {

// SQLite's progress handler: a nonzero answer interrupts the running statement. Time counts from
// Open, not from each statement, so a connection kept past its limit has later queries stopped as
// well. An exception must not travel through SQLite's C code, so one from ShouldStop counts as a
// request to stop.
int StopWhenAsked(void* context) {
    auto* state = static_cast<TPinnedSqliteConnection::TState*>(context);
    if (std::chrono::steady_clock::now() - state->Started > state->Guards.TimeLimit)
        return 1;
    try {
        return state->Guards.ShouldStop && state->Guards.ShouldStop() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

TPinnedSqliteConnection::TPinnedSqliteConnection() = default;

TPinnedSqliteConnection::~TPinnedSqliteConnection() {
    Close();
}

// The order matters: SQLite may still use the VFS while it closes, so the registration goes after
// the database, and the state the progress handler points to goes last. Calling it again does
// nothing more to the registry, since fState is then null.
void TPinnedSqliteConnection::Close() {
    fDatabase.Close();
    if (fState) {
        std::lock_guard lock(Registry().Lock);
        Registry().ByFolder.erase(fState->FolderFd);
    }
    fState.reset();
}

int TPinnedSqliteConnection::Open(const TSafeDirectoryPathPin& folder, const std::string& name,
                                  const TReadOnlyFile* snapshot, TSqliteReadGuards guards) {
    Close();
    if (!EnsureVfs())
        return SQLITE_CANTOPEN;
    if (name.empty() || name.find('/') != std::string::npos || (snapshot && !snapshot->IsOpen()))
        return SQLITE_CANTOPEN;
    TRegistration registration;
    registration.Name = name;
    if (snapshot) {
        // The registration gets its own duplicate, so the caller may close the snapshot file once
        // Open returns.
        registration.Snapshot.Reset(::fcntl(snapshot->GetHandle(), F_DUPFD_CLOEXEC, 0));
        if (!registration.Snapshot)
            return SQLITE_CANTOPEN;
    }
    {
        std::lock_guard lock(Registry().Lock);
        // One connection per pinned folder at a time.
        if (!Registry().ByFolder.emplace(folder.GetHandle(), std::move(registration)).second)
            return SQLITE_CANTOPEN;
    }
    // Set after the folder is registered, because Close erases the entry of fState's folder. When
    // the folder was already taken, fState is still null and the other connection's entry stays.
    fState = std::make_unique<TState>();
    fState->FolderFd = folder.GetHandle();
    fState->Guards = std::move(guards);
    fState->Started = std::chrono::steady_clock::now();

    std::string anchored = std::string(kAnchorPrefix) + std::to_string(folder.GetHandle()) + "/" + name;
    std::string uri =
        BuildSqliteFileUri(anchored, snapshot ? "mode=ro&immutable=1" : "mode=ro&readonly_shm=1");
    int rc = fDatabase.Open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, kVfsName);
    if (rc != SQLITE_OK) {
        Close();
        return rc;
    }
    sqlite3* db = fDatabase.Handle();
    // From here on results may be extended codes, such as 261 (SQLITE_BUSY_RECOVERY), whose low
    // byte is SQLITE_BUSY, 5. Comparisons with a primary code need that low byte.
    sqlite3_extended_result_codes(db, 1);
    int unused = 0;
    if ((rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused)) != SQLITE_OK ||
        (rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused)) != SQLITE_OK ||
        (rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &unused)) != SQLITE_OK) {
        Close();
        return rc;
    }
    // Without mapping, a database that its owner truncates during a read gives an SQLite error and
    // not a SIGBUS.
    if ((rc = fDatabase.Exec("PRAGMA query_only = 1; PRAGMA mmap_size = 0;")) != SQLITE_OK) {
        Close();
        return rc;
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, fState->Guards.MaxValueLength);
    // Asked about every 1000 virtual-machine instructions, so a stop takes effect while a
    // statement is running them.
    sqlite3_progress_handler(db, 1000, StopWhenAsked, fState.get());
    return SQLITE_OK;
}

// Escaping keeps "?", "#" and "%" in a file name from being read as URI syntax: "a?b" becomes
// "a%3Fb", from 0x3F >> 4 = 3 and 0x3F & 15 = 15. The query is appended as it is, so the caller
// must pass it already escaped.
std::string BuildSqliteFileUri(std::string_view path, std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15 and not negative ones.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    if (!query.empty()) {
        uri.push_back('?');
        uri.append(query);
    }
    return uri;
}

} // namespace bh
