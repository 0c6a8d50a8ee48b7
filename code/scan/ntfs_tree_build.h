#pragma once
// Building a scan tree from the NTFS master-file-table reader, the road of
// TIndexedRootFolder::InitializeFromNtfsReader: folders first, each resolved
// through its chain of parent records on the builder thread and then made
// level by level on pool tasks (ntfs_folder_phase.cpp); then
// every file under each of its names, on pool tasks, a hard-linked file
// counted once; files whose sizes the records cannot settle are measured on
// the mounted volume before they go in (ntfs_size_settling.cpp). The tree is
// not shared until the build returns, so nothing here enters the epoch gate.
// Every step is logged under "MftTree".

#include "platform/find_data.h"
#include "scan/indexed_root_folder.h"
#include "scan/mounted_volume_probe.h"
#include "scan/pending_folder_sums.h"
#include "volume/ntfs_types.h"
#include "volume/populated_vector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace bh {

class TNtfsReader;

// The volume's own metadata: records 0 to 15 (the metafiles and their
// reserved records), a record without a name, and a metafile name ($MFT,
// $Boot, ...) in the root folder. A user file named "$..." elsewhere, or
// with another name at the root, is the user's.
bool IsNtfsSystemNode(const TNtfsReader& reader, const TNode& node);

// The sampled check of derived compressed sizes: at most 512 candidates
// spread evenly over `count` (positions i x count div samples) are measured;
// they are accepted together when the smaller of the sample count and 32
// measured equal and none differed.
enum class TSampleOutcome { Equal, Different, Failed };
struct TDerivedValidation {
    int32_t Samples = 0;
    int32_t RequiredSuccesses = 0;
    int32_t SuccessfulComparisons = 0;
    int32_t Mismatches = 0;
    int32_t MeasurementFailures = 0;
    bool Accepted = false;
};
TDerivedValidation ValidateDerivedSamples(size_t count, const std::function<TSampleOutcome(size_t)>& measure);

class TNtfsTreeBuild {
public:
    // Prepares the build state, logs its start and opens the root's pending
    // build (the completion event is reset until Finish).
    TNtfsTreeBuild(TIndexedRootFolder& root, TNtfsReader& reader, const TNtfsBuildOptions& options);
    TNtfsTreeBuild(const TNtfsTreeBuild&) = delete;
    TNtfsTreeBuild& operator=(const TNtfsTreeBuild&) = delete;

    // Folders, files and their sizes; returns early when the root is
    // cancelled and raises what an insertion or a parallel pass raised.
    void Run();
    // Ends every build that began, however Run ended: rebuilds the totals,
    // closes the pending build and sets the completion event.
    void Finish() noexcept;

private:
    struct TMaterializationMetrics {
        std::atomic<int64_t> SampleCount{0};
        std::atomic<int64_t> PrepareTicks{0};
        std::atomic<int64_t> LockWaitTicks{0};
        std::atomic<int64_t> AddChildTicks{0};
        std::atomic<int64_t> HardLinkedPhysicalFiles{0};
        std::atomic<int64_t> HardLinkPaths{0};
    };
    // What the size passes classified, measured and could not measure.
    struct TSizeCounters {
        std::atomic<int32_t> CompressedHeader{0}, CompressedResidentLogical{0}, CompressedDerivedCandidate{0};
        std::atomic<int32_t> CompressedFallback{0}, CompressedFallbackAttributeList{0},
            CompressedFallbackResidentUnnamed{0}, CompressedFallbackNoInitialExtent{0},
            CompressedFallbackInvalidRuns{0}, CompressedFallbackDerivationNotSelected{0},
            CompressedFallbackSparseOnly{0}, CompressedFallbackNoUnnamedData{0},
            CompressedFallbackMissingLogicalSize{0}, CompressedFallbackNamedData{0},
            CompressedFallbackNamedValidRuns{0}, CompressedFallbackNamedAllocatedRuns{0};
        std::atomic<int32_t> AttributeListFallback{0}, AttributeListResolvedSample{0}, RecallFallback{0};
        std::atomic<int32_t> CompressedResidentSampleZero{0}, CompressedResidentSampleLogical{0},
            CompressedResidentSampleOther{0}, CompressedResidentSampleFailure{0};
        std::atomic<int32_t> CompressedSparseMeasuredZero{0}, CompressedSparseMeasuredLogical{0},
            CompressedSparseMeasuredOther{0}, CompressedSparseMeasurementFailure{0};
        std::atomic<int32_t> AttributeListResolvedSampleMatch{0}, AttributeListResolvedSampleMismatch{0},
            AttributeListResolvedSampleFailure{0};
        std::atomic<int32_t> AllocationFallback{0}, AllocationFallbackFailure{0};
        // Limits on detail lines: one is written while the incremented value is 5 or less.
        std::atomic<int32_t> CompressedSizeFailureDetail{0}, AllocationFallbackDetail{0};
    };

