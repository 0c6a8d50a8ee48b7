/*
 * Reads the metadata of an exFAT volume and turns its directory entry sets into entries for the
 * base reader. ReadBootMetadata must come first, because the geometry it fills is what cluster
 * offsets, table links and range checks rest on. PrepareDirectoryWalk then finds and loads the
 * allocation bitmap, and ReadDirectory collects entry sets that ParseEntrySet checks, records and,
 * for folders, queues. Damage to the volume's own structures throws EVolumeFormatError, while
 * damage in a single directory or file is recorded with AddError and the reading goes on.
 */
#include "volume/exfat_reader.h"

#include "foundation/log_text.h"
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
// Eleven sectors covered by the checksum and a twelfth filled with copies of it.
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr uint32_t kBadCluster = 0xFFFFFFF7;
// Clusters are numbered from 2, so with this count the highest is 0xFFFFFFF6, just below the
// bad-cluster mark.
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;
constexpr uint8_t kTypeEndOfDirectory = 0x00;
constexpr uint8_t kTypeInUse = 0x80;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeFileName = 0xC1;
// A file entry, its stream extension and at least one name entry.
constexpr uint32_t kMinSetEntries = 3;
constexpr uint32_t kMaxSetEntries = 64;
// Each name entry has two leading bytes and then 15 UTF-16 units, which fill its 32 bytes.
constexpr uint32_t kNameCharsPerEntry = 15;
constexpr char kFileSystemName[] = "EXFAT   ";

} // namespace

// Rotates the sum right by one bit before adding each byte: the bytes 1, 0 give 1 and then
// 0x80000000. Offsets 106, 107 and 112 hold the volume flags and the percentage in use, which may
// change without the checksum being rewritten, so they are left out.
uint32_t ExFatBootChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
    }
    return sum;
}

// The same rotation in 16 bits, so a sum of 3 becomes 0x8001 before the next byte is added. Bytes
// 2 and 3 hold the stored checksum itself and cannot be part of it.
uint16_t ExFatEntrySetChecksum(const uint8_t* bytes, size_t count) {
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == 2 || i == 3)
            continue;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + bytes[i]);
    }
    return sum;
}

// Unlike the boot checksum this one leaves out no byte, because the up-case table's checksum is
// stored outside the table, in its directory entry.
uint32_t ExFatTableChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
    return sum;
}

std::string TExFatReader::GetDiagnosticState() const {
    return TVolumeMetadataReader::GetDiagnosticState() +
           "; exFAT BytesPerSector=" + std::to_string(Geometry().BytesPerSector) +
           "; SectorsPerCluster=" + std::to_string(fSectorsPerCluster) +
           "; Clusters=" + std::to_string(Geometry().ClusterCount) +
           "; ActiveFat=" + std::to_string(fActiveFat) +
           "; BitmapBytes=" + std::to_string(fAllocationBitmap.size()) +
           "; DirectoryClusters=" + std::to_string(GetDirectoryClustersRead());
}

const TVolumeMetadataReader::TChainTexts& TExFatReader::ChainTexts() const {
    // In the texts {0} stands for the cluster, {1} for the path and {2} for the chain value.
    static const TChainTexts texts{
        .FileSystem = "exFAT",
        .ClusterOutside = "Cluster {0} is outside the exFAT heap",
        .DirectoryClusterOutside = "Directory cluster {0} in \"{1}\" is outside the exFAT heap",
        .DirectoryClusterFree = "Directory cluster {0} in \"{1}\" is not allocated",
        .DirectoryBadCluster = "Bad cluster in directory \"{1}\"",
        .DirectoryInvalidLink = "Invalid exFAT directory chain in \"{1}\"",
        .DirectoryLoop = "exFAT chain loop in directory \"{1}\"",
        .FileClusterOutside = "Cluster {0} in \"{1}\" is outside the exFAT heap",
        .FileClusterFree = "Cluster {0} in \"{1}\" is not allocated in the exFAT bitmap",
        .FileBadCluster = "Bad cluster in \"{1}\"",
        .FileInvalidLink = "Invalid exFAT chain value {2} in \"{1}\"",
        .FileLoop = "exFAT chain loop in \"{1}\"",
        .ShortChain = "exFAT chain is shorter than the data length",
    };
    return texts;
}

