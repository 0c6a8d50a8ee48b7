#pragma once
// The scan catalog: an SQLite database ("scan-catalog.db") in the saved-scans
// folder that caches the header of every saved-scan file below it. Before it
// answers, it reconciles itself with the files, reading only the headers of
// files that are new, changed or were unreadable. A catalog that is damaged
// or of another version is emptied and built again. Every operation opens
// its own connection; writers use immediate transactions and wait up to
// 5000 ms for another writer, also of another process. Relative names use
// "/" and compare exactly.

#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TSQLiteDatabase;

inline constexpr const char* kScanCatalogFileName = "scan-catalog.db";
constexpr int32_t kScanCatalogUserVersion = 2;
constexpr int kScanCatalogBusyTimeoutMs = 5000;

// A row's state: the header was read, or the file is not a readable saved scan.
constexpr int32_t kCatalogStateRead = 0;
constexpr int32_t kCatalogStateUnreadable = 1;

// What tells that a file changed: its size and last-write time (FILETIME ticks).
struct TScanFileFingerprint {
    int64_t Size = 0;
    int64_t LastWriteTime = 0;
    friend bool operator==(const TScanFileFingerprint&, const TScanFileFingerprint&) = default;
};

// A row as read back during reconciliation.
struct TScanCatalogKnownFile {
    std::string RelativeFileName;
    TScanFileFingerprint Fingerprint;
    int32_t State = kCatalogStateRead;
};

// One row to write.
struct TScanCatalogUpdate {
    std::string RelativeFileName;
    TScanFileFingerprint Fingerprint;
    TScanHeader Header;
    int32_t State = kCatalogStateRead;
};

using TScanHeaderReadFunc = std::function<TScanHeader(const std::string& fileName)>;

struct TScanCatalogOptions {
    // How a file's header is read; TSavedScan::GetHeader when empty.
    TScanHeaderReadFunc ReadHeader{};
};

class TScanCatalogStore {
public:
    // Makes the root folder absolute, creates it with its parents, and opens
    // the catalog, rebuilding it when it is damaged or of another version.
    explicit TScanCatalogStore(const std::string& rootFolder, TScanCatalogOptions options = {});
    ~TScanCatalogStore();
    TScanCatalogStore(const TScanCatalogStore&) = delete;
    TScanCatalogStore& operator=(const TScanCatalogStore&) = delete;

    // Records one file below the root folder; raises the fingerprint's
    // system error, the header reader's error, or EArgumentException "The
    // scan file is outside the catalog.".
    void RecordFile(const std::string& fileName);
    // Brings the rows in line with the saved-scan files below the root folder.
    void Reconcile();
    // Reconciles, then gives the headers of every readable file, in the
    // order SQLite returns them.
    std::vector<TScanHeader> LoadHeaders();

private:
    void Open();
    void Connect();
    void CreateSchema();
    void Rebuild();
    std::string RelativeName(const std::string& fileName) const;
    TScanHeader ReadHeader(const std::string& fileName) const;
    void WriteUpdates(const std::vector<TScanCatalogUpdate>& updates,
                      const std::vector<std::string>& deletions);

    std::string fRootFolder;
    std::string fDatabaseFileName;
    std::unique_ptr<TSQLiteDatabase> fDatabase;
    TScanCatalogOptions fOptions;
};

// The headers of the saved scans below Folder; reads every file's header
// when the catalog cannot be used, and never raises.
std::vector<TScanHeader> LoadScanCatalogHeaders(const std::string& folder);
// Records a newly written file; false on any failure (the next
// reconciliation records it then).
bool RecordScanInCatalog(const std::string& rootFolder, const std::string& fileName);
// Reconciles; false on any failure.
bool ReconcileScanCatalog(const std::string& rootFolder);

// "{XXXXXXXX-...}" back to a GUID; anything else gives the empty GUID.
TGUID GuidFromCatalogText(const std::string& text);

} // namespace bh
