#pragma once
// Where the structures of the FAT32 and exFAT fixture images lie, and the
// byte patches that damage them, for the reader tests and the tree builds.

#include "volume/metadata_fields.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace bh::test::fat32 {

// From the boot sector.
struct TLayout {
    uint32_t BytesPerSector, Reserved, FatSize, NumFats;
    uint64_t FirstData;
    explicit TLayout(const TBytes& image);
    uint64_t FatEntry(uint32_t cluster, uint32_t copy = 0) const {
        return (Reserved + static_cast<uint64_t>(copy) * FatSize) * BytesPerSector + 4ull * cluster;
    }
};

// The offset of the short entry with this 11-byte name.
uint64_t FindShortEntry(const TBytes& image, const char* name11);
uint32_t FirstCluster(const TBytes& image, uint64_t entry);
void SetFirstCluster(TBytes& image, uint64_t entry, uint32_t cluster);
// The chain of a file or folder, from the first FAT copy.
std::vector<uint32_t> Chain(const TBytes& image, uint32_t first);
// Sets a cluster's value in every FAT copy.
void SetFat(TBytes& image, uint32_t cluster, uint32_t value);

} // namespace bh::test::fat32

namespace bh::test::exfat {

// From the boot sector.
struct TLayout {
    uint64_t BytesPerSector, BytesPerCluster, FatOffset, HeapOffset;
    uint32_t ClusterCount, RootCluster;
    explicit TLayout(const TBytes& image);
    uint64_t Fat(uint32_t cluster) const { return FatOffset + 4ull * cluster; }
    uint64_t Cluster(uint32_t cluster) const { return HeapOffset + (cluster - 2ull) * BytesPerCluster; }
};

std::vector<uint32_t> Chain(const TBytes& image, uint32_t first);

// One entry set: the offsets of its 32-byte entries, which may lie in two clusters.
struct TSet {
    std::vector<uint64_t> Slots;
    uint64_t operator[](size_t offsetInSet) const { return Slots.at(offsetInSet / 32) + offsetInSet % 32; }
};

// The set whose name begins with `name`, in the root (chained) or in a
// contiguous folder starting at `folderCluster`.
TSet FindSet(const TBytes& image, std::u16string_view name, uint32_t folderCluster = 0);
// The first cluster of a set's stream.
uint32_t SetCluster(const TBytes& image, const TSet& set);
// Rewrites the checksum of a set.
void Reseal(TBytes& image, const TSet& set);

} // namespace bh::test::exfat
