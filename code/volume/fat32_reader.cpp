/*
 * Takes the layout of a FAT32 volume from its boot sector and turns directory entries into volume
 * entries. ReadBootMetadata has to fill the shared geometry first, since later size calculations
 * use it. ReadDirectory then passes the live entries of a directory to the long-name or the
 * short-entry handler, which share one TLongNameState: long parts gather there until the short
 * entry that follows uses or discards them. That short entry yields name, times and size, then a
 * file allocation or another directory to queue.
 */
#include "volume/fat32_reader.h"

#include "platform/text.h"
#include "platform/win32_error.h"
#include "volume/fat_timestamps.h"
#include "volume/oem_code_page.h"
#include "volume/volume_exceptions.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cstdio>

namespace bh {
namespace {

constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kMinFat32Clusters = 65'525;
// Clusters are numbered from 2, so this count makes 0x0FFFFFEF the highest number, one below
// kReservedLow; one more would collide with the special link values.
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFEE;
constexpr uint32_t kFatEntryMask = 0x0FFFFFFF;
constexpr uint32_t kEndOfChain = 0x0FFFFFF8;
constexpr uint32_t kBadCluster = 0x0FFFFFF7;
constexpr uint32_t kReservedLow = 0x0FFFFFF0;
constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr uint8_t kVolumeLabelAttribute = 0x08;
constexpr uint8_t kDeletedMarker = 0xE5;
constexpr int kMaxLongNameParts = 20;
constexpr int kCharsPerLongNamePart = 13;
// Where the 13 UTF-16 units sit in a long-name entry. The gaps hold other fields: bytes 12, 13, 26
// and 27 are checked by HandleLongNameEntry, byte 11 by ReadDirectory.
constexpr int kLongNameCharOffsets[kCharsPerLongNamePart] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint64_t kTicksPer10Ms = 100'000;

bool IsReservedOrFree(uint32_t value) {
    return value == 0 || (value >= kReservedLow && value < kBadCluster);
}

} // namespace

// ExpectedPart counts down to 0. A non-empty Buffer with ExpectedPart 0 is a complete name; an
// empty Buffer means no usable name is pending.
struct TFat32Reader::TLongNameState {
    std::u16string Buffer;
    int ExpectedPart = 0;
    uint8_t Checksum = 0;
    void Clear() {
        Buffer.clear();
        ExpectedPart = 0;
        Checksum = 0;
    }
};

std::string DecodeShortName(const uint8_t* entry) {
    auto decodePart = [&](int first, int count, bool lower) {
        std::string raw;
        for (int i = first; i < first + count; ++i) {
            uint8_t b = entry[i];
            if (b == 0x20)
                continue;
            // 0xE5 in the first byte marks a deleted entry, so a name that really starts with that
            // byte is stored with 0x05.
            if (i == 0 && b == 0x05)
                b = kDeletedMarker;
            raw += static_cast<char>(b);
        }
        std::string text = OemToString(raw);
        return lower ? LowerCaseAscii(text) : text;
    };
    std::string name = decodePart(0, 8, entry[12] & 0x08);
    std::string extension = decodePart(8, 3, entry[12] & 0x10);
    if (!extension.empty())
        name += "." + extension;
    return name;
}

// Rotates the sum right by one bit and adds the next byte modulo 256: after 'A' the sum is 0x41,
// and a blank next makes it 0x80 + 0x20 + 0x20 = 0xC0. It runs over the stored bytes, blanks and a
// leading 0x05 included.
uint8_t ShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
    return sum;
}

std::string TFat32Reader::GetDiagnosticState() const {
    return TVolumeMetadataReader::GetDiagnosticState() +
           "; FAT32 BytesPerSector=" + std::to_string(Geometry().BytesPerSector) +
           "; SectorsPerCluster=" + std::to_string(fSectorsPerCluster) +
           "; Clusters=" + std::to_string(Geometry().ClusterCount) +
           "; ActiveFat=" + std::to_string(fActiveFat) +
           "; DirectoryClusters=" + std::to_string(GetDirectoryClustersRead());
}