    bool Cancelled() const { return fRoot.GetCancelled(); }
    // A line of the build under "MftTree".
    static void Log(const std::string& text);
    static uint32_t MillisecondsSince(uint64_t startTicks);
    bool IsSystemNode(const TNode& node) const { return IsNtfsSystemNode(fReader, node); }
    bool IsMapped(uint32_t slot) const { return fFolderOfSlot[slot] != kUnmapped; }
    // The folder a slot became, or null (unmapped, or mapped to none).
    TIndexedFolder* FolderOf(uint32_t slot) const {
        return IsMapped(slot) ? fFolders[fFolderOfSlot[slot]].Folder : nullptr;
    }
    uint32_t ChildEntryCount(uint32_t slot) const {
        return slot < fChildEntryCounts.size() ? fChildEntryCounts[slot] : 0;
    }

    // Folder phase (ntfs_tree_build.cpp, ntfs_folder_phase.cpp).
    // A folder the folder phase makes after resolving them all: its slot and
    // its record, whose parent's record was made a level before.
    struct TPlannedFolder {
        uint32_t Slot;
        uint32_t Record;
    };
    bool PlanCapacities();
    void AddRootLevelEntries();
    void AddFolderEntries();
    // Resolves the folder of `start` and the folders above it that have no
    // record yet, as AddFolder does, and gives those records without making
    // their folders: they go at the end of `planned`, parents first.
    void PlanFolder(const TNode& start, std::vector<TPlannedFolder>& planned);
    // Makes the planned folders, a level at a time, the subfolders of one
    // folder on one task in the order planned. A folder whose parent was not
    // made is not made either.
    void MakePlannedFolders(std::vector<TPlannedFolder>& planned);
    // Every folder's totals and its mark, once all entries are in.
    void CompleteFolders();
    void MapFolder(uint32_t slot, TIndexedFolder* folder, uint32_t parentRecord = kUnmapped);
    TIndexedFolder* AddFolder(const TNode& node, int64_t compressedSize);
    // Walks up from `start` to the nearest folder that has a record and is,
    // or is planned to be, a folder: its record in `knownRecord`, the slots
    // walked in fChain (from `start` up). False when the walk fails: a slot
    // that failed it got a record of none, or it met a record of none, and
    // fChain is still to be failed.
    bool WalkToKnownFolder(const TNode& start, uint32_t& knownRecord);
    // The folder of `slot`, made in the folder of `parentRecord`; null when
    // it cannot be made (logged) or the filter refuses it.
    TIndexedFolder* MakeFolder(uint32_t slot, uint32_t parentRecord, int64_t compressedSize);
    TIndexedFolder* FailFolderChain();
    TIndexedFile* MaterializeFile(const TNode& node, int64_t compressedSize, std::atomic<int32_t>& counter,
                                  TMaterializationMetrics* metrics);
    void CountHardLinkedFile(TMaterializationMetrics* metrics, int32_t hardLinkCount);
    void LogStaleLink(const TNode& node, const TNtfsFileNameLink& link, std::atomic<int32_t>& counter);

