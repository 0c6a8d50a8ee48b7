/*
 * Works out the file system and serial number of a volume from its first 512 bytes. ReadBootSector
 * fetches those bytes, and ParseBootSector checks the end signature, tries the NTFS and exFAT
 * names and leaves the rest to ParseFat, which derives the type from the volume's geometry.
 * Parsing does no input or output, and a sector that fits nothing gives Unknown without a serial.
 */
#include "platform/boot_sector.h"

#include "platform/blocking_check.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bh {

namespace {

uint16_t U16(std::string_view s, size_t at) {
    // Little-endian. Each char goes through uint8_t first, since a signed char of 0x80 or more
    // would spread its sign into the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

uint32_t U32(std::string_view s, size_t at) {
    return U16(s, at) | static_cast<uint32_t>(U16(s, at + 2)) << 16;
}

bool IsPowerOfTwo(uint32_t v) {
    // v - 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8.
    return v != 0 && (v & (v - 1)) == 0;
}

TBootSectorInfo ParseFat(std::string_view s) {
    TBootSectorInfo info;
    const uint8_t jump = static_cast<uint8_t>(s[0]);
    const uint32_t bytesPerSector = U16(s, 11);
    const uint32_t sectorsPerCluster = static_cast<uint8_t>(s[13]);
    const uint32_t reservedSectors = U16(s, 14);
    const uint32_t fatCount = static_cast<uint8_t>(s[16]);
    const uint32_t rootEntries = U16(s, 17);
    // The 16-bit count is zero when the volume needs the 32-bit one; the FAT size below follows
    // the same pattern.
    const uint32_t totalSectors = U16(s, 19) != 0 ? U16(s, 19) : U32(s, 32);
    const uint32_t fatSize = U16(s, 22) != 0 ? U16(s, 22) : U32(s, 36);
    // These checks also keep zero out of the divisors used below.
    if ((jump != 0xEB && jump != 0xE9) || bytesPerSector < 512 || bytesPerSector > 4096 ||
        !IsPowerOfTwo(bytesPerSector) || !IsPowerOfTwo(sectorsPerCluster) || fatCount == 0 ||
        reservedSectors == 0 || fatSize == 0)
        return info;
    // Rounded up to whole sectors: 224 entries of 32 bytes take 7168 bytes, or 14 sectors of 512.
    // Zero entries give zero sectors.
    const uint64_t rootSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
    const uint64_t metadata = reservedSectors + static_cast<uint64_t>(fatCount) * fatSize + rootSectors;
    // Without this the unsigned subtraction below would wrap to a huge cluster count.
    if (totalSectors <= metadata)
        return info;
    // A floppy with 2880 sectors, 1 reserved, 2 FATs of 9 and 14 root sectors has 33 metadata
    // sectors; at 1 sector per cluster that leaves 2847 clusters, hence FAT12.
    const uint64_t clusters = (totalSectors - metadata) / sectorsPerCluster;
    info.Kind = clusters < 4085    ? TBootSectorKind::Fat12
                : clusters < 65525 ? TBootSectorKind::Fat16
                                   : TBootSectorKind::Fat32;
    // The serial exists only with the extended boot signature 0x29.
    const size_t signatureAt = info.Kind == TBootSectorKind::Fat32 ? 66 : 38;
    if (static_cast<uint8_t>(s[signatureAt]) == 0x29) {
        info.HasSerial = true;
        info.SerialNumber = U32(s, signatureAt + 1);
    }
    return info;
}

} // namespace

TBootSectorInfo ParseBootSector(std::string_view s) {
    TBootSectorInfo info;
    // The size test comes first, because the fixed offsets read here and in ParseFat rely on it.
    if (s.size() < kBootSectorSize || static_cast<uint8_t>(s[510]) != 0x55 ||
        static_cast<uint8_t>(s[511]) != 0xAA)
        return info;
    std::string_view oem = s.substr(3, 8);
    if (oem == "NTFS    ") {
        info.Kind = TBootSectorKind::Ntfs;
        info.HasSerial = true;
        info.SerialNumber = U32(s, 0x48);
        return info;
    }
    if (oem == "EXFAT   ") {
        info.Kind = TBootSectorKind::ExFat;
        info.HasSerial = true;
        info.SerialNumber = U32(s, 100);
        return info;
    }
    return ParseFat(s);
}

std::optional<std::string> ReadBootSector(const std::string& devicePath) {
    CheckMayBlock("open");
    TUniqueFd fd(::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string sector(kBootSectorSize, '\0');
    size_t done = 0;
    while (done < sector.size()) {
        ssize_t n = ::pread(fd.Get(), sector.data() + done, sector.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file counts as failure too, so an image shorter than 512 bytes yields nothing
        // rather than a padded sector.
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return sector;
}

const char* BootSectorFileSystemName(TBootSectorKind kind) {
    switch (kind) {
    case TBootSectorKind::Ntfs:
        return "NTFS";
    case TBootSectorKind::Fat12:
    case TBootSectorKind::Fat16:
        return "FAT";
    case TBootSectorKind::Fat32:
        return "FAT32";
    case TBootSectorKind::ExFat:
        return "exFAT";
    case TBootSectorKind::Unknown:
        break;
    }
    return "";
}

} // namespace bh
