#pragma once
// The working state that the development rows share within one analysis:
// the scan, its analysis target and failed folders, the cancellation check,
// the project-file loader, and the per-analysis caches of folder look-ups,
// project metadata and repository roots with their counters. It answers the
// conservative questions every development step asks: can this folder of the
// scan be trusted (usable, completely scanned), does it hold project files,
// where does a path another program wrote lead in the scan tree. Used by the
// analysis thread only; the failed folders and the loader may be read by
// its worker threads.

#include "storage/analysis_target.h"
#include "storage/consumer_storage_types.h"
#include "storage/failed_folders.h"
#include "storage/path_keys.h"
#include "storage/project_metadata_loader.h"
#include "storage/project_output_registry.h"
#include "storage/settings_read_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;
class TSafeDirectoryPathPin;
class TWindowsEnvironment;

// The counters of the caches, written to the log after the project discoveries.
struct TDevelopmentCacheCounters {
    int32_t MetadataHits = 0;
    int32_t MetadataMisses = 0;
    int32_t MetadataInvalid = 0;
    int64_t XmlNodesVisited = 0;
    int32_t RegistrationHits = 0;
    int32_t FolderHits = 0;
    int32_t FolderMisses = 0;
    int32_t OwnershipHits = 0;
    int32_t OwnershipMisses = 0;
};

// How a path written by another program separates its names on a Linux
// volume (on a Windows volume "\" and "/" always do).
enum class TWrittenPathSyntax : uint8_t {
    Posix,   // "/" only; "\" is part of a name
    MSBuild, // project and solution files: "\" separates names too, as MSBuild reads them on Linux
};

// Whether environment variables in such a path are expanded (settings and
// project files) or the path is taken literally (Git's own files).
enum class TWrittenPathExpansion : uint8_t { Environment, Literal };

struct TDevelopmentContextOptions {
    TIndexedRootFolder* Scan = nullptr;
    TAnalysisTargetPtr Target{};
    // The scan's failed folders, taken once when the analysis starts.
    std::vector<TScanError> ScanErrors{};
    TConsumerStorageCancellationCheck IsCancelled{};
    // Whether files of the scanned volume may be read (CanReadScannedVolume).
    bool ReadsAllowed = false;
};

class TDevelopmentContext {
public:
    explicit TDevelopmentContext(TDevelopmentContextOptions options);
    ~TDevelopmentContext();
    TDevelopmentContext(const TDevelopmentContext&) = delete;
    TDevelopmentContext& operator=(const TDevelopmentContext&) = delete;

    TIndexedRootFolder* GetScan() const { return fOptions.Scan; }
    const TAnalysisTarget& GetTarget() const { return *fOptions.Target; }
    const TAnalysisTargetPtr& GetTargetPtr() const { return fOptions.Target; }
    TNameComparison GetRule() const { return fRule; }
    const std::string& GetScanRootPath() const { return fScanRootPath; }
    bool GetReadsAllowed() const { return fOptions.ReadsAllowed; }
    const TConsumerStorageCancellationCheck& GetCancellationCheck() const { return fOptions.IsCancelled; }
    bool IsCancelled() const { return fOptions.IsCancelled && fOptions.IsCancelled(); }
    const TFailedFolders& GetFailedFolders() const { return fFailedFolders; }
    const std::vector<TScanError>& GetScanErrors() const { return fOptions.ScanErrors; }
    const TProjectMetadataLoader& GetLoader() const { return fLoader; }
    TProjectOutputRegistry& GetRegistry() { return fRegistry; }
    const TProjectOutputRegistry& GetRegistry() const { return fRegistry; }
    TDevelopmentCacheCounters& Counters() { return fCounters; }
    const TDevelopmentCacheCounters& Counters() const { return fCounters; }

    // Failed folders of the scan at or below the path, or exactly at it.
    bool HasFailedFolderAtOrBelow(std::string_view path) const { return fFailedFolders.HasAtOrBelow(path); }
    bool IsFailedFolderPath(std::string_view path) const { return fFailedFolders.Contains(path); }

    // Exists, addressable by path and not a link.
    static bool IsUsableEntry(const TIndexedFile* entry);
    // Usable, and no failed folder at or below it.
    bool IsUsableCompleteFolder(const TIndexedFolder* folder) const;