    // Size passes (ntfs_size_settling.cpp).
    void MaterializeRootFile(const TNode& node);
    void AddFileNode(const TNode& node);
    void AppendDeferred(std::vector<TNode>& list, const TNode& node);
    void AddFiles();
    void AddFileNodes();
    void AddPlainFiles(const std::vector<uint32_t>& linked, std::atomic<uint64_t>& nextChunk);
    // A file whose names go into the root's tables of hard links.
    bool IsLinkedFile(const TNode& node) const;
    // The record of the folder below the root that a file of one name goes
    // into, or null (no such folder, or none in the tree).
    struct TFolderBuild;
    TFolderBuild* OnlyFolderOf(const TNode& node);
    void LogFilePassSummary(uint32_t filePassMs);
    bool LogNamedDataFallbacks();
    void ValidateDerivedCompressedFiles();
    bool RecalculateDeferredFiles();
    void RecalculateFileNode(const TNode& node, int32_t position);
    bool NextDetail(std::atomic<int32_t>& detailCount) const { return ++detailCount <= 5; }
    bool TryQueryNodeAllocation(const std::string& path, TNode& node, DWORD& error);

    // The build-side record of a folder slot that got a value: its tree folder
    // (or none), the record of the folder it went into, the batched sums of
    // its files not yet propagated and a mark per name of the files the build
    // put in it (see NameMark), touched under the folder's lock. Dropped when
    // the build ends.
    struct TFolderBuild {
        TIndexedFolder* Folder = nullptr;
        uint32_t ParentRecord = UINT32_MAX;
        TPendingFolderSums Pending{};
        uint64_t FileNameMarks = 0;
        // Its folder was left to MakePlannedFolders (read while planning only).
        bool Planned = false;
    };
    // One bit of 64 for a name of the reader's table, where equal names share
    // a position: a file whose bit is unset in its folder's marks meets no
    // file of its name there, and the search for one is skipped.
    static uint64_t NameMark(int32_t nameIndex) {
        const uint64_t mixed = static_cast<uint32_t>(nameIndex) * 0x9E3779B97F4A7C15ull;
        return uint64_t{1} << (mixed >> 58);
    }
    static constexpr uint32_t kUnmapped = UINT32_MAX;

    TIndexedRootFolder& fRoot;
    TNtfsReader& fReader;
    const TNtfsBuildOptions fOptions;
    const TZeroedTable<TNode>& fNodes;
    const uint32_t fSlots;
    TMountedVolumeProbe fProbe;
    const uint64_t fStartTicks;

    // Folder slots: 0 not visited, 1 on the chain being resolved, 2 resolved.
    std::vector<uint8_t> fFolderStates;
    // The record of each slot that has a value (kUnmapped for the others):
    // read without a lock by the file pass, which adds no records.
    std::vector<uint32_t> fFolderOfSlot;
    // The slots that have a value, in the order they got it.
    std::vector<TFolderBuild> fFolders;
    std::vector<uint32_t> fChain;
    // The folders below the root's own, in slot order, met while adding the root's entries.
    std::vector<uint32_t> fFolderSlots;
    std::vector<uint32_t> fChildEntryCounts;

    // The root had no entries when the build began: the records know every folder.
    bool fRootStartedEmpty = false;
    // Every folder's totals were rebuilt in CompleteFolders.
    bool fTotalsRebuilt = false;
    std::atomic<int32_t> fInvalidFolders{0};
    std::atomic<int32_t> fFindDataFailures{0};
    int32_t fNilFolders = 0;
    std::atomic<int32_t> fInvalidFileNodes{0};
    TMaterializationMetrics fMetrics;

    std::mutex fListLock;
    std::vector<TNode> fFilesToRecalc;
    std::vector<TNode> fDerivedCompressedFiles;
    std::vector<uint8_t> fMeasurementFailed;
    TSizeCounters fSizes;
};

} // namespace bh
