#pragma once
// A saved scan: the writer of saved-scan artifacts from a scan tree, and a
// loaded artifact opened for comparison. Loaded entries form a flat table
// of folders and files under a loaded root, keyed by path hash; they have
// no names and no children. A scan loaded for a comparison of sizes keeps
// only the facts of each entry (saved_entry_facts.h), not the entries. A
// loaded scan is read by many threads at once and changes only through
// ConfigureComparison.

#include "platform/stream.h"
#include "savedscans/saved_entry_facts.h"
#include "savedscans/saved_entry_map.h"
#include "savedscans/saved_facts_map.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/significant_folders.h"
#include "scan/indexed_tree_traversal.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TFileStream;
class TIndexedFile;
class TIndexedRootFolder;
class TPrivateNewFile;
struct TSavedRecord;

// How a full artifact is written.
struct TSaveScanOptions {
    std::string DisplayName{};
    uint32_t Flags = 0; // kScanFlagAutomatic, kScanFlagScheduled, kScanFlagPartial
    // Asked from the writing thread and the render tasks at once; must not block.
    TIsCancelledFunc IsCancelled{};
    // Keys of 8 bytes whatever the tree, so that the artifact can be a delta base.
    bool ForceFullHash = false;
};

// How a delta is attempted.
struct TSaveDeltaOptions {
    std::string DisplayName{};
    uint32_t Flags = 0;
    // The delta is given up when it would reach this share of the base's size.
    double MaximumBaseSizeRatio = 0.5;
    TIsCancelledFunc IsCancelled{};
};

// A saved scan's header with what its properties show of the file.
struct TScanArtifactDetails {
    TScanHeader Header; // FileName, CreateDate and FileCreateDateUtc from the file
    TDateTime RecordedDate = 0;
    TDateTime FileCreatedDate = 0;
    TDateTime FileModifiedDate = 0;
    int64_t FileSize = 0;
    bool HasDeltaStatistics = false;
    uint32_t DeltaPayloadVersion = 0;
    int64_t ChangedFolderCount = 0;
    int64_t ChangedFileCount = 0;
    int64_t DeletedEntryCount = 0;
};

// What a load keeps of each entry.
enum class TSavedScanContent {
    Entries,         // the entries, as GetMatchingFileOrFolder and GetRootFolder give them
    ComparisonFacts, // only what GetMatchingFacts gives, at a fraction of the memory
};

struct TLoadScanOptions {
    TSavedScanContent Content = TSavedScanContent::Entries;
    // Asked between records (on the loading thread); EAbort "Saved scan load cancelled".
    TIsCancelledFunc IsCancelled{};
};

// The volume of a current scan as saved headers are matched with it.
struct TComparisonVolume {
    uint32_t SerialNumber = 0; // the file system and the folder its mount shows
    std::string Root{};        // its mount point; "" when unknown
    // The whole file system's serial, which files written before volumes
    // named their mount's folder recorded; SerialNumber when it cannot be told.
    uint32_t FileSystemSerialNumber = 0;
};

class TSavedScan {
public:
    TSavedScan();
    ~TSavedScan();
    TSavedScan(const TSavedScan&) = delete;
    TSavedScan& operator=(const TSavedScan&) = delete;

    // ---- The loaded scan ----
    const TScanHeader& GetHeader() const { return fHeader; }
    TIndexedRootFolder* GetRootFolder() const { return fRootFolder.get(); }
    int64_t GetRootAllocatedSize() const { return fRootAllocatedSize; }
    std::vector<TSavedSignificantFolder> GetSignificantFolders() const { return fSignificantFolders; }
    size_t GetEntryCount() const;
    TSavedScanContent GetContent() const { return fContent; }

    // Loads an artifact, replacing what was loaded. A delta is rebuilt over
    // its base from the delta's folder, so it loads only from a file. A file
    // is read as it is parsed, only a regular file and never through a
    // symbolic link; a base is loaded from the descriptor its header was
    // checked on. IsCancelled is asked between records (on the loading
    // thread) and stops the load with EAbort "Saved scan load cancelled". A
    // failed load leaves the object partly filled: discard it. A load keeps
    // the entries unless its options ask for less.
    void LoadScan(const std::string& fileName, const TIsCancelledFunc& isCancelled = {});
    void LoadScan(const std::string& fileName, const TLoadScanOptions& options);
    void LoadScan(TStream& stream, const TIsCancelledFunc& isCancelled = {});

