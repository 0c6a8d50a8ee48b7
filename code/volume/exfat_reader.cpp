#include "volume/exfat_reader.h"

#include "foundation/hex_text.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/win32_error.h"
#include "volume/chain_loop_detector.h"
#include "volume/fat_timestamps.h"
#include "volume/volume_exceptions.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bh {
namespace {

constexpr uint32_t kEntrySize = 32;
constexpr uint64_t kMaxDirectoryChunk = 8192;
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr uint32_t kBadCluster = 0xFFFFFFF7;
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;
constexpr uint8_t kTypeEndOfDirectory = 0x00;
constexpr uint8_t kTypeInUse = 0x80;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeFileName = 0xC1;
constexpr uint32_t kMinSetEntries = 3;
constexpr uint32_t kMaxSetEntries = 64;
constexpr uint32_t kNameCharsPerEntry = 15;
constexpr char kFileSystemName[] = "EXFAT   ";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

uint32_t ExFatBootChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
    }
    return sum;
}

uint16_t ExFatEntrySetChecksum(const uint8_t* bytes, size_t count) {
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == 2 || i == 3)
            continue;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + bytes[i]);
    }
    return sum;
}

uint32_t ExFatTableChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
    return sum;
}

void TExFatReader::Process() {
    ReadBootRegion();
    LoadFat(false);
    struct TCleanup {
        TExFatReader& Reader;
        ~TCleanup() {
            Reader.fFileAllocationWorkItems = {};
            Reader.fRefreshedBitmapEntries = {};
            Reader.fVisitedDirectoryClusters = {};
            Reader.fDirectoryQueue = {};
        }
    } cleanup{*this};
    const TDirectoryWorkItem root{fRootCluster, 0, 0, false, true, "/"};
    fVisitedDirectoryClusters[fRootCluster] = "/";
    ReadDirectory(root, true);
    LoadBitmapAndUpcaseTable();
    ReadDirectory(root, false);
    while (!fDirectoryQueue.empty()) {
        CheckCancelled();
        TDirectoryWorkItem item = std::move(fDirectoryQueue.front());
        fDirectoryQueue.pop_front();
        ReadDirectory(item, false);
    }
    LoadFat(true);
    ResolveFileAllocations();
    ReportProgress(true);
}

std::string TExFatReader::GetDiagnosticState() const {
    return TVolumeMetadataReader::GetDiagnosticState() +
           "; exFAT BytesPerSector=" + std::to_string(fBytesPerSector) +
           "; SectorsPerCluster=" + std::to_string(fSectorsPerCluster) +
           "; Clusters=" + std::to_string(fClusterCount) + "; ActiveFat=" + std::to_string(fActiveFat) +
           "; BitmapBytes=" + std::to_string(fAllocationBitmap.size()) +
           "; DirectoryClusters=" + std::to_string(fDirectoryClustersRead);
}

bool TExFatReader::IsValidBootRegion(const TBytes& region, uint32_t sectorSize) const {
    const size_t covered = static_cast<size_t>(11) * sectorSize;
    if (region.size() != static_cast<size_t>(kBootRegionSectors) * sectorSize)
        return false;
    if (std::memcmp(region.data() + 3, kFileSystemName, 8) != 0 || ReadUInt16(region, 510) != 0xAA55)
        return false;
    const uint32_t checksum = ExFatBootChecksum(region.data(), covered);
    for (size_t at = covered; at + 4 <= region.size(); at += 4)
        if (ReadUInt32(region, static_cast<int64_t>(at)) != checksum)
            return false;
    return true;
}

