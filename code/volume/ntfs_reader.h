#pragma once
// Reads the master file table of one NTFS volume straight from the raw
// volume (a block device or an image file) into one TNode per record number,
// a name table and the hard-link names, for the scan model to build its tree
// from. A damaged record is skipped and reported; only damage to the MFT
// itself or a failed read ends ProcessMft.

#include "platform/find_data.h"
#include "platform/raw_device.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_name_table.h"
#include "volume/ntfs_types.h"
#include "volume/populated_vector.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_size_budget.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TMftReadAheadPipeline;
struct TDecodedBlock;
struct TDecodedRecord;

class TNtfsReader {
public:
    // The volume geometry: the boot sector, completed by the MFT's own
    // record 0 (the volume data Windows reports).
    struct TDiskInfo {
        uint16_t BytesPerSector = 0;
        uint8_t SectorsPerCluster = 0;
        uint64_t TotalSectors = 0;
        uint64_t MftStartLcn = 0;
        uint64_t Mft2StartLcn = 0;
        uint32_t ClustersPerMftRecord = 0;   // raw boot-sector value
        uint32_t ClustersPerIndexRecord = 0; // raw boot-sector value
        uint64_t BytesPerMftRecord = 0;
        uint64_t BytesPerCluster = 0;
        uint64_t TotalClusters = 0;
        uint64_t MftValidDataLength = 0;
    };

    // Opens the volume of `volume` for reading and reads its geometry;
    // raises EInOutError when it cannot. `volume` is a mounted folder (its
    // block device is read, and its mount point is the root's path), or a
    // block device or image file named directly (the root's path then).
    TNtfsReader(const std::string& volume, TRetrieveModes retrieveMode, bool collectChildEntryCounts);
    // The same, with `rootPath` as the path of the root directory (record 5)
    // in full paths and log lines.
    TNtfsReader(const std::string& volume, const std::string& rootPath, TRetrieveModes retrieveMode,
                bool collectChildEntryCounts);
    // The same for a volume already found (a scan target's): nothing is
    // looked up again.
    TNtfsReader(const TVolumeDevice& device, const std::string& rootPath, TRetrieveModes retrieveMode,
                bool collectChildEntryCounts);
    // The same for a volume read through `source` (an image held in memory,
    // for one): no mount point, and MFT blocks read no larger than needed.
    TNtfsReader(IRawVolumeSourcePtr source, const std::string& rootPath, TRetrieveModes retrieveMode,
                bool collectChildEntryCounts);
    ~TNtfsReader();
    TNtfsReader(const TNtfsReader&) = delete;
    TNtfsReader& operator=(const TNtfsReader&) = delete;

    // Reads the whole table in one pass; raises on failures of the MFT
    // itself or of reading. Runs once per reader.
    void ProcessMft();

    // Output, fixed once ProcessMft returned; readable from any thread.
    const TZeroedTable<TNode>& GetNodes() const { return fNodes; }
    // The records, in order, that were stored as a folder or as an entry of
    // the root at some point of the pass: every such record of GetNodes()
    // is among them (some may have changed since), so that a look for them
    // need not read the whole table.
    const std::vector<uint32_t>& GetFolderOrRootRecords() const { return fFolderOrRootRecords; }
    uint32_t GetNumFolders() const { return fNumFolders; }
    const TDiskInfo& GetDiskInfo() const { return fDiskInfo; }
    const std::string& GetRootPath() const { return fRootPath; }
    // The mount point of the volume when it was opened through a mounted
    // folder, else empty (a block device or an image file named directly).
    const std::string& GetMountPoint() const { return fMountPoint; }
    const TZeroedTable<TStandardInformation>& GetStandardInformations() const {
        return fStandardInformations;
    }
    // The streams of each record (rmStreams only).
    const std::vector<TNtfsStreamList>& GetStreams() const { return fStreams; }
    const std::vector<uint8_t>& GetBitmapData() const { return fBitmapData; }

    void SetOnMftProgress(TMftProgressProc proc) { fOnMftProgress = std::move(proc); }
    const TMftProgressProc& GetOnMftProgress() const { return fOnMftProgress; }

