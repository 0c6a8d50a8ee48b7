#pragma once
// What the FAT32 and exFAT readers share: the entry and error lists, counted
// reads through the volume source, progress at a bounded rate and
// cancellation; and the walk both make over a cluster heap chained through an
// allocation table: the boot metadata, the table, every directory
// breadth-first, then every file's chain measured. The caller creates a
// reader class with a source, sets OnProgress and IsCancelled, calls Process
// once and takes Entries and Errors.

#include "volume/metadata_fields.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_entry.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TVolumeMetadataReader {
public:
    // Raises EArgumentNilException "Source" without a source.
    explicit TVolumeMetadataReader(IRawVolumeSourcePtr source);
    virtual ~TVolumeMetadataReader() = default;
    TVolumeMetadataReader(const TVolumeMetadataReader&) = delete;
    TVolumeMetadataReader& operator=(const TVolumeMetadataReader&) = delete;

    // Reads the whole volume; raises EVolumeFormatError, EVolumeScanCancelled
    // or the source's EReadError when the volume cannot be read as a whole.
    virtual void Process();
    virtual std::string GetDiagnosticState() const;

    // Copies of the lists.
    std::vector<TVolumeEntry> GetEntries() const { return fEntries; }
    std::vector<TVolumeReaderError> GetErrors() const { return fErrors; }
    const TVolumeProgressProc& GetOnProgress() const { return fOnProgress; }
    void SetOnProgress(TVolumeProgressProc value) { fOnProgress = std::move(value); }
    const TVolumeCancelledFunc& GetIsCancelled() const { return fIsCancelled; }
    void SetIsCancelled(TVolumeCancelledFunc value) { fIsCancelled = std::move(value); }
    uint64_t GetBytesRead() const { return fBytesRead; }
    uint64_t GetTotalMetadataBytes() const { return fTotalMetadataBytes; }

protected:
    // One directory to read.
    struct TDirectoryWorkItem {
        uint32_t FirstCluster = 0;
        uint32_t ParentId = 0;              // the directory's own entry, 0 for the root
        uint64_t ClusterLimit = UINT64_MAX; // clusters read at most, unless the chain ends first
        bool Contiguous = false;            // clusters one after another, not chained in the table
        std::string Path;                   // with a trailing "/", the root being "/"
    };
    // A file whose chain is measured after the walk.
    struct TFileAllocationWorkItem {
        uint32_t EntryId = 0;
        uint32_t FirstCluster = 0;
        uint64_t LogicalSize = 0;
    };
    // The heap and its table, set by ReadBootMetadata.
    struct TClusterGeometry {
        uint32_t BytesPerSector = 0;
        uint64_t BytesPerCluster = 0;
        uint32_t ClusterCount = 0; // the heap's clusters are 2 to ClusterCount + 1
        uint32_t RootCluster = 0;
        uint64_t HeapOffset = 0;  // byte offset of cluster 2
        uint64_t TableOffset = 0; // byte offset of the table that is read
        uint32_t EntryMask = 0;   // the bits of a table entry that count
    };
    // A table entry: the next cluster, the end of the chain, a bad cluster,
    // or a value no chain may hold.
    enum class TLink { Next, End, Bad, Invalid };
    // The texts of one file system. In the chain texts {0} is a cluster
    // number, {1} the directory's or file's path (empty while a file's
    // chain is measured, filled in when it is recorded), {2} a table value
    // as eight hexadecimal digits.
    struct TChainTexts {
        const char* FileSystem;              // "FAT32" or "exFAT"
        const char* ClusterOutside;          // a cluster outside the heap
        const char* DirectoryClusterOutside; // ... met in a directory's chain
        const char* DirectoryClusterFree;    // a directory cluster the heap says is free
        const char* DirectoryBadCluster;
        const char* DirectoryInvalidLink;
        const char* DirectoryLoop;
        const char* FileClusterOutside;
        const char* FileClusterFree;
        const char* FileBadCluster;
        const char* FileInvalidLink;
        const char* FileLoop;
        const char* ShortChain; // recorded when a chain is shorter than its file
    };

    // The steps of Process, in order: the boot metadata (raising for a
    // volume that cannot be read as one), what the reader needs before the
    // directories, and one directory each.
    virtual void ReadBootMetadata() = 0;
    virtual void PrepareDirectoryWalk() {}
    virtual void ReadDirectory(const TDirectoryWorkItem& item) = 0;
    virtual TLink ClassifyLink(uint32_t value) const = 0;
    virtual const TChainTexts& ChainTexts() const = 0;
    // Whether a cluster of a chain is in use; a reader without its own
    // record of that says yes.
    virtual bool IsChainClusterInUse(uint32_t cluster);

    // Appends an entry and returns its Id; an empty name raises EVolumeFormatError.
    uint32_t AddEntry(uint32_t parentId, const std::string& name, uint32_t attributes, uint64_t logicalSize,
                      uint64_t allocatedSize, const FILETIME& creationTime, const FILETIME& lastAccessTime,
                      const FILETIME& lastWriteTime, bool win32ActionsSafe);
    void SetEntryAllocatedSize(uint32_t entryId, uint64_t allocatedSize);
    // "/Photos/2019/a.jpg"; "/" for Id 0 or an Id beyond the list.
    std::string GetEntryPath(uint32_t entryId) const;
    size_t GetEntryCount() const { return fEntries.size(); }
    void AddError(const std::string& path, const std::string& messageText, uint32_t errorCode);
    void CheckCancelled() const;
    TBytes ReadBytes(uint64_t offset, uint32_t count);
    void ReadInto(uint64_t offset, void* buffer, uint32_t count);
    void ReportProgress(bool force);
    void SetTotalMetadataBytes(uint64_t value);
    uint64_t GetSourceLength() const { return fSource->GetLength(); }

    // The heap and its table.
    TClusterGeometry& Geometry() { return fGeometry; }
    const TClusterGeometry& Geometry() const { return fGeometry; }
    bool IsDataCluster(uint32_t cluster) const {
        return cluster >= 2 && cluster - 2 < fGeometry.ClusterCount;
    }
    // The byte offset of a cluster; raises ClusterOutside for one outside the heap.
    uint64_t ClusterToOffset(uint32_t cluster) const;
    // The table entry of a cluster, from the copy in memory.
    uint32_t TableEntry(uint32_t cluster) const;
    // Reads the whole table (again with `reload`), in slices of 1 MiB.
    void LoadTable(bool reload);

    // Walks the clusters of a directory and hands each 32-byte entry to
    // `entry` until it returns false (the directory's end). A damaged chain
    // raises with the directory's texts. Claimed, the directory takes its
    // clusters for itself: a cluster that another directory holds ends it,
    // recorded as a cross-link, so that each cluster is read once.
    enum class TDirectoryClaim { Claim, Peek };
    void WalkDirectory(const TDirectoryWorkItem& item, TDirectoryClaim claim,
                       const std::function<bool(const uint8_t*)>& entry);
    // Queues a subfolder found in a directory, unless its start cluster is
    // outside the heap or another directory starts there (both recorded).
    void QueueDirectory(uint32_t firstCluster, uint32_t entryId, uint64_t clusterLimit, bool contiguous,
                        std::string path);
    // Remembers a file whose chain is measured after the walk.
    void AddFileAllocation(uint32_t entryId, uint32_t firstCluster, uint64_t logicalSize) {
        fFileAllocations.push_back({entryId, firstCluster, logicalSize});
    }
    uint64_t GetDirectoryClustersRead() const { return fDirectoryClustersRead; }

