#pragma once
// Reads a FAT32 volume straight from the raw volume: the boot sector, one
// copy of the allocation table and every directory reachable from the root,
// into volume entries and recorded problems. Nothing is written.

#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TFat32Reader : public TVolumeMetadataReader {
public:
    using TVolumeMetadataReader::TVolumeMetadataReader;

    void Process() override;
    std::string GetDiagnosticState() const override;

    struct TDirectoryWorkItem {
        uint32_t FirstCluster = 0;
        uint32_t ParentId = 0; // the directory's own entry, 0 for the root
        std::string Path;      // with a trailing "/", the root being "/"
    };
    struct TFileAllocationWorkItem {
        uint32_t EntryId = 0;
        uint32_t FirstCluster = 0;
        uint64_t LogicalSize = 0;
    };

private:
    void ReadBootSector();
    void LoadFat(bool reload);
    void ReadDirectory(const TDirectoryWorkItem& item);
    void ResolveFileAllocations();
    uint32_t FatEntry(uint32_t cluster) const;
    uint32_t RefreshFatEntry(uint32_t cluster, int64_t& lastFatSector);
    uint64_t ClusterToOffset(uint32_t cluster) const;
    uint64_t CountChainClusters(uint32_t firstCluster, const std::string& path);
    bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < fClusterCount; }

    struct TLongNameState;
    void HandleLongNameEntry(const uint8_t* entry, TLongNameState& state);
    void HandleShortEntry(const uint8_t* entry, const TDirectoryWorkItem& item, TLongNameState& state);

    uint16_t fBytesPerSector = 0;
    uint8_t fSectorsPerCluster = 0;
    uint32_t fBytesPerCluster = 0;
    uint16_t fReservedSectorCount = 0;
    uint8_t fNumberOfFats = 0;
    uint32_t fFatSizeSectors = 0;
    uint64_t fTotalSectors = 0;
    uint64_t fFirstDataSector = 0;
    uint32_t fClusterCount = 0;
    uint32_t fRootCluster = 0;
    uint8_t fActiveFat = 0;
    uint64_t fFatOffset = 0;
    TBytes fFat;
    std::vector<TFileAllocationWorkItem> fFileAllocationWorkItems;
    std::unordered_map<uint32_t, std::string> fVisitedDirectoryClusters;
    std::deque<TDirectoryWorkItem> fDirectoryQueue;
    uint64_t fDirectoryClustersRead = 0;
};

// The 8.3 name of a short directory entry (its first 13 bytes): blanks
// dropped, 0x05 first byte as 0xE5, OEM bytes decoded, the case flags of
// byte 12 applied to ASCII letters, "." only before a non-empty extension.
std::string DecodeShortName(const uint8_t* entry);
// The FAT short-name checksum over the 11 name bytes.
uint8_t ShortNameChecksum(const uint8_t* name11);

} // namespace bh