void TExFatReader::ReadBootRegion() {
    TBytes region;
    {
        const TBytes first = ReadBytes(0, 512);
        const uint8_t shift = first[108];
        if (shift >= 9 && shift <= 12) {
            const uint32_t size = 1u << shift;
            TBytes main = ReadBytes(0, kBootRegionSectors * size);
            if (IsValidBootRegion(main, size))
                region = std::move(main);
        }
    }
    if (region.empty()) {
        const uint64_t sourceLength = GetSourceLength();
        for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
            if (sourceLength != 0 && 2ull * kBootRegionSectors * size > sourceLength)
                continue;
            TBytes backup;
            try {
                backup =
                    ReadBytes(static_cast<uint64_t>(kBootRegionSectors) * size, kBootRegionSectors * size);
            } catch (const EReadError&) {
                continue;
            }
            if (IsValidBootRegion(backup, size)) {
                region = std::move(backup);
                break;
            }
        }
    }
    if (region.empty())
        throw EVolumeFormatError("Neither exFAT boot region has a valid checksum");

    const uint8_t sectorShift = region[108];
    const uint8_t clusterShift = region[109];
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
        throw EVolumeFormatError("Invalid exFAT sector or cluster shift");
    fBytesPerSector = 1u << sectorShift;
    fSectorsPerCluster = 1u << clusterShift;
    fBytesPerCluster = static_cast<uint64_t>(fBytesPerSector) * fSectorsPerCluster;
    fVolumeLength = ReadUInt64(region, 72);
    fFatOffset = ReadUInt32(region, 80);
    fFatLength = ReadUInt32(region, 84);
    fClusterHeapOffset = ReadUInt32(region, 88);
    fClusterCount = ReadUInt32(region, 92);
    fRootCluster = ReadUInt32(region, 96);
    fActiveFat = ReadUInt16(region, 106) & 1;
    fNumberOfFats = region[110];
    if (fVolumeLength == 0 || fFatOffset < 24 || fFatLength == 0 || fClusterHeapOffset <= fFatOffset ||
        fClusterCount == 0 || (fNumberOfFats != 1 && fNumberOfFats != 2))
        throw EVolumeFormatError("Invalid exFAT boot metadata");
    if (fClusterCount > kMaxClusterCount)
        throw EVolumeFormatError("exFAT cluster count exceeds the filesystem maximum");
    if (fNumberOfFats == 1 && fActiveFat == 1)
        throw EVolumeFormatError("exFAT selects a missing second FAT");
    if (static_cast<uint64_t>(fFatOffset) + static_cast<uint64_t>(fNumberOfFats) * fFatLength >
        fClusterHeapOffset)
        throw EVolumeFormatError("exFAT allocation tables overlap the cluster heap");
    if (!IsHeapCluster(fRootCluster))
        throw EVolumeFormatError("Invalid exFAT root directory cluster");
    if (fClusterHeapOffset + static_cast<uint64_t>(fClusterCount) * fSectorsPerCluster > fVolumeLength)
        throw EVolumeFormatError("exFAT cluster heap extends past the volume");
    if (fVolumeLength > UINT64_MAX / fBytesPerSector)
        throw EVolumeFormatError("exFAT volume size overflow");
    const uint64_t sourceLength = GetSourceLength();
    if (sourceLength != 0 && fVolumeLength * fBytesPerSector > sourceLength)
        throw EVolumeFormatError("exFAT image is shorter than its boot metadata");
    const uint64_t tableBytes = (static_cast<uint64_t>(fClusterCount) + 2) * 4;
    if (tableBytes > static_cast<uint64_t>(fFatLength) * fBytesPerSector)
        throw EVolumeFormatError("exFAT allocation table is too short");
    SetTotalMetadataBytes(RoundUpToAllocationUnit(tableBytes, fBytesPerSector));
}

void TExFatReader::LoadFat(bool reload) {
    const uint64_t size =
        RoundUpToAllocationUnit(static_cast<uint64_t>(fClusterCount) * 4 + 8, fBytesPerSector);
    if (size > UINT32_MAX)
        throw EVolumeFormatError("exFAT allocation table is too large");
    fFatOffsetBytes = (static_cast<uint64_t>(fActiveFat) * fFatLength + fFatOffset) * fBytesPerSector;
    if (!reload)
        fFat.assign(size, 0);
    else if (fFat.size() != size)
        throw EVolumeFormatError("exFAT allocation table size changed");
    ReadTable(fFatOffsetBytes, fFat);
}

uint32_t TExFatReader::FatEntry(uint32_t cluster) const {
    const uint64_t offset = static_cast<uint64_t>(cluster) * 4;
    if (fFat.size() < 4 || offset > fFat.size() - 4)
        throw EVolumeFormatError("exFAT chain extends past the allocation table");
    return ReadUInt32(fFat, static_cast<int64_t>(offset));
}

uint32_t TExFatReader::RefreshFatEntry(uint32_t cluster, int64_t& lastFatSector) {
    RefreshTableSector(fFatOffsetBytes, fFat, cluster, fBytesPerSector, lastFatSector);
    return FatEntry(cluster);
}

