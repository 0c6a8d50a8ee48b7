#pragma once
// What one overview calculation keeps while it runs and its folder walk, file
// traversal and comparison with a saved scan share: the scan and its rules,
// the saved scan, the analysis scope, the known clean-up folders, the
// comparison threshold, counters and measurement text, and the row lists
// those steps fill. One calculation owns one state on its own thread; the
// saved scan is only read, so two calculations may share it.

#include "apps/reclaimable_data_types.h"
#include "overview/overview_entry.h"
#include "overview/overview_paths.h"
#include "overview/overview_saved_facts.h"
#include "platform/text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;
class TSavedScan;

constexpr int64_t kOverviewLargeFileSize = 1073741824;            // 1 GiB
constexpr int64_t kOverviewComparisonThreshold = 268435456;       // 256 MiB
constexpr int64_t kOverviewSecondComparisonThreshold = 104857600; // 100 MiB
constexpr int64_t kOverviewLastComparisonThreshold = 10485760;    // 10 MiB
constexpr int32_t kOverviewSectionLimit = 56;
constexpr int32_t kOverviewSystemSectionLimit = 6;
// WHAT CHANGED retries with a lower threshold while it holds fewer rows.
constexpr size_t kOverviewChangedRowsWanted = 7;
// The concentration walk looks no deeper; the change walk goes on without
// its concentration rules from here.
constexpr int32_t kOverviewMaximumWalkDepth = 12;

// The counters of the comparison's measurement lines.
struct TOverviewComparisonCounters {
    // Reset at the start and by every comparison step.
    int64_t ChangedFoldersVisited = 0;
    int64_t SizePruned = 0;
    int64_t Folders = 0;
    int64_t SubtreePruned = 0;
    int64_t FilesVisited = 0;
    int64_t SkippedFiles = 0;
    int64_t FileCandidates = 0;
    int64_t RawCandidates = 0;
    int64_t PositiveCandidates = 0;
    int64_t NegativeCandidates = 0;
    int64_t ReferenceLookups = 0;
    // Set by the missing-folder search.
    int64_t MissingTargets = 0;
    int64_t ExistenceVisits = 0;
    // Counted on a step's final rows.
    int64_t GrewRows = 0;
    int64_t ShrankRows = 0;
    int64_t MissingRows = 0;

    void ResetStep();
};

using TOverviewTickFunc = std::function<uint32_t()>;

// What a calculation is told beside the scan.
struct TOverviewStateSettings {
    const TSavedScan* Reference = nullptr; // null: nothing to compare with
    TReclaimableDataCancellationCheck IsCancelled{};
    // The active swap files; read from the system when not given.
    std::optional<std::vector<std::string>> SwapFiles{};
    // Milliseconds of a monotonic clock; GetTickCount when not given.
    TOverviewTickFunc Ticks{};
};

struct TOverviewCalculationState {
    TOverviewCalculationState(TIndexedRootFolder* scan, TOverviewStateSettings settings);

    // ---- Fixed for the calculation ----
    TIndexedRootFolder* Scan;
    std::string ScanRootPath; // without trailing "/" ("/" stays)
    TNameComparison Rule;
    // Built by listing a Linux file system: names compare byte for byte, and
    // the Linux system folders and swap files count as the system's.
    bool EnumeratedTree;
    // The drive: the mount point of the scan root, without trailing "/"; ""
    // for a tree of no mounted file system.
    std::string MountPoint;
    const TSavedScan* Reference;
    TReclaimableDataCancellationCheck IsCancelled;
    TOverviewTickFunc Ticks;
    TOverviewPathSet SwapFiles;             // the active swap files (trees read by enumeration only)
    std::vector<std::string> SwapFileNames; // their names, looked at before a file's path is made

    // ---- The analysis scope: the part of the scan compared with the saved scan ----
    TIndexedFolder* AnalysisFolder = nullptr;
    std::string AnalysisRootPath;
    std::string MappedSavedRoot; // the saved scan's root on the current scan's volume

    // Folders clean-up rows cover, and of those only the non-Windows rows'.
    TOverviewPathSet KnownCleanupFolders;
    TOverviewPathSet NonWindowsExcludedPaths;

