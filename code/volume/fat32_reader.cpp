#include "volume/fat32_reader.h"

#include "foundation/hex_text.h"
#include "platform/text.h"
#include "platform/win32_error.h"
#include "volume/chain_loop_detector.h"
#include "volume/fat_timestamps.h"
#include "volume/oem_code_page.h"
#include "volume/volume_exceptions.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cstdio>

namespace bh {
namespace {

constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kMaxDirectoryChunk = 8192;
constexpr uint32_t kMinFat32Clusters = 65'525;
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
constexpr int kLongNameCharOffsets[kCharsPerLongNamePart] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint64_t kTicksPer10Ms = 100'000;

bool IsReservedOrFree(uint32_t value) {
    return value == 0 || (value >= kReservedLow && value < kBadCluster);
}

} // namespace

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

uint8_t ShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
    return sum;
}

void TFat32Reader::Process() {
    ReadBootSector();
    LoadFat(false);
    struct TCleanup {
        TFat32Reader& Reader;
        ~TCleanup() {
            Reader.fFileAllocationWorkItems = {};
            Reader.fVisitedDirectoryClusters = {};
            Reader.fDirectoryQueue = {};
        }
    } cleanup{*this};
    fVisitedDirectoryClusters[fRootCluster] = "/";
    fDirectoryQueue.push_back({fRootCluster, 0, "/"});
    while (!fDirectoryQueue.empty()) {
        CheckCancelled();
        TDirectoryWorkItem item = std::move(fDirectoryQueue.front());
        fDirectoryQueue.pop_front();
        ReadDirectory(item);
    }
    LoadFat(true);
    ResolveFileAllocations();
    ReportProgress(true);
}

std::string TFat32Reader::GetDiagnosticState() const {
    return TVolumeMetadataReader::GetDiagnosticState() +
           "; FAT32 BytesPerSector=" + std::to_string(fBytesPerSector) +
           "; SectorsPerCluster=" + std::to_string(fSectorsPerCluster) +
           "; Clusters=" + std::to_string(fClusterCount) + "; ActiveFat=" + std::to_string(fActiveFat) +
           "; DirectoryClusters=" + std::to_string(fDirectoryClustersRead);
}

void TFat32Reader::ReadBootSector() {
    const TBytes boot = ReadBytes(0, 512);
    if (ReadUInt16(boot, 510) != 0xAA55)
        throw EVolumeFormatError("FAT32 boot signature is missing");
    fBytesPerSector = ReadUInt16(boot, 11);
    if (fBytesPerSector < 512 || fBytesPerSector > 4096 || !IsPowerOfTwo(fBytesPerSector))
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
    fBytesPerCluster = static_cast<uint32_t>(fBytesPerSector) * fSectorsPerCluster;
    fFirstDataSector = fReservedSectorCount + static_cast<uint64_t>(fNumberOfFats) * fFatSizeSectors;
    if (fFirstDataSector >= fTotalSectors)
        throw EVolumeFormatError("FAT32 data region starts past the volume");
    const uint64_t clusters = (fTotalSectors - fFirstDataSector) / fSectorsPerCluster;
    if (clusters > 0xFFFFFFFDull)
        throw EVolumeFormatError("FAT32 cluster count is too large");
    fClusterCount = static_cast<uint32_t>(clusters);
    if (fClusterCount < kMinFat32Clusters)
        throw EVolumeFormatError("Volume does not contain a FAT32 cluster count");
    if (fClusterCount > kMaxFat32Clusters)
        throw EVolumeFormatError("FAT32 cluster count exceeds the 28-bit addressable range");
    fRootCluster = ReadUInt32(boot, 44) & kFatEntryMask;
    if (!IsDataCluster(fRootCluster))
        throw EVolumeFormatError("FAT32 root directory cluster is invalid");
    const uint16_t extendedFlags = ReadUInt16(boot, 40);
    fActiveFat = 0;
    if (extendedFlags & 0x80) {
        fActiveFat = extendedFlags & 0x0F;
        if (fActiveFat >= fNumberOfFats)
            throw EVolumeFormatError("FAT32 active FAT index is invalid");
    }
    const uint64_t tableBytes = (static_cast<uint64_t>(fClusterCount) + 2) * 4;
    if (tableBytes > static_cast<uint64_t>(fFatSizeSectors) * fBytesPerSector)
        throw EVolumeFormatError("FAT32 allocation table is too short");
    if (fTotalSectors > UINT64_MAX / fBytesPerSector)
        throw EVolumeFormatError("FAT32 volume size overflow");
    const uint64_t sourceLength = GetSourceLength();
    if (sourceLength != 0 && fTotalSectors * fBytesPerSector > sourceLength)
        throw EVolumeFormatError("FAT32 volume is shorter than its boot metadata");
    SetTotalMetadataBytes(RoundUpToAllocationUnit(tableBytes, fBytesPerSector));
}

void TFat32Reader::LoadFat(bool reload) {
    const uint64_t size =
        RoundUpToAllocationUnit(static_cast<uint64_t>(fClusterCount) * 4 + 8, fBytesPerSector);
    if (size > UINT32_MAX)
        throw EVolumeFormatError("FAT32 allocation table is too large");
    fFatOffset =
        (static_cast<uint64_t>(fActiveFat) * fFatSizeSectors + fReservedSectorCount) * fBytesPerSector;
    if (!reload)
        fFat.assign(size, 0);
    else if (fFat.size() != size)
        throw EVolumeFormatError("FAT32 allocation table size changed");
    ReadTable(fFatOffset, fFat);
}