const TVolumeMetadataReader::TChainTexts& TFat32Reader::ChainTexts() const {
    static const TChainTexts texts{
        .FileSystem = "FAT32",
        .ClusterOutside = "Cluster {0} is outside the data region",
        .DirectoryClusterOutside = "Cluster {0} in directory \"{1}\" is outside the volume",
        .DirectoryClusterFree = "Cluster {0} in directory \"{1}\" is free",
        .DirectoryBadCluster = "Bad cluster in directory \"{1}\"",
        .DirectoryInvalidLink = "Invalid FAT chain in directory \"{1}\"",
        .DirectoryLoop = "FAT chain loop in directory \"{1}\"",
        .FileClusterOutside = "Cluster {0} in \"{1}\" is outside the volume",
        .FileClusterFree = "Cluster {0} in \"{1}\" is free",
        .FileBadCluster = "Bad cluster in \"{1}\"",
        .FileInvalidLink = "Invalid FAT chain value {2} in \"{1}\"",
        .FileLoop = "FAT chain loop in \"{1}\"",
        .ShortChain = "FAT chain is shorter than the file size",
    };
    return texts;
}

// Expects a link with its top four bits already cleared; an unmasked 0x10000005 would count as the
// end of the chain. Next means only that the value is not special, not that it lies in the data
// region.
TVolumeMetadataReader::TLink TFat32Reader::ClassifyLink(uint32_t value) const {
    if (value >= kEndOfChain)
        return TLink::End;
    if (value == kBadCluster)
        return TLink::Bad;
    return IsReservedOrFree(value) ? TLink::Invalid : TLink::Next;
}