TVolumeMetadataReader::TLink TExFatReader::ClassifyLink(uint32_t value) const {
    // Both marks are tested before the range, so a bad cluster is told apart from a link that is
    // merely out of range.
    if (value == kEndOfChain)
        return TLink::End;
    if (value == kBadCluster)
        return TLink::Bad;
    return IsDataCluster(value) ? TLink::Next : TLink::Invalid;
}

bool TExFatReader::IsChainClusterInUse(uint32_t cluster) {
    // Until the bitmap is loaded (the root's first reading) nothing is checked.
    return fAllocationBitmap.empty() || IsClusterAllocated(cluster);
}

bool TExFatReader::IsValidBootRegion(const TBytes& region, uint32_t sectorSize) const {
    const size_t covered = static_cast<size_t>(11) * sectorSize;
    // The size is checked first, because the fixed offsets read below rely on it.
    if (region.size() != static_cast<size_t>(kBootRegionSectors) * sectorSize)
        return false;
    if (std::memcmp(region.data() + 3, kFileSystemName, 8) != 0 || ReadUInt16(region, 510) != 0xAA55)
        return false;
    const uint32_t checksum = ExFatBootChecksum(region.data(), covered);
    // The whole last sector must repeat the checksum: with 512-byte sectors, 5632 bytes are
    // covered and 128 copies follow.
    for (size_t at = covered; at + 4 <= region.size(); at += 4)
        if (ReadUInt32(region, static_cast<int64_t>(at)) != checksum)
            return false;
    return true;
}