    // The saved entry of an entry of the current scan, or null. A stored
    // path that differs from the entry's (a hash collision) is logged and
    // matches nothing. Only of a scan loaded with its entries.
    TIndexedFile* GetMatchingFileOrFolder(const TIndexedFile* fileOrFolder) const;
    // The same for many entries at once (a folder's children): their slots
    // are loaded together, not one wait for memory after another.
    void GetMatchingFilesOrFolders(std::span<TIndexedFile* const> items,
                                   std::vector<TIndexedFile*>& matches) const;
    void GetMatchingFilesOrFolders(std::span<TIndexedFolder* const> items,
                                   std::vector<TIndexedFile*>& matches) const;
    // What the saved scan holds of entries of the current scan, matched as
    // above, whatever the load kept.
    TSavedEntryFacts GetMatchingFacts(const TIndexedFile* fileOrFolder) const;
    void GetMatchingFacts(std::span<TIndexedFile* const> items, std::vector<TSavedEntryFacts>& facts) const;
    void GetMatchingFacts(std::span<TIndexedFolder* const> items, std::vector<TSavedEntryFacts>& facts) const;
    // The loaded entry of a saved path (a path of the saved scan), or null.
    TIndexedFile* FindSavedEntry(const std::string& savedPath) const;

    // Sets up the mapping of paths between a current scan and this one when
    // the same volume is mounted under another volume root.
    void ConfigureComparison(const std::string& currentRoot, uint32_t currentVolumeSerialNumber,
                             const std::string& currentVolumeRoot);
    std::string MapSavedPathToCurrent(const std::string& savedPath) const;

    // ---- Headers and the comparison test, without loading ----
    // The header at the start of the stream; the stream is left after it.
    static TScanHeader GetHeader(TStream& aStream);
    // The header of a file, with FileName set and the file's creation time
    // (the stored date where the file system keeps none) as CreateDate.
    static TScanHeader GetHeader(const std::string& fileName);
    static TScanArtifactDetails GetArtifactDetails(const std::string& fileName);
    // Whether a current path lies on the volume of a saved scan, and its path there.
    static bool TryMapCurrentPathToSaved(const TScanHeader& header, const std::string& currentPath,
                                         uint32_t currentVolumeSerialNumber,
                                         const std::string& currentVolumeRoot, std::string& savedPath);
    static bool TryMapCurrentPathToSaved(const TScanHeader& header, const std::string& currentPath,
                                         const TComparisonVolume& currentVolume, std::string& savedPath);
    // The current volume of that serial and mount point, with its file
    // system's serial as the mount table tells it now. Any thread.
    static TComparisonVolume DescribeComparisonVolume(uint32_t currentVolumeSerialNumber,
                                                      const std::string& currentVolumeRoot);
    // Whether the header's serial is the current volume's: a file that names
    // its mount's folder by the volume serial, an older one by the file system's.
    static bool IsSameSavedVolume(const TScanHeader& header, const TComparisonVolume& currentVolume);
    // The serial number of the volume that holds the path; 0 when unknown.
    static uint32_t GetVolumeSerialNumber(const std::string& path);

    // ---- Writing ----
    // Renders the whole tree as a full artifact at the start of the stream
    // (truncated after it), holding the root's save lock and a stable read
    // of its tree meanwhile. Cancellation raises EAbort "Save scan cancelled".
    static void SaveScan(TIndexedRootFolder* rootFolder, TStream& aStream,
                         const TScanArtifactMetadata& artifact, const TSaveScanOptions& options);
    static void SaveScan(TIndexedRootFolder* rootFolder, TStream& aStream, const TSaveScanOptions& options);
    // Renders into memory, then writes the open file from its start
    // (truncated after it).
    static void SaveScanToFile(TIndexedRootFolder* rootFolder, TFileStream& file,
                               const TScanArtifactMetadata& artifact, const TSaveScanOptions& options);
    // The same into the file of that name (created, or emptied when it is
    // ours: TFileMode::Create).
    static void SaveScan(TIndexedRootFolder* rootFolder, const std::string& fileName,
                         const TScanArtifactMetadata& artifact, const TSaveScanOptions& options);
    static void SaveScan(TIndexedRootFolder* rootFolder, const std::string& fileName,
                         const TSaveScanOptions& options);
    // Writes a delta of the tree against a full base artifact into the open
    // file, from its start. False with the reason when no delta was written
    // (the file is then left empty); only cancellation raises.
    static bool TrySaveDelta(TIndexedRootFolder* rootFolder, const std::string& baseFileName,
                             TFileStream& file, const TScanArtifactMetadata& artifact,
                             const TSaveDeltaOptions& options, std::string& fallbackReason);
    // The same into the file of that name, which is removed when no delta was written.
    static bool TrySaveDelta(TIndexedRootFolder* rootFolder, const std::string& baseFileName,
                             const std::string& fileName, const TScanArtifactMetadata& artifact,
                             const TSaveDeltaOptions& options, std::string& fallbackReason);

