/*
 * Turns positions in the FAT32 and exFAT structures of an in-memory image into byte offsets, and
 * reads or overwrites the fields there. A layout is computed from the boot sector on each call, so
 * a patched boot sector changes what later calls find. An exFAT entry set is located first, its
 * bytes are changed through the offsets it gives, and Reseal comes last, or the stored checksum no
 * longer matches.
 */
#include "volume/fat_image_patches.h"

#include "volume/exfat_reader.h"
#include "volume/volume_test_support.h"

#include <cstring>
#include <gtest/gtest.h>

namespace bh::test::fat32 {

// FirstData counts sectors, not bytes: 32 reserved sectors and two FATs of 100 give 232.
TLayout::TLayout(const TBytes& image)
    : BytesPerSector(image[11] | image[12] << 8), Reserved(image[14] | image[15] << 8),
      FatSize(Get32(image, 36)), NumFats(image[16]),
      FirstData(Reserved + static_cast<uint64_t>(NumFats) * FatSize) {}

uint64_t FindShortEntry(const TBytes& image, const char* name11) {
    // Walks the whole image in 32-byte steps, not the folders, so the first match wins. Attribute
    // 0x0F marks a long-name entry.
    for (uint64_t at = 0; at + 32 <= image.size(); at += 32)
        if (std::memcmp(image.data() + at, name11, 11) == 0 && image[at + 11] != 0x0F)
            return at;
    ADD_FAILURE() << "no entry " << name11;
    return 0;
}

uint32_t FirstCluster(const TBytes& image, uint64_t entry) {
    // The high half lies at 20, the low half at 26: 0x0001 and 0x1234 give 0x00011234.
    return (image[entry + 20] | image[entry + 21] << 8) << 16 | image[entry + 26] | image[entry + 27] << 8;
}

void SetFirstCluster(TBytes& image, uint64_t entry, uint32_t cluster) {
    Put16(image, entry + 20, static_cast<uint16_t>(cluster >> 16));
    Put16(image, entry + 26, static_cast<uint16_t>(cluster));
}

std::vector<uint32_t> Chain(const TBytes& image, uint32_t first) {
    TLayout layout(image);
    std::vector<uint32_t> chain{first};
    // The top four bits are not part of the link. The chain must reach an end mark for the loop to
    // stop.
    for (uint32_t next; (next = Get32(image, layout.FatEntry(chain.back())) & 0x0FFFFFFF) < 0x0FFFFFF8;)
        chain.push_back(next);
    return chain;
}

void SetFat(TBytes& image, uint32_t cluster, uint32_t value) {
    TLayout layout(image);
    for (uint32_t copy = 0; copy < layout.NumFats; ++copy)
        Put32(image, layout.FatEntry(cluster, copy), value);
}

} // namespace bh::test::fat32

namespace bh::test::exfat {

TLayout::TLayout(const TBytes& b)
    : BytesPerSector(1ull << b[108]), BytesPerCluster(BytesPerSector << b[109]),
      FatOffset(Get32(b, 80) * BytesPerSector), HeapOffset(Get32(b, 88) * BytesPerSector),
      ClusterCount(Get32(b, 92)), RootCluster(Get32(b, 96)) {}

std::vector<uint32_t> Chain(const TBytes& image, uint32_t first) {
    const TLayout layout(image);
    std::vector<uint32_t> chain{first};
    // Entries are full 32-bit values here, so nothing is masked.
    for (uint32_t next; (next = Get32(image, layout.Fat(chain.back()))) != 0xFFFFFFFF;)
        chain.push_back(next);
    return chain;
}

TSet FindSet(const TBytes& image, std::u16string_view name, uint32_t folderCluster) {
    const TLayout layout(image);
    std::vector<uint32_t> clusters =
        folderCluster == 0 ? Chain(image, layout.RootCluster) : std::vector<uint32_t>{folderCluster};
    std::vector<uint64_t> slots;
    // A flat list in chain order keeps a set together across a cluster boundary.
    for (uint32_t cluster : clusters)
        for (uint64_t at = 0; at < layout.BytesPerCluster; at += 32)
            slots.push_back(layout.Cluster(cluster) + at);
    for (size_t i = 0; i + 2 < slots.size(); ++i) {
        if (image[slots[i]] != 0x85 || image[slots[i + 1]] != 0xC0 || image[slots[i + 2]] != 0xC1)
            continue;
        bool same = true;
        // Only the first name entry is compared, so `name` may have at most 15 units.
        for (size_t k = 0; k < name.size() && same; ++k)
            same = (image[slots[i + 2] + 2 + 2 * k] | image[slots[i + 2] + 3 + 2 * k] << 8) == name[k];
        if (same)
            return TSet{
                // Byte 1 counts the entries after the first: 2 gives three slots.
                std::vector<uint64_t>(slots.begin() + i, slots.begin() + i + image[slots[i] + 1] + 1)};
    }
    ADD_FAILURE() << "no set";
    return TSet{{0}};
}

uint32_t SetCluster(const TBytes& image, const TSet& set) {
    // Byte 52 is byte 20 of the second entry.
    return Get32(image, set[52]);
}

void Reseal(TBytes& image, const TSet& set) {
    TBytes bytes;
    for (uint64_t slot : set.Slots)
        bytes.insert(bytes.end(), image.begin() + slot, image.begin() + slot + 32);
    Put16(image, set[2], ExFatEntrySetChecksum(bytes.data(), bytes.size()));
}

} // namespace bh::test::exfat