// Takes the main boot region if it validates at the sector size it states, else the first backup
// that validates, and then checks the fields against each other and against the source's length.
// Fields are stored before all checks have passed, so after an exception the geometry must not be
// used.
void TExFatReader::ReadBootMetadata() {
    TBytes region;
    {
        const TBytes first = ReadBytes(0, 512);
        const uint8_t shift = first[108];
        // The range keeps the shift defined and limits the read to 12 sectors of 4096 bytes, or
        // 49152 bytes.
        if (shift >= 9 && shift <= 12) {
            const uint32_t size = 1u << shift;
            TBytes main = ReadBytes(0, kBootRegionSectors * size);
            if (IsValidBootRegion(main, size))
                region = std::move(main);
        }
    }
    if (region.empty()) {
        const uint64_t sourceLength = GetSourceLength();
        // The backup starts 12 sectors in, and the main region cannot be relied on for the sector
        // size, so each size is tried: the start is byte 6144 for 512-byte sectors and 49152 for
        // 4096-byte ones.
        for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
            // Both regions together take 24 sectors. A source length of 0 sets no limit here or in
            // the length check further down.
            if (sourceLength != 0 && 2ull * kBootRegionSectors * size > sourceLength)
                continue;
            TBytes backup;
            // A read error at one size must not end the search, as another size puts the backup
            // elsewhere.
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
    // A sum of 25 allows clusters of up to 32 MiB. The test comes before the shifts below, which
    // would be undefined for counts of 32 or more.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
        throw EVolumeFormatError("Invalid exFAT sector or cluster shift");
    TClusterGeometry& g = Geometry();
    const uint32_t bytesPerSector = 1u << sectorShift;
    fSectorsPerCluster = 1u << clusterShift;
    g.BytesPerSector = bytesPerSector;
    g.BytesPerCluster = static_cast<uint64_t>(bytesPerSector) * fSectorsPerCluster;
    fVolumeLength = ReadUInt64(region, 72);
    fFatOffset = ReadUInt32(region, 80);
    fFatLength = ReadUInt32(region, 84);
    fClusterHeapOffset = ReadUInt32(region, 88);
    g.ClusterCount = ReadUInt32(region, 92);
    g.RootCluster = ReadUInt32(region, 96);
    // Bit 0 of the volume flags selects the FAT, and PrepareDirectoryWalk uses it again to choose
    // the matching bitmap.
    fActiveFat = ReadUInt16(region, 106) & 1;
    fNumberOfFats = region[110];
    // The first 24 sectors belong to the two boot regions, so no FAT can start before them.
    if (fVolumeLength == 0 || fFatOffset < 24 || fFatLength == 0 || fClusterHeapOffset <= fFatOffset ||
        g.ClusterCount == 0 || (fNumberOfFats != 1 && fNumberOfFats != 2))
        throw EVolumeFormatError("Invalid exFAT boot metadata");
    if (g.ClusterCount > kMaxClusterCount)
        throw EVolumeFormatError("exFAT cluster count exceeds the filesystem maximum");
    if (fNumberOfFats == 1 && fActiveFat == 1)
        throw EVolumeFormatError("exFAT selects a missing second FAT");
    // Widened to 64 bits, since two FAT lengths of 32 bits can add up to more than 32 bits hold.
    if (static_cast<uint64_t>(fFatOffset) + static_cast<uint64_t>(fNumberOfFats) * fFatLength >
        fClusterHeapOffset)
        throw EVolumeFormatError("exFAT allocation tables overlap the cluster heap");
    if (!IsDataCluster(g.RootCluster))
        throw EVolumeFormatError("Invalid exFAT root directory cluster");
    if (fClusterHeapOffset + static_cast<uint64_t>(g.ClusterCount) * fSectorsPerCluster > fVolumeLength)
        throw EVolumeFormatError("exFAT cluster heap extends past the volume");
    // Tested by division, so that the multiplication by the sector size in the next check cannot
    // wrap and pass a volume that is too long.
    if (fVolumeLength > UINT64_MAX / bytesPerSector)
        throw EVolumeFormatError("exFAT volume size overflow");
    const uint64_t sourceLength = GetSourceLength();
    if (sourceLength != 0 && fVolumeLength * bytesPerSector > sourceLength)
        throw EVolumeFormatError("exFAT image is shorter than its boot metadata");
    // The table has two leading entries before that of cluster 2, at four bytes each: 1000
    // clusters need 4008 bytes, which round up to 4096 with 512-byte sectors.
    const uint64_t tableBytes = (static_cast<uint64_t>(g.ClusterCount) + 2) * 4;
    if (tableBytes > static_cast<uint64_t>(fFatLength) * bytesPerSector)
        throw EVolumeFormatError("exFAT allocation table is too short");
    // exFAT links use all 32 bits, unlike those of FAT32, whose upper four are reserved.
    g.EntryMask = 0xFFFFFFFF;
    g.HeapOffset = uint64_t{fClusterHeapOffset} * bytesPerSector;
    // The second FAT follows directly after the first, so selecting it adds one FAT length.
    g.TableOffset = (static_cast<uint64_t>(fActiveFat) * fFatLength + fFatOffset) * bytesPerSector;
    SetTotalMetadataBytes(RoundUpToAllocationUnit(tableBytes, bytesPerSector));
}

TBytes TExFatReader::ReadCluster(uint32_t cluster) {
    if (Geometry().BytesPerCluster > UINT32_MAX)
        throw EVolumeFormatError("exFAT cluster is too large to read");
    return ReadBytes(ClusterToOffset(cluster), static_cast<uint32_t>(Geometry().BytesPerCluster));
}

// Follows the FAT chain from firstCluster and returns exactly `length` bytes, or throws; a partial
// stream is never returned. With 4096-byte clusters, a length of 5000 takes 4096 bytes from the
// first cluster and 904 from the second. A length of 0 gives an empty stream without a look at
// firstCluster.
TBytes TExFatReader::ReadMetadataStream(uint32_t firstCluster, uint64_t length, const std::string& name) {
    // Never longer than the heap that holds it: the buffer is allocated before the chain is walked.
    if (length > UINT32_MAX ||
        length > static_cast<uint64_t>(Geometry().ClusterCount) * Geometry().BytesPerCluster)
        throw EVolumeFormatError("Metadata stream " + Quoted(name) + " is too large");
    TBytes stream(length);
    if (length == 0)
        return stream;
    if (!IsDataCluster(firstCluster))
        throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has an invalid first cluster");
    TChainLoopDetector loop;
    loop.Init(firstCluster);
    uint64_t filled = 0;
    for (uint32_t cluster = firstCluster;;) {
        if (!IsDataCluster(cluster))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) +
                                     " has a cluster outside the exFAT heap");
        const TBytes data = ReadCluster(cluster);
        const uint64_t take = std::min<uint64_t>(data.size(), length - filled);
        std::memcpy(stream.data() + filled, data.data(), take);
        filled += take;
        // Returns before the last cluster's link is read, so what follows the needed part of the
        // chain is not checked.
        if (filled == length)
            return stream;
        const uint32_t next = TableEntry(cluster);
        if (next == kEndOfChain)
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " ends early");
        if (!IsDataCluster(next))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has an invalid FAT chain");
        // The length alone would end the walk, but a looping chain would first fill the stream
        // with repeated clusters.
        if (loop.Step(next))
            throw EVolumeFormatError("Metadata stream " + Quoted(name) + " has a FAT chain loop");
        cluster = next;
    }
}