private:
    // Measures every remembered file's chain (its allocated size).
    void ResolveFileAllocations();
    // Once every size is settled: skips each file whose sizes would take the
    // volume's totals past INT64_MAX, recorded as damage.
    void SkipEntriesBeyondSizeBudget();
    uint64_t MeasureChain(const TFileAllocationWorkItem& item);
    // The number of clusters of the chain from `first` (0 for none); raises
    // EVolumeFormatError with an empty path for a damaged chain.
    uint64_t CountChainClusters(uint32_t first);
    // The table entry of a cluster after its table sector was read again,
    // unless it was the last one read for this chain.
    uint32_t RefreshTableEntry(uint32_t cluster, int64_t& lastSector);
    uint32_t WalkChain(uint32_t first, bool tail);
    uint32_t TailOfChain(uint32_t cluster);
    uint32_t ChainError(std::string message);
    void FreeWalkState();

    IRawVolumeSourcePtr fSource;
    std::vector<TVolumeEntry> fEntries;
    std::vector<TVolumeReaderError> fErrors;
    TVolumeProgressProc fOnProgress;
    TVolumeCancelledFunc fIsCancelled;
    uint64_t fBytesRead = 0;
    uint64_t fTotalMetadataBytes = 0;
    uint32_t fFolderCount = 0;
    uint32_t fLastProgressTick = 0;

    TClusterGeometry fGeometry;
    TBytes fTable;
    uint64_t fDirectoryClustersRead = 0;
    // While Process runs: the directories to read, the start cluster of each
    // one queued, every cluster a directory holds (and those of the one being
    // read), and the chunk buffer directories are read through.
    std::deque<TDirectoryWorkItem> fDirectoryQueue;
    std::unordered_map<uint32_t, uint32_t> fDirectoryStarts; // start cluster to the directory's entry
    std::vector<uint64_t> fDirectoryClusters;
    std::vector<uint32_t> fWalkedDirectoryClusters;
    TBytes fChunk;
    // While the files are measured: the clusters of the chains measured so
    // far, and, once two chains were found to meet, what remains of a chain
    // from each cluster (a count, or an error), so that files sharing clusters
    // cost their own clusters only.
    std::vector<TFileAllocationWorkItem> fFileAllocations;
    std::vector<uint64_t> fMeasuredClusters;
    std::vector<uint32_t> fChainRemainders;
    std::vector<std::string> fChainErrors;
    std::vector<uint32_t> fChainWalk;
    std::vector<uint32_t> fTailWalk;
};

// The message of a chain error raised with an empty path, with that path
// filled in: every "" becomes the path in double quotes.
std::string FillChainErrorPath(const std::string& message, const std::string& path);

} // namespace bh