void TFat32Reader::ReadBootMetadata() {
    const TBytes boot = ReadBytes(0, 512);
    if (ReadUInt16(boot, 510) != 0xAA55)
        throw EVolumeFormatError("FAT32 boot signature is missing");
    TClusterGeometry& g = Geometry();
    const uint16_t bytesPerSector = ReadUInt16(boot, 11);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector))
        throw EVolumeFormatError("Invalid FAT32 sector size");
    fSectorsPerCluster = boot[13];
    if (fSectorsPerCluster == 0 || fSectorsPerCluster > 128 || !IsPowerOfTwo(fSectorsPerCluster))
        throw EVolumeFormatError("Invalid FAT32 sectors-per-cluster value");
    fReservedSectorCount = ReadUInt16(boot, 14);
    fNumberOfFats = boot[16];
    const uint16_t rootEntryCount = ReadUInt16(boot, 17);
    const uint16_t totalSectors16 = ReadUInt16(boot, 19);
    const uint16_t fatSize16 = ReadUInt16(boot, 22);
    fTotalSectors = totalSectors16 != 0 ? totalSectors16 : ReadUInt32(boot, 32);
    fFatSizeSectors = ReadUInt32(boot, 36);
    if (fReservedSectorCount == 0 || (fNumberOfFats != 1 && fNumberOfFats != 2) || rootEntryCount != 0 ||
        fatSize16 != 0 || fFatSizeSectors == 0 || fTotalSectors == 0)
        throw EVolumeFormatError("Invalid FAT32 BIOS parameter block");
    g.BytesPerSector = bytesPerSector;
    g.BytesPerCluster = uint64_t{bytesPerSector} * fSectorsPerCluster;
    fFirstDataSector = fReservedSectorCount + static_cast<uint64_t>(fNumberOfFats) * fFatSizeSectors;
    if (fFirstDataSector >= fTotalSectors)
        throw EVolumeFormatError("FAT32 data region starts past the volume");
    const uint64_t clusters = (fTotalSectors - fFirstDataSector) / fSectorsPerCluster;
    if (clusters > 0xFFFFFFFDull)
        throw EVolumeFormatError("FAT32 cluster count is too large");
    g.ClusterCount = static_cast<uint32_t>(clusters);
    if (g.ClusterCount < kMinFat32Clusters)
        throw EVolumeFormatError("Volume does not contain a FAT32 cluster count");
    if (g.ClusterCount > kMaxFat32Clusters)
        throw EVolumeFormatError("FAT32 cluster count exceeds the 28-bit addressable range");
    g.RootCluster = ReadUInt32(boot, 44) & kFatEntryMask;
    if (!IsDataCluster(g.RootCluster))
        throw EVolumeFormatError("FAT32 root directory cluster is invalid");
    const uint16_t extendedFlags = ReadUInt16(boot, 40);
    fActiveFat = 0;
    // With bit 7 set only one table copy is current and the low four bits number it; otherwise the
    // copies mirror each other and the first is read.
    if (extendedFlags & 0x80) {
        fActiveFat = extendedFlags & 0x0F;
        if (fActiveFat >= fNumberOfFats)
            throw EVolumeFormatError("FAT32 active FAT index is invalid");
    }
    // Entries 0 and 1 stand before that of cluster 2, hence the + 2: 65,525 clusters need 262,108
    // bytes, which takes 512 sectors of 512 bytes.
    const uint64_t tableBytes = (static_cast<uint64_t>(g.ClusterCount) + 2) * 4;
    if (tableBytes > static_cast<uint64_t>(fFatSizeSectors) * bytesPerSector)
        throw EVolumeFormatError("FAT32 allocation table is too short");
    if (fTotalSectors > UINT64_MAX / bytesPerSector)
        throw EVolumeFormatError("FAT32 volume size overflow");
    const uint64_t sourceLength = GetSourceLength();
    if (sourceLength != 0 && fTotalSectors * bytesPerSector > sourceLength)
        throw EVolumeFormatError("FAT32 volume is shorter than its boot metadata");
    g.EntryMask = kFatEntryMask;
    g.HeapOffset = fFirstDataSector * bytesPerSector;
    // For 32 reserved sectors, tables of 1,000 sectors and active copy 1, the table starts at
    // sector 1,032, which is byte 528,384 with 512-byte sectors.
    g.TableOffset =
        (static_cast<uint64_t>(fActiveFat) * fFatSizeSectors + fReservedSectorCount) * bytesPerSector;
    SetTotalMetadataBytes(RoundUpToAllocationUnit(tableBytes, bytesPerSector));
}

void TFat32Reader::ReadDirectory(const TDirectoryWorkItem& item) {
    // The long-name state survives chunk and cluster boundaries.
    TLongNameState longName;
    WalkDirectory(item, TDirectoryClaim::Claim, [&](const uint8_t* entry) {
        if (entry[0] == 0x00)
            return false;
        // A deleted entry breaks the run, so the parts before it must not reach a later short
        // entry. Long-name entries carry the volume label bit too, so they are sorted out before
        // HandleShortEntry, which skips labels.
        if (entry[0] == kDeletedMarker)
            longName.Clear();
        else if (entry[11] == kLongNameAttributes)
            HandleLongNameEntry(entry, longName);
        else
            HandleShortEntry(entry, item, longName);
        return true;
    });
}

