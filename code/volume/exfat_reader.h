#pragma once
// Reads an exFAT volume straight from the raw volume: a boot region whose
// checksum holds (the main one, else the backup), one copy of the allocation
// table, the allocation bitmap, the up-case table (checked only) and every
// directory reachable from the root, into volume entries and recorded
// problems. Nothing is written.

#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bh {

class TExFatReader : public TVolumeMetadataReader {
public:
    using TVolumeMetadataReader::TVolumeMetadataReader;

    void Process() override;
    std::string GetDiagnosticState() const override;

    struct TDirectoryWorkItem {
        uint32_t FirstCluster = 0;
        uint32_t ParentId = 0; // 0 for the root
        uint64_t DataLength = 0;
        bool NoFatChain = false; // contiguous clusters, not chained in the FAT
        bool IsRoot = false;
        std::string Path; // with a trailing "/", the root being "/"
    };
    struct TFileAllocationWorkItem {
        uint32_t EntryId = 0;
        uint32_t FirstCluster = 0;
        uint64_t DataLength = 0;
    };

private:
    void ReadBootRegion();
    bool IsValidBootRegion(const TBytes& region, uint32_t sectorSize) const;
    void LoadFat(bool reload);
    void LoadBitmapAndUpcaseTable();
    void ReadDirectory(const TDirectoryWorkItem& item, bool metadataOnly);
    void ParseEntrySet(const TBytes& set, const TDirectoryWorkItem& item);
    void ResolveFileAllocations();
    uint32_t FatEntry(uint32_t cluster) const;
    uint32_t RefreshFatEntry(uint32_t cluster, int64_t& lastFatSector);
    uint64_t ClusterToOffset(uint32_t cluster) const;
    TBytes ReadCluster(uint32_t cluster);
    TBytes ReadMetadataStream(uint32_t firstCluster, uint64_t length, const std::string& name);
    void BuildBitmapClusterMap();
    bool IsClusterAllocated(uint32_t cluster);
    void RefreshBitmapSector(uint64_t byteIndex, uint32_t cluster);
    uint64_t CountChainClusters(uint32_t firstCluster, const std::string& path);
    bool IsHeapCluster(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < fClusterCount; }

    uint32_t fBytesPerSector = 0;
    uint32_t fSectorsPerCluster = 0;
    uint64_t fBytesPerCluster = 0;
    uint64_t fVolumeLength = 0;
    uint32_t fFatOffset = 0;
    uint32_t fFatLength = 0;
    uint32_t fClusterHeapOffset = 0;
    uint32_t fClusterCount = 0;
    uint32_t fRootCluster = 0;
    uint8_t fNumberOfFats = 0;
    uint8_t fActiveFat = 0;
    uint64_t fFatOffsetBytes = 0;
    TBytes fFat;
    TBytes fAllocationBitmap;
    std::vector<uint32_t> fAllocationBitmapClusters;
    uint32_t fBitmapFirstCluster = 0;
    uint64_t fBitmapLength = 0;
    uint32_t fUpcaseFirstCluster = 0;
    uint64_t fUpcaseLength = 0;
    uint32_t fUpcaseChecksum = 0;
    std::vector<TFileAllocationWorkItem> fFileAllocationWorkItems;
    std::unordered_set<uint32_t> fRefreshedBitmapEntries;
    std::unordered_map<uint32_t, std::string> fVisitedDirectoryClusters;
    std::deque<TDirectoryWorkItem> fDirectoryQueue;
    uint64_t fDirectoryClustersRead = 0;
};

// The published exFAT checksums: the boot-region checksum over the first
// `count` bytes (skipping the volume flags and the percent in use), the
// entry-set checksum (skipping its own field) and the up-case table checksum.
uint32_t ExFatBootChecksum(const uint8_t* bytes, size_t count);
uint16_t ExFatEntrySetChecksum(const uint8_t* bytes, size_t count);
uint32_t ExFatTableChecksum(const uint8_t* bytes, size_t count);

} // namespace bh