uint64_t TExFatReader::ClusterToOffset(uint32_t cluster) const {
    if (!IsHeapCluster(cluster))
        throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " is outside the exFAT heap");
    return (static_cast<uint64_t>(cluster - 2) * fSectorsPerCluster + fClusterHeapOffset) * fBytesPerSector;
}

TBytes TExFatReader::ReadCluster(uint32_t cluster) {
    if (fBytesPerCluster > UINT32_MAX)
        throw EVolumeFormatError("exFAT cluster is too large to read");
    return ReadBytes(ClusterToOffset(cluster), static_cast<uint32_t>(fBytesPerCluster));
}

TBytes TExFatReader::ReadMetadataStream(uint32_t firstCluster, uint64_t length, const std::string& name) {
    // Never longer than the heap that holds it: the buffer is allocated before the chain is walked.
    if (length > UINT32_MAX || length > static_cast<uint64_t>(fClusterCount) * fBytesPerCluster)
        throw EVolumeFormatError("Metadata stream " + Quoted(name) + " is too large");
    TBytes stream(length);
    if (length == 0)
        return stream;
    if (!IsHeapCluster(firstCluster))
        throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has an invalid first cluster");
    TChainLoopDetector loop;
    loop.Init(firstCluster);
    uint64_t filled = 0;
    for (uint32_t cluster = firstCluster;;) {
        if (!IsHeapCluster(cluster))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) +
                                     " has a cluster outside the exFAT heap");
        const TBytes data = ReadCluster(cluster);
        const uint64_t take = std::min<uint64_t>(data.size(), length - filled);
        std::memcpy(stream.data() + filled, data.data(), take);
        filled += take;
        if (filled == length)
            return stream;
        const uint32_t next = FatEntry(cluster);
        if (next == kEndOfChain)
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " ends early");
        if (!IsHeapCluster(next))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has an invalid FAT chain");
        if (loop.Step(next))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has a FAT chain loop");
        cluster = next;
    }
}

void TExFatReader::BuildBitmapClusterMap() {
    const uint64_t elements = RoundUpToAllocationUnit(fBitmapLength, fBytesPerCluster) / fBytesPerCluster;
    if (elements > static_cast<uint64_t>(INT64_MAX))
        throw EVolumeFormatError("The exFAT allocation bitmap cluster map is too large");
    fAllocationBitmapClusters.assign(elements, 0);
    TChainLoopDetector loop;
    loop.Init(fBitmapFirstCluster);
    uint32_t cluster = fBitmapFirstCluster;
    for (uint64_t i = 0; i < elements; ++i) {
        CheckCancelled();
        if (!IsHeapCluster(cluster))
            throw EVolumeFormatError("The exFAT allocation bitmap chain is invalid");
        fAllocationBitmapClusters[i] = cluster;
        if (i + 1 == elements)
            break;
        const uint32_t next = FatEntry(cluster);
        if (next == kEndOfChain || next == kBadCluster || !IsHeapCluster(next) || loop.Step(next))
            throw EVolumeFormatError("The exFAT allocation bitmap chain is invalid");
        cluster = next;
    }
}

void TExFatReader::LoadBitmapAndUpcaseTable() {
    const uint64_t neededBytes = (static_cast<uint64_t>(fClusterCount) + 7) / 8;
    if (fBitmapFirstCluster < 2 || fBitmapLength < neededBytes)
        throw EVolumeFormatError("The active exFAT allocation bitmap is missing or too short");
    if (fBitmapLength > UINT32_MAX)
        throw EVolumeFormatError("The exFAT allocation bitmap is too large");
    fAllocationBitmap = ReadMetadataStream(fBitmapFirstCluster, fBitmapLength, "\\$AllocationBitmap");
    fAllocationBitmap.resize(neededBytes);
    BuildBitmapClusterMap();
    if (fUpcaseFirstCluster < 2 || fUpcaseLength == 0)
        throw EVolumeFormatError("The exFAT up-case table is missing");
    if (fUpcaseLength > UINT32_MAX)
        throw EVolumeFormatError("The exFAT up-case table is too large");
    const TBytes upcase = ReadMetadataStream(fUpcaseFirstCluster, fUpcaseLength, "\\$UpCase");
    if (ExFatTableChecksum(upcase.data(), upcase.size()) != fUpcaseChecksum)
        throw EVolumeFormatError("The exFAT up-case table checksum is invalid");
}