    // ---- Publication ----
    // Creates an empty, private, uniquely named "<32 hex>.tmp" file beside
    // the destination. It is written, named and published only through the
    // returned object, never opened again by its name.
    static std::unique_ptr<TPrivateNewFile> CreatePublicationTempFile(const std::string& destinationFileName);
    // Flushes the finished temporary file and renames it onto the
    // destination (in the same folder), so that the destination is the old
    // file or the whole new one.
    static void PublishTemporaryFile(TPrivateNewFile& tempFile, const std::string& destinationFileName);
    // Stores a new display name in the file; a version 3 file is first
    // upgraded in place to version 5.
    static void SetDisplayName(const std::string& fileName, const std::string& displayName);
    // The same in an open file of version 4 or later, flushed to the disk.
    static void SetDisplayName(TFileStream& file, const std::string& displayName);

private:
    void Clear();
    // Loads the open file of the artifact named FileName.
    void LoadFile(TFileStream& file, const TIsCancelledFunc& isCancelled);
    // A full artifact from the stream, keeping what fContent asks for.
    void LoadFull(TStream& stream, const TIsCancelledFunc& isCancelled);
    void ReadEntries(TStream& stream, const TIsCancelledFunc& isCancelled);
    void LoadDelta(TStream& stream, const std::string& fileName, const TIsCancelledFunc& isCancelled);
    void TakeOver(TSavedScan& other);
    // The entry of a record, under the loaded root.
    TIndexedFilePtr MakeEntry(const TSavedRecord& record, bool isFolder);
    uint64_t LookupKey(const std::string& savedPath) const;
    TIndexedFile* FindSavedEntry(uint64_t key, const std::string& savedPath) const;
    // The entry found, checked against a stored path as FindSavedEntry does.
    TIndexedFile* CheckedEntry(TIndexedFile* entry, uint64_t key, const std::string& savedPath) const;
    // False, logged, when the key's stored path is not the path looked for.
    bool StoredPathMatches(uint64_t key, const std::string& savedPath) const;
    // Whether an entry of the key was loaded, whatever the load kept.
    bool HoldsKey(uint64_t key) const;
    // Finds the items' keys in `table` (fEntries or fFacts), a few ahead of
    // reading their slots; `take(i, home, key, savedPath)` reads item i's.
    template <typename TEntry, typename TTable, typename TTake>
    void MatchKeys(std::span<TEntry* const> items, const TTable& table, TTake&& take) const;
    template <typename TEntry>
    void MatchEntries(std::span<TEntry* const> items, std::vector<TIndexedFile*>& matches) const;
    template <typename TEntry>
    void MatchFacts(std::span<TEntry* const> items, std::vector<TSavedEntryFacts>& facts) const;
    const std::string* StoredPathOf(uint64_t key) const;
    std::string MapCurrentPathToSaved(const std::string& currentPath) const;

    std::unique_ptr<TIndexedRootFolder> fRootFolder;
    TSavedScanContent fContent = TSavedScanContent::Entries;
    TSavedEntryMap fEntries; // of Entries
    TSavedFactsMap fFacts;   // of ComparisonFacts
    // The stored paths of the entries of artifacts that store paths.
    std::unordered_map<uint64_t, std::string> fEntryPaths;
    TScanHeader fHeader;
    std::vector<TSavedSignificantFolder> fSignificantFolders;
    int64_t fRootAllocatedSize = 0;
    std::string fComparisonCurrentVolumeRoot;
    std::string fComparisonSavedVolumeRoot;
};

} // namespace bh