// Records which cluster holds each cluster-sized part of the bitmap, so that RefreshBitmapSector
// can reach a sector without walking the chain again. A bitmap of 10000 bytes in 4096-byte
// clusters gives three elements.
void TExFatReader::BuildBitmapClusterMap() {
    const uint64_t bytesPerCluster = Geometry().BytesPerCluster;
    const uint64_t elements = RoundUpToAllocationUnit(fBitmapLength, bytesPerCluster) / bytesPerCluster;
    if (elements > static_cast<uint64_t>(INT64_MAX))
        throw EVolumeFormatError("The exFAT allocation bitmap cluster map is too large");
    fAllocationBitmapClusters.assign(elements, 0);
    TChainLoopDetector loop;
    loop.Init(fBitmapFirstCluster);
    uint32_t cluster = fBitmapFirstCluster;
    for (uint64_t i = 0; i < elements; ++i) {
        CheckCancelled();
        if (!IsDataCluster(cluster))
            throw EVolumeFormatError("The exFAT allocation bitmap chain is invalid");
        fAllocationBitmapClusters[i] = cluster;
        // Leaves before the last link is read, as ReadMetadataStream does.
        if (i + 1 == elements)
            break;
        const uint32_t next = TableEntry(cluster);
        if (next == kEndOfChain || next == kBadCluster || !IsDataCluster(next) || loop.Step(next))
            throw EVolumeFormatError("The exFAT allocation bitmap chain is invalid");
        cluster = next;
    }
}

// Needs the fields that PrepareDirectoryWalk took from the root. One bit per cluster means 1000
// clusters need 125 bytes; a longer bitmap is accepted and cut to that size, which later lookups
// use as their bound.
void TExFatReader::LoadBitmapAndUpcaseTable() {
    const uint64_t neededBytes = (static_cast<uint64_t>(Geometry().ClusterCount) + 7) / 8;
    if (fBitmapFirstCluster < 2 || fBitmapLength < neededBytes)
        throw EVolumeFormatError("The active exFAT allocation bitmap is missing or too short");
    if (fBitmapLength > UINT32_MAX)
        throw EVolumeFormatError("The exFAT allocation bitmap is too large");
    fAllocationBitmap = ReadMetadataStream(fBitmapFirstCluster, fBitmapLength, "\\$AllocationBitmap");
    fAllocationBitmap.resize(neededBytes);
    // The map is built from the stored length, not the cut one, and so covers the bitmap's whole
    // allocation.
    BuildBitmapClusterMap();
    if (fUpcaseFirstCluster < 2 || fUpcaseLength == 0)
        throw EVolumeFormatError("The exFAT up-case table is missing");
    if (fUpcaseLength > UINT32_MAX)
        throw EVolumeFormatError("The exFAT up-case table is too large");
    // The table is read only to verify its checksum; its contents are not kept.
    const TBytes upcase = ReadMetadataStream(fUpcaseFirstCluster, fUpcaseLength, "\\$UpCase");
    if (ExFatTableChecksum(upcase.data(), upcase.size()) != fUpcaseChecksum)
        throw EVolumeFormatError("The exFAT up-case table checksum is invalid");
}