    // ---- The comparison ----
    int64_t ComparisonThreshold = kOverviewComparisonThreshold;
    std::string MeasurementText;
    TOverviewComparisonCounters Counters;
    uint32_t ChangedFolderTraversalElapsed = 0;
    uint32_t FileTraversalElapsed = 0;
    std::string ChangeCaption;
    std::vector<TOverviewEntry> Changed;
    std::vector<TOverviewEntry> ChangedMissing;

    // ---- Rows from the analyses ----
    std::vector<TOverviewEntry> NonWindowsCleanup; // scan-local, reclaimable-data and IIS log rows
    std::vector<TOverviewEntry> WindowsCleanup;
    std::vector<TOverviewEntry> IisReviewItems;
    std::vector<TOverviewEntry> ConsumerReviewItems;
    std::vector<TOverviewEntry> InstalledApps;
    // A folder a clean-up row covers: always a known clean-up folder, and for
    // rows other than the system clean-up handlers' also a non-Windows path.
    enum class TCleanupRowKind : uint8_t { NonWindows, Windows };
    void RegisterCleanupFolder(std::string_view path, TCleanupRowKind kind);

    // ---- Row lists ----
    std::vector<TOverviewEntry> Concentrations;
    std::vector<TOverviewEntry> ChangedFolderCandidates;
    std::vector<TOverviewEntry> ChangedFileCandidates;
    std::vector<TOverviewEntry> MissingFolders;
    std::vector<TOverviewEntry> LargeFiles;
    std::vector<TOverviewEntry> SystemFiles;

    bool Cancelled() const { return IsCancelled && IsCancelled(); }
    uint32_t Now() const { return Ticks(); }
    // Milliseconds since `start`.
    uint32_t Since(uint32_t start) const { return Ticks() - start; }

    // The scan's folder of that path; null when cancelled or not scanned.
    TIndexedFolder* FindOverviewFolder(const std::string& path) const;
    // What the saved scan holds for a folder: one reference lookup; nothing
    // without a saved scan. The folder itself is not read: the walks that
    // ask have read other lines of it.
    TSavedFacts LookUpSaved(const TIndexedFolder* folder);
    // The saved subtree total of a folder, 0 without a saved scan or a saved
    // entry.
    int64_t ReferenceAllocatedSize(const TIndexedFolder* folder) { return LookUpSaved(folder).AllocatedSize; }
    // Looks up the saved entries of a folder's subfolders, about to be
    // visited, all at once, the first time it is asked for that folder;
    // they count when they are asked for.
    void PrefetchSavedSubfolders(const TIndexedFolder* folder);
    // The saved entries of a folder's files, looked up together; each use
    // counts as one lookup (CountLookup).
    void LookUpSavedFiles(std::span<TIndexedFile* const> files, std::vector<TSavedFacts>& facts);
    void CountLookup() { ++Counters.ReferenceLookups; }
    bool IsKnownCleanupFolder(const TIndexedFolder* folder) const;
    // Passed through by the concentration walk rather than listed.
    bool IsProtectedFolder(const TIndexedFolder* folder) const;
    // A file the system manages: one of Windows' names in the scan root
    // (`inScanRoot`), or an active swap file wherever it lies; `isSwapFile`
    // tells a Linux swap file from the Windows names.
    bool IsSystemManagedFile(const TIndexedFile* file, bool inScanRoot, bool& isSwapFile) const;
    std::string CaptionOf(std::string_view path) const { return RelativeCaption(ScanRootPath, path, Rule); }
    // A WHAT CHANGED row of a folder or file that changed by `delta`, counted
    // as a positive or negative candidate.
    TOverviewEntry MakeChangeRow(std::string path, int64_t delta, TOverviewChangeKind kind,
                                 std::string detail);
    bool IsWithin(std::string_view path, std::string_view folder) const;

private:
    TSavedFactsTable fSavedFolders;
    std::vector<TIndexedFolder*> fPrefetchFolders;
    // The folders whose subfolders were looked up: every step walks them again.
    std::unordered_set<const TIndexedFolder*> fPrefetchedParents;
    std::vector<TSavedFacts> fMatches;
};

} // namespace bh
