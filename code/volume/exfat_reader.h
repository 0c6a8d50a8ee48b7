#pragma once
// Reads an exFAT volume straight from the raw volume: a boot region whose
// checksum holds (the main one, else the backup), one copy of the allocation
// table, the allocation bitmap, the up-case table (checked only) and every
// directory reachable from the root, into volume entries and recorded
// problems. Nothing is written.

#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace bh {

class TExFatReader : public TVolumeMetadataReader {
public:
    using TVolumeMetadataReader::TVolumeMetadataReader;

    std::string GetDiagnosticState() const override;

private:
    void ReadBootMetadata() override;
    void PrepareDirectoryWalk() override;
    void ReadDirectory(const TDirectoryWorkItem& item) override;
    TLink ClassifyLink(uint32_t value) const override;
    const TChainTexts& ChainTexts() const override;
    bool IsChainClusterInUse(uint32_t cluster) override;

    bool IsValidBootRegion(const TBytes& region, uint32_t sectorSize) const;
    void LoadBitmapAndUpcaseTable();
    void ParseEntrySet(const TBytes& set, const TDirectoryWorkItem& item);
    TBytes ReadCluster(uint32_t cluster);
    TBytes ReadMetadataStream(uint32_t firstCluster, uint64_t length, const std::string& name);
    void BuildBitmapClusterMap();
    bool IsClusterAllocated(uint32_t cluster);
    void RefreshBitmapSector(uint64_t byteIndex, uint32_t cluster);
    // The first of `count` clusters from `first` on that is not allocated,
    // or 0 when all are.
    uint32_t FirstUnallocatedCluster(uint32_t first, uint64_t count);

    uint32_t fSectorsPerCluster = 0;
    uint64_t fVolumeLength = 0;
    uint32_t fFatOffset = 0;
    uint32_t fFatLength = 0;
    uint32_t fClusterHeapOffset = 0;
    uint8_t fNumberOfFats = 0;
    uint8_t fActiveFat = 0;
    TBytes fAllocationBitmap;
    std::vector<uint32_t> fAllocationBitmapClusters;
    uint32_t fBitmapFirstCluster = 0;
    uint64_t fBitmapLength = 0;
    uint32_t fUpcaseFirstCluster = 0;
    uint64_t fUpcaseLength = 0;
    uint32_t fUpcaseChecksum = 0;
    std::unordered_set<uint32_t> fRefreshedBitmapEntries;
    // Runs of clusters found allocated (first to end, excluded), so that
    // contiguous files claiming the same clusters check them once.
    std::map<uint32_t, uint32_t> fAllocatedRuns;
};

// The published exFAT checksums: the boot-region checksum over the first
// `count` bytes (skipping the volume flags and the percent in use), the
// entry-set checksum (skipping its own field) and the up-case table checksum.
uint32_t ExFatBootChecksum(const uint8_t* bytes, size_t count);
uint16_t ExFatEntrySetChecksum(const uint8_t* bytes, size_t count);
uint32_t ExFatTableChecksum(const uint8_t* bytes, size_t count);

} // namespace bh