    // An absolute path on a mounted local disk that is neither removable nor
    // on the network.
    bool IsLocalFixedDrivePath(const std::string& path) const;
    bool IsOnScannedDrive(const std::string& path) const;
    // The path is a mount point, "/" included.
    bool IsMountRoot(std::string_view path) const;

    // The scanned folder of a path, through the folder cache (null too is
    // remembered). Null for a path that is not absolute.
    TIndexedFolder* FindFolderCached(const std::string& path);
    // Records a folder found otherwise.
    void RememberFolder(const std::string& path, TIndexedFolder* folder);
    // The direct file of the folder whose full path is `fullPath`, or null.
    TIndexedFile* FindFileInFolder(const TIndexedFolder* folder, std::string_view fullPath) const;

    // The metadata of a project file through the metadata cache; loaded (and
    // kept, valid or not) on a miss. `metadata` points into the cache.
    bool LoadProjectMetadataCached(const std::string& path, const TIndexedFile* fileEntry,
                                   const TProjectXmlMetadata*& metadata);
    bool HasCachedProjectMetadata(std::string_view path) const;
    // Takes a file's metadata loaded ahead into the cache (a miss, with its
    // nodes, and an invalid one when it is not valid). Nothing for a path
    // the cache holds.
    void AddPreparedProjectMetadata(const std::string& path, std::unique_ptr<TProjectXmlMetadata> metadata,
                                    int32_t nodeVisitCount);

    // Whether the folder's subtree holds project files, or cannot be proven
    // free of them (null, unusable folders, cancellation).
    bool ContainsProjectMetadata(const TIndexedFolder* folder) const;

    // The pinned folder lies on the scanned volume (same serial number).
    bool IsPinOnScannedVolume(const TSafeDirectoryPathPin& pin) const;

    // A path another program wrote, as a path of the scan tree, or "" when
    // it names none on this volume: environment variables expanded (ours on
    // a Linux volume; on a Windows volume `environment`, else the volume's
    // system environment), joined to `baseFolder` (a tree path; none: the
    // value must be absolute) when relative, "." and ".." resolved by name.
    // On a Windows volume a drive path is mapped onto the volume and a path
    // rooted without a drive lies on it; another drive or a network path
    // gives "". Never raises.
    std::string
    ResolveWrittenPath(std::string_view value, const std::string& baseFolder, TWrittenPathSyntax syntax,
                       const TWindowsEnvironment* environment = nullptr,
                       TWrittenPathExpansion expansion = TWrittenPathExpansion::Environment) const;

    // Folders whose whole content no project may claim as its build output:
    // a project root there (home, a profile folder, "/", a mount root) yields
    // no output, and an output that is or holds a protected folder (the XDG
    // base and user folders, a profile's shell folders) is refused.
    bool IsUnclaimableProjectRoot(std::string_view path) const;
    bool IsOrContainsProtectedFolder(std::string_view path) const;

    // The repository root cache of the Git probes: folder -> root ("" for none).
    using TPathMap = std::unordered_map<std::string, std::string, TPathHash, TPathEqual>;
    TPathMap& RepositoryRoots() { return fRepositoryRoots; }

private:
    void LoadProtectedFolders();

    TDevelopmentContextOptions fOptions;
    TNameComparison fRule;
    std::string fScanRootPath;
    TFailedFolders fFailedFolders;
    TProjectMetadataLoader fLoader;
    TProjectOutputRegistry fRegistry;
    TDevelopmentCacheCounters fCounters;
    std::unordered_map<std::string, TIndexedFolder*, TPathHash, TPathEqual> fFolders;
    std::unordered_map<std::string, std::unique_ptr<TProjectXmlMetadata>, TPathHash, TPathEqual> fMetadata;
    TPathMap fRepositoryRoots;
    TSettingsReadContext fOwnEnvironment; // a Linux volume's: our own
    std::vector<std::string> fUnclaimableRoots;
    std::vector<std::string> fProtectedFolders;
    mutable std::unordered_map<std::string, uint32_t> fDriveTypes;     // by mount point
    mutable std::unordered_map<uint64_t, bool> fScannedVolumeByDevice; // by st_dev
};

// Whether files of the scanned volume may be read at all: the scan root lies
// on a local block-backed mount that is neither removable nor on the
// network, its serial number is not 0, the root is usable and not a failed
// folder, and it can be pinned, the pin lying on the scanned volume.
bool CanReadScannedVolume(const TIndexedRootFolder* scan, const TFailedFolders& failedFolders);

} // namespace bh