// Parts are stored last first. The one flagged 0x40 sets the length, countdown and checksum, then
// passes through the same checks as the rest; a part out of order or with another checksum
// discards the whole name.
void TFat32Reader::HandleLongNameEntry(const uint8_t* entry, TLongNameState& state) {
    const int part = entry[0] & 0x1F;
    if (entry[0] & 0x40) {
        if (part == 0 || part > kMaxLongNameParts) {
            state.Clear();
            return;
        }
        state.Buffer.assign(static_cast<size_t>(part) * kCharsPerLongNamePart, u'\xFFFF');
        state.ExpectedPart = part;
        state.Checksum = entry[13];
    }
    // Part 0 has to be refused here, as it would equal ExpectedPart once a name is complete and
    // make the offset below wrap.
    if (part == 0 || part != state.ExpectedPart || entry[12] != 0 || (entry[26] | entry[27]) != 0 ||
        entry[13] != state.Checksum) {
        state.Clear();
        return;
    }
    const size_t base = static_cast<size_t>(part - 1) * kCharsPerLongNamePart;
    for (int i = 0; i < kCharsPerLongNamePart; ++i) {
        const int at = kLongNameCharOffsets[i];
        state.Buffer[base + i] = static_cast<char16_t>(entry[at] | (entry[at + 1] << 8));
    }
    --state.ExpectedPart;
}

void TFat32Reader::HandleShortEntry(const uint8_t* entry, const TDirectoryWorkItem& item,
                                    TLongNameState& state) {
    std::string name = DecodeShortName(entry);
    if (state.ExpectedPart == 0 && !state.Buffer.empty() && ShortNameChecksum(entry) == state.Checksum) {
        // The length 2 is needed because the set itself begins with a null character. A name that
        // fills its parts exactly has no terminator, and then the whole buffer is taken.
        const size_t end = state.Buffer.find_first_of(std::u16string_view(u"\0\xFFFF", 2));
        name = Utf16ToUtf8(std::u16string_view(state.Buffer).substr(0, end));
    }
    // Cleared before the early returns, so that a skipped entry cannot leave its name to the next
    // one.
    state.Clear();

    const uint8_t attributes = entry[11];
    if ((attributes & kVolumeLabelAttribute) || name.empty() || name == "." || name == "..")
        return;
    if (!HasValidWin32NameChars(name)) {
        AddError(item.Path, "Invalid FAT32 file name in directory metadata", ERROR_FILE_CORRUPT);
        return;
    }
    const std::span<const uint8_t> fields(entry, kEntrySize);
    const uint32_t firstCluster =
        ((static_cast<uint32_t>(ReadUInt16(fields, 20)) << 16) | ReadUInt16(fields, 26)) & kFatEntryMask;
    const uint32_t fileSize = ReadUInt32(fields, 28);
    const bool isFolder = attributes & kVolumeDirectoryAttribute;
    const uint64_t logicalSize = isFolder ? 0 : fileSize;
    const uint64_t allocatedSize =
        isFolder ? 0 : RoundUpToAllocationUnit(fileSize, Geometry().BytesPerCluster);

    FILETIME creation, lastAccess, lastWrite;
    // Stored times have 2-second steps; byte 13 adds up to 199 units of 10 ms, or 1.99 seconds.
    // Nothing is added to a time that failed to convert, so it stays zero.
    if (FatDateTimeToFileTime(ReadUInt16(fields, 16), ReadUInt16(fields, 14), creation))
        creation =
            FileTimeFromTicks(FileTimeTicks(creation) + std::min<uint64_t>(entry[13], 199) * kTicksPer10Ms);
    FatDateTimeToFileTime(ReadUInt16(fields, 18), 0, lastAccess);
    FatDateTimeToFileTime(ReadUInt16(fields, 24), ReadUInt16(fields, 22), lastWrite);

    const uint32_t id =
        AddEntry(item.ParentId, name, attributes == 0 ? kVolumeNormalAttribute : attributes, logicalSize,
                 allocatedSize, creation, lastAccess, lastWrite, IsWin32SafeName(name));
    if (!isFolder) {
        if (fileSize != 0 || firstCluster != 0)
            AddFileAllocation(id, firstCluster, fileSize);
        return;
    }
    // The size field of a directory entry is not used, so UINT64_MAX takes the place of a length.
    // The trailing slash lets child names be appended directly.
    QueueDirectory(firstCluster, id, UINT64_MAX, false, item.Path + name + "/");
}

} // namespace bh