bool TExFatReader::IsClusterAllocated(uint32_t cluster) {
    if (!IsHeapCluster(cluster))
        return false;
    const uint64_t byteIndex = (cluster - 2) / 8;
    const auto bit = static_cast<uint8_t>(1u << ((cluster - 2) % 8));
    auto isSet = [&] { return byteIndex < fAllocationBitmap.size() && (fAllocationBitmap[byteIndex] & bit); };
    if (isSet())
        return true;
    if (byteIndex >= fAllocationBitmap.size())
        return false;
    RefreshBitmapSector(byteIndex, cluster);
    return isSet();
}

void TExFatReader::RefreshBitmapSector(uint64_t byteIndex, uint32_t cluster) {
    if (!fRefreshedBitmapEntries.insert(cluster).second)
        return;
    const uint64_t sectorStart = byteIndex / fBytesPerSector * fBytesPerSector;
    const uint64_t position = sectorStart / fBytesPerCluster;
    if (position >= fAllocationBitmapClusters.size())
        throw EVolumeFormatError("The exFAT allocation bitmap offset is outside its cluster map");
    CheckCancelled();
    TBytes sector =
        ReadBytes(ClusterToOffset(fAllocationBitmapClusters[position]) + sectorStart % fBytesPerCluster,
                  fBytesPerSector);
    const uint64_t take = std::min<uint64_t>(sector.size(), fAllocationBitmap.size() - sectorStart);
    std::memcpy(fAllocationBitmap.data() + sectorStart, sector.data(), take);
}

void TExFatReader::ReadDirectory(const TDirectoryWorkItem& item, bool metadataOnly) {
    TBytes set;
    uint32_t setEntries = 0; // expected entries of the set in progress, 0 for none
    auto recordTruncatedSet = [&] {
        if (setEntries != 0 && !metadataOnly)
            AddError(item.Path, "Truncated exFAT directory-entry set", ERROR_FILE_CORRUPT);
    };
    uint32_t cluster = item.FirstCluster;
    TChainLoopDetector loop;
    loop.Init(cluster);
    int64_t lastFatSector = -1;
    const auto chunkSize = static_cast<uint32_t>(std::min(fBytesPerCluster, kMaxDirectoryChunk));
    const uint64_t chunksPerCluster = fBytesPerCluster / chunkSize;
    const uint64_t clustersToRead =
        item.IsRoot ? UINT64_MAX
                    : RoundUpToAllocationUnit(item.DataLength, fBytesPerCluster) / fBytesPerCluster;
    for (uint64_t clustersRead = 0; clustersRead < clustersToRead;) {
        CheckCancelled();
        if (!IsHeapCluster(cluster))
            throw EVolumeFormatError("Directory cluster " + std::to_string(cluster) + " in " +
                                     Quoted(item.Path) + " is outside the exFAT heap");
        if (!fAllocationBitmap.empty() && !IsClusterAllocated(cluster))
            throw EVolumeFormatError("Directory cluster " + std::to_string(cluster) + " in " +
                                     Quoted(item.Path) + " is not allocated");
        ++fDirectoryClustersRead;
        const uint64_t clusterOffset = ClusterToOffset(cluster);
        for (uint64_t chunk = 0; chunk < chunksPerCluster; ++chunk) {
            const TBytes bytes = ReadBytes(clusterOffset + chunk * chunkSize, chunkSize);
            for (uint32_t at = 0; at + kEntrySize <= chunkSize; at += kEntrySize) {
                const uint8_t* entry = bytes.data() + at;
                const uint8_t type = entry[0];
                if (type == kTypeEndOfDirectory) {
                    recordTruncatedSet();
                    return;
                }
                if (!(type & kTypeInUse)) {
                    setEntries = 0;
                    set.clear();
                    continue;
                }
                if (metadataOnly) {
                    const std::span<const uint8_t> fields(entry, kEntrySize);
                    if (type == kTypeBitmap && (entry[1] & 1) == fActiveFat) {
                        fBitmapFirstCluster = ReadUInt32(fields, 20);
                        fBitmapLength = ReadUInt64(fields, 24);
                    } else if (type == kTypeUpcase) {
                        fUpcaseChecksum = ReadUInt32(fields, 4);
                        fUpcaseFirstCluster = ReadUInt32(fields, 20);
                        fUpcaseLength = ReadUInt64(fields, 24);
                    }
                    continue;
                }
                if (type == kTypeFile) {
                    set.clear();
                    setEntries = static_cast<uint32_t>(entry[1]) + 1;
                    if (setEntries < kMinSetEntries || setEntries > kMaxSetEntries) {
                        AddError(item.Path, "Invalid exFAT file directory-entry set length",
                                 ERROR_FILE_CORRUPT);
                        setEntries = 0;
                        continue;
                    }
                } else if (setEntries == 0) {
                    continue;
                }
                set.insert(set.end(), entry, entry + kEntrySize);
                if (set.size() == static_cast<size_t>(setEntries) * kEntrySize) {
                    ParseEntrySet(set, item);
                    set.clear();
                    setEntries = 0;
                }
            }
        }
        ++clustersRead;
        uint32_t next = 0;
        if (item.NoFatChain) {
            if (cluster == UINT32_MAX)
                throw EVolumeFormatError("Contiguous exFAT cluster overflow");
            next = cluster + 1;
        } else {
            next = RefreshFatEntry(cluster, lastFatSector);
            if (next == kEndOfChain)
                break;
            if (next == kBadCluster)
                throw EVolumeFormatError("Bad cluster in directory " + Quoted(item.Path));
            if (!IsHeapCluster(next))
                throw EVolumeFormatError("Invalid exFAT directory chain in " + Quoted(item.Path));
            if (loop.Step(next))
                throw EVolumeFormatError("exFAT chain loop in directory " + Quoted(item.Path));
        }
        cluster = next;
    }
    recordTruncatedSet();
}