    // Names, hard-link names and full paths.
    int32_t InternName(std::string_view name);
    std::string GetNameByIndex(int32_t index) const;
    std::string GetNodeName(const TNode& node) const;
    // The same without a copy, valid while the reader lives.
    std::string_view GetNodeNameView(const TNode& node) const;
    std::string GetFileName(const TNtfsFileNameLink& link) const;
    // Start fetching what GetFindData(node) reads: first its times and the
    // start of its name, then, a little later, the name's text.
    void PrefetchFindData(const TNode& node) const;
    void PrefetchNameText(const TNode& node) const;
    // The names of the volume (the table's entry 0, no name, not counted).
    size_t GetNameCount() const { return fNames.Count() - 1; }
    int32_t GetFileNameLinkCount(const TNode& node) const;
    // The records that keep their names in the table of names, in record order.
    std::vector<uint32_t> GetMultiNameRecords() const;
    TNtfsFileNameLink GetFileNameLink(const TNode& node, int32_t index) const;
    std::vector<TNtfsFileNameLink> GetFileNameLinks(const TNode& node) const;
    int32_t GetSafeHardLinkCount(const TNode& node) const;
    bool HasValidParentReference(const TNode& node) const;
    bool HasValidParentReference(uint32_t nodeIndex, const TNtfsFileNameLink& link) const;
    std::string GetNodeFullPath(const TNode& node);
    std::vector<TNode> GetNodesForPath(const std::string& rootFolder);
    TFindData GetFindData(const TNode& node) const;
    TFindData GetFindData(const TNode& node, const TNtfsFileNameLink& link) const;
    // The same into `data`, whose name's storage is reused: a pass that
    // takes every file's find data in turn allocates no name.
    void GetFindData(const TNode& node, const TNtfsFileNameLink& link, TFindData& data) const;
    uint64_t GetCompressedSize(const TNode& node) const { return node.CompressedSize; }
    std::vector<uint32_t> ExtractChildEntryCounts(uint64_t& entryCount, uint32_t& parentCount);

    // Skipped records and diagnostics.
    uint32_t GetSkippedRecords() const { return static_cast<uint32_t>(fSkippedNodeIndices.size()); }
    std::vector<std::string> GetSkippedFileNames();
    std::vector<std::string> GetSkippedFileMessages() const { return fSkippedNodeMessages; }
    bool TryGetCorruptionInfo(int64_t index, TNtfsCorruptionInfo& info);
    std::vector<TNtfsCorruptionInfo> GetCorruptionInfo(int64_t maxCount);
    void LogCorruptionDetails();
    std::string GetDiagnosticState() const;
    uint32_t GetRejectedCompressedSizeFields() const { return fRejectedCompressedSizeFields; }

    // Record decoding (also used by tests on synthetic records).
    static void FixupRecord(uint8_t* buffer, uint64_t recordBytes);
    bool ProcessFileRecord(uint8_t* record, uint64_t recordBytes, uint32_t n, TNode& node,
                           TNtfsStreamList* streams, bool isMftRecord);
    // Starts fetching the name-table slots of a record's names ahead of its
    // decoding.
    void PrefetchRecordNames(const uint8_t* record, uint64_t recordBytes) const;
    // Fixes up and decodes records blockStart..blockEnd (excluded), laid
    // out in `block`, on a read-ahead thread, touching nothing the pass
    // shares (ntfs_decoded_block.h). Not with rmStreams.
    void DecodeBlockAhead(uint8_t* block, uint64_t blockStart, uint64_t blockEnd, TDecodedBlock& out,
                          TNameInserter& names);

    // Run lists.
    struct TRun {
        uint64_t Length = 0;
        int64_t Offset = 0;
    };
    static bool ReadRun(const uint8_t* data, size_t length, size_t& position, TRun& run, bool& terminated);
    static void SortStreamFragments(TNtfsStream& stream);
    void ValidateStreamFragmentMap(TNtfsStream* stream, const std::string& description,
                                   bool requireContiguous, uint64_t requiredBytes) const;
    static TNtfsStream* FindStream(const TNtfsStreamList& list, uint32_t type);
    static TNtfsStream* FindStream(const TNtfsStreamList& list, uint32_t type, int32_t nameIndex);
    std::vector<uint8_t> ReadNonResidentData(const uint8_t* runs, size_t runsLength, uint64_t startingVcn,
                                             uint64_t lastVcn, uint64_t byteOffset, uint64_t byteCount);

