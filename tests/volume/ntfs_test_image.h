#pragma once
// The NTFS fixture images of tests/data/volume as files for a reader to
// open, loaded into memory and patched record by record, and the manifests
// made from the mounted volumes.

#include "support/temp_folder.h"
#include "volume/metadata_fields.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bh::test {

// A file holding a decompressed fixture image ("ntfs-small.img" and so on),
// shared by every test of the program; never change the file.
const std::string& FixtureImagePath(const std::string& name);

// The folder the volume tests write their files to.
const TempFolder& VolumeTestFolder();

// One line of an image's manifest (find -printf on the mounted volume).
struct TManifestEntry {
    std::string Path; // relative to the volume root
    char Type = 'f';  // 'f' or 'd'
    uint64_t Size = 0;
    uint64_t Blocks = 0; // of 512 bytes
    uint32_t Links = 0;
    uint32_t Inode = 0;           // the MFT record number
    uint64_t LastWriteTicks = 0;  // FILETIME ticks
    uint64_t LastAccessTicks = 0; // FILETIME ticks
    uint32_t Attributes = 0;      // from <image>.attributes
};
std::vector<TManifestEntry> LoadManifest(const std::string& imageName);

// An image in memory.
class NtfsTestImage {
public:
    explicit NtfsTestImage(const std::string& name);

    TBytes& Bytes() { return fBytes; }
    uint32_t RecordBytes() const { return fRecordBytes; }
    uint64_t ClusterBytes() const { return fClusterBytes; }
    // The byte offset of record n, through the MFT's own fragment map.
    uint64_t RecordOffset(uint32_t n) const;

    // Record n with its update sequence applied (as the reader sees it).
    std::vector<uint8_t> ReadRecord(uint32_t n) const;
    // Stores a decoded record again, protecting it with an update sequence.
    void WriteRecord(uint32_t n, std::vector<uint8_t> record);
    // The offset of the first attribute of `type` in a decoded record, or 0.
    static size_t FindAttribute(const std::vector<uint8_t>& record, uint32_t type, int occurrence = 0);

    // Writes the bytes to a new file of the test folder and returns its path.
    std::string Save() const;

private:
    TBytes fBytes;
    uint32_t fRecordBytes = 0;
    uint64_t fClusterBytes = 0;
    std::vector<std::pair<uint64_t, uint64_t>> fMftRuns; // (first record, disk offset) per fragment
};

// Applies an update sequence to a decoded record: the last word of every
// 512 bytes goes into the array, the check word takes its place.
void ProtectRecord(std::vector<uint8_t>& record, uint16_t checkWord = 0x1234);

} // namespace bh::test