void TExFatReader::ParseEntrySet(const TBytes& set, const TDirectoryWorkItem& item) {
    auto recordAgainstDirectory = [&](const char* message) {
        AddError(item.Path, message, ERROR_FILE_CORRUPT);
    };
    if (ExFatEntrySetChecksum(set.data(), set.size()) != ReadUInt16(set, 2))
        return recordAgainstDirectory("Invalid exFAT directory-entry set checksum");
    if (set[32] != kTypeStream)
        return recordAgainstDirectory("exFAT file entry has no stream extension");
    const uint8_t nameLength = set[35];
    if (nameLength == 0)
        return recordAgainstDirectory("Invalid exFAT file name length");
    const uint32_t nameEntries = (nameLength + kNameCharsPerEntry - 1) / kNameCharsPerEntry;
    if (set[1] < nameEntries + 1)
        return recordAgainstDirectory("Truncated exFAT file name entries");
    std::u16string name16;
    for (uint32_t i = 0; i < nameEntries; ++i) {
        const size_t at = (i + 2) * static_cast<size_t>(kEntrySize);
        if (set[at] != kTypeFileName)
            return recordAgainstDirectory("Invalid exFAT file name entry");
        for (uint32_t k = 0; k < kNameCharsPerEntry && name16.size() < nameLength; ++k) {
            const auto c = static_cast<char16_t>(ReadUInt16(set, static_cast<int64_t>(at + 2 + 2 * k)));
            if (c == 0)
                return recordAgainstDirectory("Embedded null in exFAT file name");
            name16 += c;
        }
    }
    const std::string name = Utf16ToUtf8(name16);
    if (!HasValidWin32NameChars(name))
        return recordAgainstDirectory("Invalid exFAT file name in directory metadata");

    const uint16_t attributes = ReadUInt16(set, 4);
    const bool isFolder = attributes & kVolumeDirectoryAttribute;
    const uint32_t firstCluster = ReadUInt32(set, 52);
    const uint64_t validDataLength = ReadUInt64(set, 40);
    const uint64_t dataLength = ReadUInt64(set, 56);
    const bool noFatChain = set[33] & 0x02;
    const std::string path = item.Path + name;
    auto recordAgainstFile = [&](const std::string& message) { AddError(path, message, ERROR_FILE_CORRUPT); };
    if (dataLength > static_cast<uint64_t>(INT64_MAX))
        return recordAgainstFile("exFAT file is too large for Brenhavel");
    if (validDataLength > dataLength)
        return recordAgainstFile("exFAT valid data length exceeds the data length");
    if (isFolder && validDataLength != dataLength)
        return recordAgainstFile("exFAT directory valid data length does not match its data length");
    if (dataLength == 0 && noFatChain)
        return recordAgainstFile("Empty exFAT stream incorrectly sets NoFatChain");

    const uint64_t rounded = RoundUpToAllocationUnit(dataLength, fBytesPerCluster);
    if (dataLength > 0 && noFatChain) {
        const uint64_t clusters = rounded / fBytesPerCluster;
        if (firstCluster < 2 || firstCluster + clusters > static_cast<uint64_t>(fClusterCount) + 2)
            return recordAgainstFile("Contiguous exFAT allocation extends past the cluster heap");
        for (uint64_t i = 0; i < clusters; ++i) {
            const auto cluster = static_cast<uint32_t>(firstCluster + i);
            if (!IsClusterAllocated(cluster))
                return recordAgainstFile("Contiguous cluster " + std::to_string(cluster) +
                                         " is not allocated in the exFAT bitmap");
        }
    }

    FILETIME creation, lastWrite, lastAccess;
    ExFatTimestampToFileTime(ReadUInt32(set, 8), set[20], set[22], creation);
    ExFatTimestampToFileTime(ReadUInt32(set, 12), set[21], set[23], lastWrite);
    ExFatTimestampToFileTime(ReadUInt32(set, 16), 0, set[24], lastAccess);

    const uint32_t id = AddEntry(item.ParentId, name, attributes == 0 ? kVolumeNormalAttribute : attributes,
                                 dataLength, rounded, creation, lastAccess, lastWrite, IsWin32SafeName(name));
    if (!noFatChain && dataLength > 0)
        fFileAllocationWorkItems.push_back({id, firstCluster, dataLength});
    if (!isFolder || dataLength == 0)
        return;
    std::string folderPath = path + "/";
    if (!IsHeapCluster(firstCluster))
        return AddError(folderPath, "Directory start cluster is invalid", ERROR_FILE_CORRUPT);
    auto [owner, added] = fVisitedDirectoryClusters.try_emplace(firstCluster, folderPath);
    if (!added)
        return AddError(folderPath, "Directory cluster is already owned by " + Quoted(owner->second),
                        ERROR_FILE_CORRUPT);
    fDirectoryQueue.push_back({firstCluster, id, dataLength, noFatChain, false, std::move(folderPath)});
}