    // Read-ahead support: the block of records starting at `nodeIndex`.
    bool GetMftChunk(uint32_t bufferSize, uint32_t nodeIndex, int32_t& fragmentIndex, TNtfsStream& stream,
                     uint64_t& blockStart, uint64_t& blockEnd, uint64_t& diskOffset,
                     uint64_t& byteCount) const;
    // Reads up to `count` bytes at `position` of the volume (positional, so
    // safe from several threads); `received` is what arrived before the end
    // or a failure. Returns the Win32 code of a failed read.
    DWORD ReadVolumeAt(uint64_t position, void* buffer, uint32_t count, uint32_t& received) const;
    int64_t GetPerformanceFrequency() const { return fPerformanceFrequency; }
    void CountSubmittedRead(uint32_t requestedBytes) {
        ++fReadCallCount;
        fReadRequestedBytes += requestedBytes;
    }
    void CountCompletedRead(uint32_t completedBytes) { fReadCompletedBytes += completedBytes; }

    // Reads exactly `count` bytes at `position` of the volume, or raises.
    void Read(void* buffer, uint32_t count, uint64_t position, std::string_view phase, uint32_t lastNode,
              uint64_t blockStart, uint64_t blockEnd);
    void Read(void* buffer, uint32_t count, uint64_t position);

    // Timing clock of the reader: nanoseconds.
    static int64_t PerformanceCounter();

private:
    // A link's name without a copy (empty when it has none), valid while the reader lives.
    std::string_view FileNameView(const TNtfsFileNameLink& link) const;
    struct TAttributeListDataReference {
        uint32_t BaseNodeIndex = 0;
        uint16_t BaseSequenceNumber = 0;
        uint16_t ExtensionSequenceNumber = 0;
        uint16_t AttributeNumber = 0;
        bool Ambiguous = false;
    };
    struct TAttributeListDataCandidate {
        uint32_t BaseNodeIndex = 0;
        uint16_t BaseSequenceNumber = 0;
        uint16_t ExtensionSequenceNumber = 0;
        uint16_t AttributeNumber = 0;
        uint32_t ExtensionNodeIndex = 0;
        uint64_t Size = 0;
        uint64_t AllocatedSize = 0;
        uint8_t Evidence = 0;
        uint8_t AllocationSizeSource = 0;
        bool Ambiguous = false;
    };
    struct TPendingFileNameAttributeList {
        uint32_t NodeIndex = 0;
        std::vector<uint8_t> Data;
    };
    // The tables that exist only while ProcessMft runs.
    struct TAttributeListTables {
        std::unordered_map<uint32_t, TAttributeListDataCandidate> PendingAttributeListData;
        std::unordered_map<uint32_t, TAttributeListDataCandidate> AttributeListDataCandidates;
        std::unordered_map<uint32_t, TAttributeListDataReference> AttributeListDataReferences;
        std::vector<TPendingFileNameAttributeList> PendingFileNameAttributeLists;
        std::unordered_map<uint32_t, std::vector<uint8_t>> AttributeListFileNameRecords;
        // Files with an attribute list, whose sizes and names settle after the pass.
        std::vector<uint32_t> LateSizedRecords;
    };

    // Volume opening and geometry.
    void Open();
    void ReadVolumeGeometry();
    uint64_t ReadMftValidDataLength(uint64_t mftStart, uint64_t recordBytes);
    std::string DrivePrefix() const;