// Bit 0 of the bitmap is cluster 2, so cluster 13 is bit 3 of byte 1. A set bit is taken from
// memory at once. A clear one is tested again after its sector has been read anew, so a cluster
// allocated since the bitmap was loaded is still found.
bool TExFatReader::IsClusterAllocated(uint32_t cluster) {
    if (!IsDataCluster(cluster))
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
    // Each cluster number causes at most one new read, so asking again about a free cluster costs
    // no further reading.
    if (!fRefreshedBitmapEntries.insert(cluster).second)
        return;
    const TClusterGeometry& g = Geometry();
    // Byte 5000 with 512-byte sectors and 4096-byte clusters lies in the sector starting at 4608,
    // which is 512 bytes into the bitmap's second cluster.
    const uint64_t sectorStart = byteIndex / g.BytesPerSector * g.BytesPerSector;
    const uint64_t position = sectorStart / g.BytesPerCluster;
    if (position >= fAllocationBitmapClusters.size())
        throw EVolumeFormatError("The exFAT allocation bitmap offset is outside its cluster map");
    CheckCancelled();
    TBytes sector =
        ReadBytes(ClusterToOffset(fAllocationBitmapClusters[position]) + sectorStart % g.BytesPerCluster,
                  g.BytesPerSector);
    // The last sector may reach past the shortened bitmap, so only the part inside it is copied.
    // The caller has checked byteIndex against the size, which keeps the subtraction from going
    // below zero.
    const uint64_t take = std::min<uint64_t>(sector.size(), fAllocationBitmap.size() - sectorStart);
    std::memcpy(fAllocationBitmap.data() + sectorStart, sector.data(), take);
}

// The root read for the bitmap's and the up-case table's entries only,
// before any allocation can be checked: nothing else is recorded.
void TExFatReader::PrepareDirectoryWalk() {
    // No directory entry states the root's length, so the count is left open and the FAT chain
    // ends the walk.
    const TDirectoryWorkItem root{Geometry().RootCluster, 0, UINT64_MAX, false, "/"};
    WalkDirectory(root, TDirectoryClaim::Peek, [&](const uint8_t* entry) {
        const uint8_t type = entry[0];
        if (type == kTypeEndOfDirectory)
            return false;
        const std::span<const uint8_t> fields(entry, kEntrySize);
        // Bit 0 of the entry's flags says which FAT the bitmap belongs to. When several entries
        // match, the last one wins.
        if (type == kTypeBitmap && (entry[1] & 1) == fActiveFat) {
            fBitmapFirstCluster = ReadUInt32(fields, 20);
            fBitmapLength = ReadUInt64(fields, 24);
        } else if (type == kTypeUpcase) {
            fUpcaseChecksum = ReadUInt32(fields, 4);
            fUpcaseFirstCluster = ReadUInt32(fields, 20);
            fUpcaseLength = ReadUInt64(fields, 24);
        }
        return true;
    });
    // Must wait until the walk is over: a bitmap that is no longer empty switches on the
    // allocation checks in IsChainClusterInUse.
    LoadBitmapAndUpcaseTable();
}

