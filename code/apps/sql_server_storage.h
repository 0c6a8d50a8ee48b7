#pragma once
// How much of the scanned drive SQL Server's databases take, per instance:
// the instances and their data and log folders come from the settings (the
// SOFTWARE hive of a Windows volume, both registry views; on Linux the one
// instance "MSSQLSERVER" of mssql.conf), and the database files (.mdf,
// .ndf, .ldf) from the parts of the scan tree that lead to those folders.
// A file inside the folders of two instances at the same depth belongs to
// the row "shared registered storage".
//
// Runs on a background task of its own; reads child lists through
// snapshots, so the tree may be refreshed meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

class TAnalysisTarget;
class TIndexedRootFolder;

struct TDatabaseStorageFileInfo {
    std::string Path;
    int64_t Size = 0;          // logical
    int64_t AllocatedSize = 0; // as the tree attributes it
};

struct TDatabaseStorageInfo {
    std::string InstanceName; // as registered, or "shared registered storage"
    // Largest allocation first, equal sizes by path (ASCII case ignored).
    std::vector<TDatabaseStorageFileInfo> Files{};
    int64_t Amount = 0; // the files' allocated sizes summed
    bool Shared = false;
};

// True means stop; an empty check never cancels.
using TDatabaseStorageCancellationCheck = std::function<bool()>;

class TDatabaseStorageService {
public:
    // One row per instance with files, then the shared row when a file was
    // ambiguous; largest amount first, equal amounts by name. Empty without
    // SQL Server, for a null scan and when cancelled; empty with
    // "ClassName: message" in `errorText` when the discovery raised.
    // `driveRoot` is the root of the scanned drive: folders on other drives
    // are left out.
    static std::vector<TDatabaseStorageInfo>
    DiscoverSqlServer(TIndexedRootFolder* scan, const TAnalysisTarget& target, const std::string& driveRoot,
                      const TDatabaseStorageCancellationCheck& isCancelled, std::string& errorText);
};

} // namespace bh