    // Record decoding.
    // A record decoded ahead as its decoding here would have left it: its
    // folder counted.
    void TakeDecodedRecord(const TDecodedRecord& record, TNode& node);
    // The pass's step for a record decoded ahead: taken into fNodes[n],
    // counted, or skipped as the pass skips a record it decodes itself.
    void TakeDecodedInto(const TDecodedRecord& record, uint32_t n, uint64_t& parsed);
    // On a read thread, after decoding a part ahead: its names interned
    // beside the other threads', each record's name index made final (or
    // the records left to the pass when the table must grow first).
    void InternDecodedNames(TDecodedBlock& part, TNameInserter& inserter);
    // A name the pass decoded: the table grows once the read threads are quiet.
    int32_t InternName(std::string_view name, uint64_t hash);
    // Hands the record back to the pass when a read-ahead thread decodes
    // it and is about to touch a table the pass shares.
    static void LeaveToPassWhenAhead();
    // The checked attribute at `offset` of a record's attributes, or nullptr
    // at the end marker.
    const uint8_t* AttributeAt(const uint8_t* attributes, uint64_t length, uint64_t offset, uint32_t n) const;
    void ValidateAttributeHeader(const uint8_t* attribute, uint64_t available, uint32_t n) const;
    void ProcessAttributes(TNode& node, uint32_t n, const uint8_t* attributes, uint64_t length,
                           uint16_t attributeNumber, int depth, TNtfsStreamList* streams, bool isMftRecord);
    void ProcessNonResidentAttribute(TNode& node, uint32_t n, const uint8_t* attribute, uint32_t type,
                                     TNtfsStreamList* streams, bool isMftRecord);
    void ProcessFileNameValue(TNode& node, uint32_t n, const uint8_t* value, uint32_t valueLength);
    void ApplyCompressedSizeField(TNode& node, uint32_t n, const uint8_t* attribute);
    // Raises for a size or allocation of 2^63 bytes or more.
    static void CheckNodeSizes(uint64_t size, uint64_t allocatedSize, uint32_t n);
    // The allocated size of a first non-resident DATA extent of a record
    // with an attribute list, from its header (the run lists there may be
    // spread over several records): source 6 for a plain stream of whole
    // clusters inside the volume, else 5.
    uint8_t HeaderAllocationSource(const uint8_t* attribute, uint64_t& allocatedSize) const;
    void FollowAttributeLists(TNode& node, uint32_t n, const uint8_t* attributes, uint64_t length, int depth,
                              TNtfsStreamList* streams, bool isMftRecord);
    void ReadNonResidentAttributeList(TNode& node, uint32_t n, const uint8_t* attribute, int depth,
                                      TNtfsStreamList* streams, bool isMftRecord);
    std::string ReadAttributeName(const uint8_t* attribute) const;

    // Attribute lists and extension records.
    void RegisterAttributeListDataReferences(const TNode& node, const uint8_t* value, uint64_t length);
    void AddPendingFileNameAttributeList(uint32_t n, const uint8_t* value, uint64_t length);
    bool ProcessExtensionRecord(const uint8_t* record, uint64_t recordBytes, uint32_t n);
    void ProcessAttributeList(TNode& node, const uint8_t* data, uint64_t length, int depth,
                              TNtfsStreamList* streams, bool isMftRecord);
    std::vector<uint8_t> ReadMftRecord(uint64_t x);
    uint32_t ResolvePendingFileNameAttributeLists();
    void ResolveAttributeListData();
    bool ResolvePendingAttributeListData(uint32_t base);
    bool ApplyAttributeListData(uint32_t base, const TAttributeListDataCandidate& candidate);

    // Names.
    // Whether a further name of a file goes into the table of its names
    // (not a DOS name, nor its first or primary one again).
    static bool LinkNeedsTable(const TNode& node, const TNtfsFileNameLink& link);
    void RecordFileNameLink(TNode& node, const TNtfsFileNameLink& link);
    bool LinkLess(const TNtfsFileNameLink& a, const TNtfsFileNameLink& b) const;
    std::string BuildFullPath(uint32_t a);
    // A cached path, or a cached failure (true with `failed` set).
    bool TryGetCachedFullPath(uint32_t a, std::string& path, bool& failed);
    // Caches the path of `a`, or with `failed` 1 that it cannot be built.
    void StoreCachedFullPath(uint32_t a, const std::string& path, uint8_t failed);
    void ClearFullPathCache();
    void CountChildEntries(const TNode& node, bool increment);
    void CountChildEntry(uint32_t p, const TNtfsFileNameLink& link, bool increment);

    // Processing and corruption reporting.
    // Notes a record just stored, for GetFolderOrRootRecords.
    void NoteStoredNode(uint32_t n, const TNode& node) {
        if (node.IsDirectory() || node.ParentNodeIndex == ntfs::kRootDirectoryRecord)
            fFolderOrRootRecords.push_back(n);
    }
    void RecordSkippedNode(uint32_t n, const TNode& node, const std::string& message);
    // Takes back a record already stored, with the names it was counted
    // under, and records it skipped.
    void DropStoredNode(uint32_t n, TNode node, const std::vector<TNtfsFileNameLink>& countedLinks,
                        const std::string& message);
    // The budget of the sizes the records hand out (volume_size_budget.h).
    // A file record takes its share as it is read, unless its sizes and
    // names settle after the pass (an attribute list): then it waits for
    // TakeLateSizeBudget. CheckSizeBudget raises for a record that no longer
    // fits; TakeLateSizeBudget drops each such record and returns how many.
    void CheckSizeBudget(const TNode& node);
    uint32_t TakeLateSizeBudget();
    bool TakeSizeBudget(const TNode& node, std::string& problem);
    std::string GetSkippedNodeDisplayName(const TNode& node);
    std::string SkippedRecordPath(size_t position);
    void LogPipelineTiming(uint64_t startTicks, const TMftReadAheadPipeline* pipeline, uint64_t mftDataBytes,
                           size_t mftFragments);