// Gathers the 32-byte entries into whole sets and hands each to ParseEntrySet. The buffer and the
// expected count live outside the callback, so a set may run on from one cluster into the next.
void TExFatReader::ReadDirectory(const TDirectoryWorkItem& item) {
    TBytes set;
    uint32_t setEntries = 0; // expected entries of the set in progress, 0 for none
    WalkDirectory(item, TDirectoryClaim::Claim, [&](const uint8_t* entry) {
        const uint8_t type = entry[0];
        if (type == kTypeEndOfDirectory)
            return false;
        // An entry not in use ends a set in progress without an error, and what was gathered is
        // dropped.
        if (!(type & kTypeInUse)) {
            setEntries = 0;
            set.clear();
            return true;
        }
        if (type == kTypeFile) {
            set.clear();
            // The file entry counts only the entries after it: a value of 2 means a set of three,
            // or 96 bytes.
            setEntries = static_cast<uint32_t>(entry[1]) + 1;
            if (setEntries < kMinSetEntries || setEntries > kMaxSetEntries) {
                AddError(item.Path, "Invalid exFAT file directory-entry set length", ERROR_FILE_CORRUPT);
                setEntries = 0;
                return true;
            }
        } else if (setEntries == 0) {
            return true;
        }
        set.insert(set.end(), entry, entry + kEntrySize);
        if (set.size() == static_cast<size_t>(setEntries) * kEntrySize) {
            ParseEntrySet(set, item);
            set.clear();
            setEntries = 0;
        }
        return true;
    });
    // The directory ended while a set still lacked entries.
    if (setEntries != 0)
        AddError(item.Path, "Truncated exFAT directory-entry set", ERROR_FILE_CORRUPT);
}

// Checks one complete set and adds its file or folder. The caller passes at least three entries,
// which keeps the fixed offsets into the first two in range. Until the name is known errors are
// recorded against the directory, afterwards against the file's own path; either way a rejected
// set adds no entry.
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
    // Rounds up: 15 characters fit in one name entry, 16 need two.
    const uint32_t nameEntries = (nameLength + kNameCharsPerEntry - 1) / kNameCharsPerEntry;
    // The count covers the stream entry and the name entries, so 16 characters need at least 3.
    // This also keeps the name loop inside the set.
    if (set[1] < nameEntries + 1)
        return recordAgainstDirectory("Truncated exFAT file name entries");
    std::u16string name16;
    for (uint32_t i = 0; i < nameEntries; ++i) {
        const size_t at = (i + 2) * static_cast<size_t>(kEntrySize);
        if (set[at] != kTypeFileName)
            return recordAgainstDirectory("Invalid exFAT file name entry");
        // Stops at the stated length, so the unused rest of the last name entry is not looked at.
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
    // The limit also leaves room for rounding the length up to whole clusters in 64 bits.
    if (dataLength > static_cast<uint64_t>(INT64_MAX))
        return recordAgainstFile("exFAT file is too large for Brenhavel");
    if (validDataLength > dataLength)
        return recordAgainstFile("exFAT valid data length exceeds the data length");
    if (isFolder && validDataLength != dataLength)
        return recordAgainstFile("exFAT directory valid data length does not match its data length");
    if (dataLength == 0 && noFatChain)
        return recordAgainstFile("Empty exFAT stream incorrectly sets NoFatChain");

    const uint64_t bytesPerCluster = Geometry().BytesPerCluster;
    const uint64_t rounded = RoundUpToAllocationUnit(dataLength, bytesPerCluster);
    // A stream marked NoFatChain has no links to follow, so its range and the bitmap are what can
    // be checked. With 4096-byte clusters, 10000 bytes from cluster 20 take clusters 20 to 22, and
    // the sum, 23, is one past the last.
    if (dataLength > 0 && noFatChain) {
        const uint64_t clusters = rounded / bytesPerCluster;
        if (firstCluster < 2 || firstCluster + clusters > static_cast<uint64_t>(Geometry().ClusterCount) + 2)
            return recordAgainstFile("Contiguous exFAT allocation extends past the cluster heap");
        if (const uint32_t free = FirstUnallocatedCluster(firstCluster, clusters))
            return recordAgainstFile("Contiguous cluster " + std::to_string(free) +
                                     " is not allocated in the exFAT bitmap");
    }

    FILETIME creation, lastWrite, lastAccess;
    ExFatTimestampToFileTime(ReadUInt32(set, 8), set[20], set[22], creation);
    ExFatTimestampToFileTime(ReadUInt32(set, 12), set[21], set[23], lastWrite);
    // The format stores no 10 ms part for the last access, hence the 0.
    ExFatTimestampToFileTime(ReadUInt32(set, 16), 0, set[24], lastAccess);

    const uint32_t id = AddEntry(item.ParentId, name, attributes == 0 ? kVolumeNormalAttribute : attributes,
                                 dataLength, rounded, creation, lastAccess, lastWrite, IsWin32SafeName(name));
    // A contiguous stream needs no chain walk; its clusters were checked against the bitmap above.
    if (!noFatChain && dataLength > 0)
        AddFileAllocation(id, firstCluster, dataLength);
    if (!isFolder || dataLength == 0)
        return;
    // The folder is queued, not read here, so deep trees do not nest calls. The slash at the end
    // lets the names of its children be appended directly.
    QueueDirectory(firstCluster, id, rounded / bytesPerCluster, noFatChain, path + "/");
}

