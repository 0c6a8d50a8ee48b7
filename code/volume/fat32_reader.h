#pragma once
// Reads a FAT32 volume straight from the raw volume: the boot sector, one
// copy of the allocation table and every directory reachable from the root,
// into volume entries and recorded problems. Nothing is written.

#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <string>

namespace bh {

class TFat32Reader : public TVolumeMetadataReader {
public:
    using TVolumeMetadataReader::TVolumeMetadataReader;

    std::string GetDiagnosticState() const override;

private:
    void ReadBootMetadata() override;
    void ReadDirectory(const TDirectoryWorkItem& item) override;
    TLink ClassifyLink(uint32_t value) const override;
    const TChainTexts& ChainTexts() const override;

    struct TLongNameState;
    void HandleLongNameEntry(const uint8_t* entry, TLongNameState& state);
    void HandleShortEntry(const uint8_t* entry, const TDirectoryWorkItem& item, TLongNameState& state);

    uint8_t fSectorsPerCluster = 0;
    uint16_t fReservedSectorCount = 0;
    uint8_t fNumberOfFats = 0;
    uint32_t fFatSizeSectors = 0;
    uint64_t fTotalSectors = 0;
    uint64_t fFirstDataSector = 0;
    uint8_t fActiveFat = 0;
};

// The 8.3 name of a short directory entry (its first 13 bytes): blanks
// dropped, 0x05 first byte as 0xE5, OEM bytes decoded, the case flags of
// byte 12 applied to ASCII letters, "." only before a non-empty extension.
std::string DecodeShortName(const uint8_t* entry);
// The FAT short-name checksum over the 11 name bytes.
uint8_t ShortNameChecksum(const uint8_t* name11);

} // namespace bh