    // Run lists.
    bool DecodeRunList(const TNode& node, uint32_t n, TNtfsStream* stream, const uint8_t* runs,
                       size_t runsLength, uint64_t startingVcn, uint64_t lastVcn, uint64_t& clusters);
    void RetrieveBitmap(const TNtfsStreamList* streams);
    std::vector<uint8_t> ReadMftBitmap(const TNtfsStreamList& streams);

    std::string fRootPath;
    std::string fMountPoint;
    TRetrieveModes fRetrieveMode = 0;
    bool fCollectChildEntryCounts = false;
    // The volume: the device or image file opened, or a source given.
    TRawDeviceFile fDevice;
    IRawVolumeSourcePtr fSource;
    TDiskInfo fDiskInfo;
    TZeroedTable<TNode> fNodes;
    std::vector<uint32_t> fFolderOrRootRecords;
    std::vector<TNtfsStreamList> fStreams;
    std::vector<uint8_t> fBitmapData;
    // The pass writes these for record after record while the read threads
    // decode with the fields above and below: cache lines of their own, or
    // each write takes the line from the threads reading beside it.
    alignas(64) TNtfsNameTable fNames;
    std::string fNameScratch; // the name being decoded
    // During the pass, the read threads that intern names beside it.
    TMftReadAheadPipeline* fNameInserters = nullptr;
    uint32_t fNumFolders = 0;
    std::unordered_map<uint32_t, std::vector<TNtfsFileNameLink>> fFileNameLinks;
    alignas(64) TZeroedTable<TStandardInformation> fStandardInformations;
    // Made on the first path asked for; a path that cannot be built is
    // cached as failed, so that broken chains are walked once.
    std::vector<std::string> fFullPaths;
    std::vector<uint8_t> fFullPathFailed;
    mutable std::mutex fFullPathsCriticalSection;
    TNtfsStream* fMftDataStream = nullptr; // not owned
    std::unique_ptr<TAttributeListTables> fAttributeLists;
    bool fReadMftRecordFromCacheOnly = false;
    TMftProgressProc fOnMftProgress;
    std::vector<uint32_t> fSkippedNodeIndices;
    std::unordered_map<uint32_t, size_t> fSkippedNodeLookup;
    std::vector<std::string> fSkippedNodeNames;
    std::vector<std::string> fSkippedNodeMessages;
    uint32_t fRejectedCompressedSizeFields = 0;
    // Written by the pass for each record, as the names above.
    alignas(64) TVolumeSizeBudget fSizeBudget;
    uint32_t fSizeBudgetSkips = 0;
    const char* fLastMftPhase = ""; // a literal
    uint32_t fLastMftNodeIndex = 0;
    uint64_t fLastMftBlockStart = 0;
    uint64_t fLastMftBlockEnd = 0;
    uint64_t fReadCallCount = 0;
    uint64_t fReadRequestedBytes = 0;
    uint64_t fReadCompletedBytes = 0;
    int64_t fReadPerformanceTicks = 0;
    int64_t fPerformanceFrequency = 0;
    uint64_t fChildEntryCountEntries = 0;
    uint32_t fChildEntryCountParents = 0;
    std::vector<uint32_t> fChildEntryCounts;
    uint32_t fAttributeListExtensionRecordCount = 0;
    uint32_t fAttributeListDataResolvedCount = 0;
    uint32_t fAttributeListExtensionBeforeBaseCount = 0;
    uint32_t fAttributeListDataAmbiguousCount = 0;
    uint32_t fAttributeListDataSizeMismatchCount = 0;
    uint32_t fAttributeListDataUnreferencedCount = 0;
};

} // namespace bh
