#pragma once
// Recognises the boot sector of an NTFS, FAT or exFAT volume and reads the
// volume serial number that Windows reports for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

enum class TBootSectorKind : uint8_t { Unknown, Ntfs, Fat12, Fat16, Fat32, ExFat };

struct TBootSectorInfo {
    TBootSectorKind Kind = TBootSectorKind::Unknown;
    bool HasSerial = false;
    uint32_t SerialNumber = 0; // NTFS: the low half of its 64-bit serial
};

constexpr size_t kBootSectorSize = 512;

// The FAT type follows the cluster count of the BIOS parameter block: below
// 4,085 clusters FAT12, below 65,525 FAT16, else FAT32.
TBootSectorInfo ParseBootSector(std::string_view sector);

// The first 512 bytes of a block device or image file; nothing when it cannot
// be read (usually: no permission).
std::optional<std::string> ReadBootSector(const std::string& devicePath);

// The file-system name Windows gives the kind ("NTFS", "FAT", "FAT32", "exFAT"; "" for Unknown).
const char* BootSectorFileSystemName(TBootSectorKind kind);

} // namespace bh