// Returns the first free cluster of the range, or 0 when all are allocated, which is unambiguous
// because clusters start at 2. Ranges found allocated are kept in fAllocatedRuns as first cluster
// to one past the last, without overlap, so ranges met again are not tested again. The caller must
// have checked the range against the heap, which also keeps the casts to 32 bits exact.
uint32_t TExFatReader::FirstUnallocatedCluster(uint32_t first, uint64_t count) {
    const uint64_t end = first + count;
    uint64_t cluster = first;
    uint64_t checked = 0;
    while (cluster < end) {
        // A run found allocated before is passed over at once.
        auto run = fAllocatedRuns.upper_bound(static_cast<uint32_t>(cluster));
        // upper_bound gives the first run starting after the cluster, so only the run before it
        // can contain it.
        if (run != fAllocatedRuns.begin() && std::prev(run)->second > cluster) {
            cluster = std::prev(run)->second;
            continue;
        }
        // Testing stops where the next known run starts, so the new run cannot overlap it.
        const uint64_t stop = run == fAllocatedRuns.end() ? end : std::min<uint64_t>(end, run->first);
        const uint64_t from = cluster;
        uint32_t free = 0;
        for (; cluster < stop; ++cluster) {
            // Counts loop steps, not clusters: a whole byte of the bitmap is one step.
            if (++checked % 65536 == 0)
                CheckCancelled();
            const uint64_t bit = cluster - 2;
            // Eight at once where a whole byte of the bitmap is set.
            if (bit % 8 == 0 && stop - cluster >= 8 && bit / 8 < fAllocationBitmap.size() &&
                fAllocationBitmap[bit / 8] == 0xFF) {
                // The loop's own increment adds the eighth.
                cluster += 7;
                continue;
            }
            if (!IsClusterAllocated(static_cast<uint32_t>(cluster))) {
                free = static_cast<uint32_t>(cluster);
                break;
            }
        }
        // Keeps the allocated part even when a free cluster ended it, and joins it to its
        // neighbours. With runs 10 to 20 and 30 to 40 known, testing 20 to 30 leaves the single
        // run 10 to 40.
        if (cluster > from) {
            uint32_t runFirst = static_cast<uint32_t>(from);
            auto previous = fAllocatedRuns.upper_bound(runFirst);
            if (previous != fAllocatedRuns.begin() && std::prev(previous)->second == from)
                runFirst = std::prev(previous)->first;
            uint32_t runEnd = static_cast<uint32_t>(cluster);
            auto next = fAllocatedRuns.find(runEnd);
            if (next != fAllocatedRuns.end()) {
                runEnd = next->second;
                // Must go before the joined run is stored, or its clusters would be listed twice.
                fAllocatedRuns.erase(next);
            }
            fAllocatedRuns[runFirst] = runEnd;
        }
        if (free != 0)
            return free;
    }
    return 0;
}

} // namespace bh
