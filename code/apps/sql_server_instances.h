#pragma once
// The SQL Server instances of the analysed system and the data and log
// folders each keeps, as tree paths on the scanned drive.

#include "apps/sql_server_storage.h"
#include "platform/text.h"
#include "storage/path_keys.h"
#include "storage/windows_volume_context.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;

// One instance while the discovery runs.
class TSqlServerInstanceBuilder {
public:
    TSqlServerInstanceBuilder(std::string instanceId, std::string instanceName, TNameComparison rule);

    const std::string InstanceId;   // the name of its key below "Microsoft SQL Server"
    const std::string InstanceName; // the value name under "Instance Names\SQL"

    // A file of the tree, stored under its full path (a second time replaces it).
    void AddFile(const TIndexedFile* file);
    // A folder of the tree; empty paths and repeats are ignored.
    void AddRoot(const std::string& treePath);

    // Sorted under the tree's rule.
    const std::set<std::string, TPathLess>& GetRoots() const { return fRoots; }
    const std::map<std::string, TDatabaseStorageFileInfo>& GetFiles() const { return fFiles; }

private:
    std::map<std::string, TDatabaseStorageFileInfo> fFiles;
    std::set<std::string, TPathLess> fRoots;
};

using TSqlServerInstanceList = std::vector<std::unique_ptr<TSqlServerInstanceBuilder>>;

// The instances of one registry view of a Windows volume, added to
// `instances` (an instance seen in the other view already gains this view's
// folders). Folders not on the drive of `driveRoot` are dropped.
void DiscoverSqlServerInstances(TSqlServerInstanceList& instances, const TAnalysisTarget& target,
                                TRegistryView view, const std::string& driveRoot,
                                const TDatabaseStorageCancellationCheck& isCancelled);

// Linux: the instance "MSSQLSERVER" with the folders of the configuration
// file, or its default data folder when the file names none.
void DiscoverLinuxSqlServerInstance(TSqlServerInstanceList& instances, const TAnalysisTarget& target,
                                    const std::string& driveRoot);

} // namespace bh
