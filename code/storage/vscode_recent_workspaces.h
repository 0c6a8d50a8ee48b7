#pragma once
// The folders a developer opened recently in VS Code, read from its state
// databases, made into workspace roots of the scan tree, inspected on up to
// four threads of their own, their project files loaded ahead, and every
// candidate handed to the claim routines. On a Linux volume the databases
// are our user's (LOCATIONS.md) and folder URIs are "file://" and a POSIX
// path; on a Windows volume each profile's databases are read and drive
// paths are mapped through the volume's letter.

#include "storage/vscode_state_json.h"
#include "storage/vscode_workspace_inspection.h"
#include "storage/worker_threads.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bh {

class TDevelopmentContext;
class TProjectOutputClaims;
struct TWindowsProfile;

// At most this many recent entries are taken per analysis.
constexpr int32_t kMaximumRecentVSCodeEntries = 100;
// The largest state value read.
constexpr int kMaximumVSCodeStateValueSize = 4194304;

// The text value of `key` in the database's ItemTable; false when the
// database is not on a local drive, cannot be read safely, holds no text
// value of at most 4 MiB under the key, or the check asks to stop.
bool ReadVSCodeStateValue(const std::string& databasePath, const std::string& key, std::string& value,
                          const TReadCancellationCheck& isCancelled = {});

struct TVSCodeStateDatabase {
    std::string Path;
    std::string Edition;                      // "shared", "stable" or "Insiders"
    const TWindowsProfile* Profile = nullptr; // the profile it belongs to, on a Windows volume
};

// The state databases of the analysed system, in reading order.
std::vector<TVSCodeStateDatabase> GetVSCodeStateDatabases(const TDevelopmentContext& context);

class TVSCodeProjectDiscovery {
public:
    TVSCodeProjectDiscovery(TDevelopmentContext& context, TProjectOutputClaims& claims,
                            TWorkerStarter starter = {});

    // The whole discovery. Raises only when an inspection thread cannot be
    // started (after joining those that were).
    void Discover();

    // The recent entries taken so far.
    int32_t GetRecentEntryCount() const { return fRecentEntryCount; }
    // The workspace roots: full paths, sorted, none inside another.
    const std::map<std::string, const TIndexedFolder*, TPathLess>& GetRoots() const { return fRoots; }

    // The steps, in the order Discover runs them.
    void ReadRecentWorkspaceDatabase(const TVSCodeStateDatabase& database);
    void ParseRecentlyOpenedPaths(std::string_view json, const TWindowsProfile* profile);
    void ReadWorkspaceFileFolders(const std::string& configUri, const TWindowsProfile* profile);
    void AddWorkspaceRoot(const std::string& value, const std::string& baseFolder,
                          TWorkspaceFolderEntry::TKind kind, const TWindowsProfile* profile);
    // A file URI as a tree path; false for one that names nothing on a local fixed drive.
    bool DecodeUri(const std::string& uri, std::string& path) const;
    // Inspects the roots on the worker threads; empty when cancelled.
    std::vector<TVSCodeWorkspaceInspection> InspectRoots();
    // Hands every candidate of the inspections to the claim routines.
    void MergeInspections(const std::vector<TVSCodeWorkspaceInspection>& inspections);

private:
    TDevelopmentContext& fContext;
    TProjectOutputClaims& fClaims;
    TWorkerStarter fStarter;
    int32_t fRecentEntryCount = 0;
    int fWorkerCount = 0;
    std::map<std::string, const TIndexedFolder*, TPathLess> fRoots;
};

} // namespace bh