uint32_t TFat32Reader::FatEntry(uint32_t cluster) const {
    const uint64_t offset = static_cast<uint64_t>(cluster) * 4;
    if (fFat.size() < 4 || offset > fFat.size() - 4)
        throw EVolumeFormatError("FAT32 chain extends past the allocation table");
    return ReadUInt32(fFat, static_cast<int64_t>(offset)) & kFatEntryMask;
}

uint32_t TFat32Reader::RefreshFatEntry(uint32_t cluster, int64_t& lastFatSector) {
    RefreshTableSector(fFatOffset, fFat, cluster, fBytesPerSector, lastFatSector);
    return FatEntry(cluster);
}

uint64_t TFat32Reader::ClusterToOffset(uint32_t cluster) const {
    if (!IsDataCluster(cluster))
        throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " is outside the data region");
    return (fFirstDataSector + static_cast<uint64_t>(cluster - 2) * fSectorsPerCluster) * fBytesPerSector;
}

void TFat32Reader::ReadDirectory(const TDirectoryWorkItem& item) {
    TLongNameState longName;
    uint32_t cluster = item.FirstCluster;
    TChainLoopDetector loop;
    loop.Init(cluster);
    int64_t lastFatSector = -1;
    const uint32_t chunkSize = std::min(fBytesPerCluster, kMaxDirectoryChunk);
    const uint32_t chunksPerCluster = fBytesPerCluster / chunkSize;
    for (;;) {
        CheckCancelled();
        if (!IsDataCluster(cluster))
            throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " in directory \"" + item.Path +
                                     "\" is outside the volume");
        ++fDirectoryClustersRead;
        const uint64_t clusterOffset = ClusterToOffset(cluster);
        for (uint32_t chunk = 0; chunk < chunksPerCluster; ++chunk) {
            const TBytes bytes =
                ReadBytes(clusterOffset + static_cast<uint64_t>(chunk) * chunkSize, chunkSize);
            for (uint32_t at = 0; at + kEntrySize <= chunkSize; at += kEntrySize) {
                const uint8_t* entry = bytes.data() + at;
                if (entry[0] == 0x00)
                    return;
                if (entry[0] == kDeletedMarker)
                    longName.Clear();
                else if (entry[11] == kLongNameAttributes)
                    HandleLongNameEntry(entry, longName);
                else
                    HandleShortEntry(entry, item, longName);
            }
        }
        const uint32_t next = RefreshFatEntry(cluster, lastFatSector);
        if (next >= kEndOfChain)
            return;
        if (next == kBadCluster)
            throw EVolumeFormatError("Bad cluster in directory \"" + item.Path + "\"");
        if (IsReservedOrFree(next))
            throw EVolumeFormatError("Invalid FAT chain in directory \"" + item.Path + "\"");
        if (loop.Step(next))
            throw EVolumeFormatError("FAT chain loop in directory \"" + item.Path + "\"");
        cluster = next;
    }
}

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
        const size_t end = state.Buffer.find_first_of(std::u16string_view(u"\0\xFFFF", 2));
        name = Utf16ToUtf8(std::u16string_view(state.Buffer).substr(0, end));
    }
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
    const uint64_t allocatedSize = isFolder ? 0 : RoundUpToAllocationUnit(fileSize, fBytesPerCluster);

    FILETIME creation, lastAccess, lastWrite;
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
            fFileAllocationWorkItems.push_back({id, firstCluster, fileSize});
        return;
    }
    std::string path = item.Path + name + "/";
    if (!IsDataCluster(firstCluster)) {
        AddError(path, "Directory start cluster is invalid", ERROR_FILE_CORRUPT);
        return;
    }
    auto [owner, added] = fVisitedDirectoryClusters.try_emplace(firstCluster, path);
    if (!added) {
        AddError(path, "Directory cluster is already owned by \"" + owner->second + "\"", ERROR_FILE_CORRUPT);
        return;
    }
    fDirectoryQueue.push_back({firstCluster, id, std::move(path)});
}

uint64_t TFat32Reader::CountChainClusters(uint32_t firstCluster, const std::string& path) {
    if (firstCluster == 0)
        return 0;
    TChainLoopDetector loop;
    loop.Init(firstCluster);
    uint64_t count = 0;
    for (uint32_t cluster = firstCluster;;) {
        CheckCancelled();
        if (!IsDataCluster(cluster))
            throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " in \"" + path +
                                     "\" is outside the volume");
        ++count;
        const uint32_t next = FatEntry(cluster);
        if (next >= kEndOfChain)
            return count;
        if (next == kBadCluster)
            throw EVolumeFormatError("Bad cluster in \"" + path + "\"");
        if (IsReservedOrFree(next))
            throw EVolumeFormatError("Invalid FAT chain value " + FormatHex8(next) + " in \"" + path + "\"");
        if (loop.Step(next))
            throw EVolumeFormatError("FAT chain loop in \"" + path + "\"");
        cluster = next;
    }
}

void TFat32Reader::ResolveFileAllocations() {
    for (const TFileAllocationWorkItem& item : fFileAllocationWorkItems) {
        CheckCancelled();
        const uint64_t rounded = RoundUpToAllocationUnit(item.LogicalSize, fBytesPerCluster);
        const uint64_t allocated = MeasureChain(item.EntryId, rounded, fBytesPerCluster, item.LogicalSize > 0,
                                                "FAT chain is shorter than the file size",
                                                [&] { return CountChainClusters(item.FirstCluster, {}); });
        SetEntryAllocatedSize(item.EntryId, allocated);
    }
}

} // namespace bh