uint64_t TExFatReader::CountChainClusters(uint32_t firstCluster, const std::string& path) {
    if (firstCluster == 0)
        return 0;
    TChainLoopDetector loop;
    loop.Init(firstCluster);
    uint64_t count = 0;
    for (uint32_t cluster = firstCluster;;) {
        CheckCancelled();
        if (!IsHeapCluster(cluster))
            throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " in " + Quoted(path) +
                                     " is outside the exFAT heap");
        if (!fAllocationBitmap.empty() && !IsClusterAllocated(cluster))
            throw EVolumeFormatError("Cluster " + std::to_string(cluster) + " in " + Quoted(path) +
                                     " is not allocated in the exFAT bitmap");
        ++count;
        const uint32_t next = FatEntry(cluster);
        if (next == kEndOfChain)
            return count;
        if (next == kBadCluster)
            throw EVolumeFormatError("Bad cluster in " + Quoted(path));
        if (!IsHeapCluster(next))
            throw EVolumeFormatError("Invalid exFAT chain value " + FormatHex8(next) + " in " + Quoted(path));
        if (loop.Step(next))
            throw EVolumeFormatError("exFAT chain loop in " + Quoted(path));
        cluster = next;
    }
}

void TExFatReader::ResolveFileAllocations() {
    for (const TFileAllocationWorkItem& item : fFileAllocationWorkItems) {
        CheckCancelled();
        const uint64_t rounded = RoundUpToAllocationUnit(item.DataLength, fBytesPerCluster);
        const uint64_t allocated = MeasureChain(item.EntryId, rounded, fBytesPerCluster, true,
                                                "exFAT chain is shorter than the data length",
                                                [&] { return CountChainClusters(item.FirstCluster, {}); });
        SetEntryAllocatedSize(item.EntryId, allocated);
    }
}

} // namespace bh
