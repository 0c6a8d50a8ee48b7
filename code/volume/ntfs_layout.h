#pragma once
// On-disk layout of the NTFS structures the MFT reader decodes: field
// offsets, type codes and little-endian field access. Callers check bounds.

#include <cstdint>
#include <cstring>

namespace bh::ntfs {

inline uint8_t Le8(const uint8_t* p) {
    return *p;
}
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // the build targets little-endian machines only
}
inline uint64_t Le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

constexpr uint32_t kFileSignature = 0x454C4946; // "FILE"
// Update-sequence fix-ups protect every 512 bytes, whatever the sector size.
constexpr uint32_t kUpdateSequenceStride = 512;
constexpr uint32_t kRootDirectoryRecord = 5;
// Records below it are the volume's own metafiles.
constexpr uint32_t kFirstUserRecord = 16;
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// FILE record header.
namespace record {
constexpr size_t Signature = 0x00;
constexpr size_t UsaOffset = 0x04;
constexpr size_t UsaCount = 0x06;
constexpr size_t SequenceNumber = 0x10;
constexpr size_t LinkCount = 0x12;
constexpr size_t FirstAttribute = 0x14;
constexpr size_t Flags = 0x16;
constexpr size_t BytesInUse = 0x18;
constexpr size_t BytesAllocated = 0x1C;
constexpr size_t BaseRecordLow = 0x20;
constexpr size_t BaseRecordHigh = 0x24;
constexpr size_t BaseSequenceNumber = 0x26;
constexpr size_t MinimumHeader = 50;
constexpr uint16_t FlagInUse = 0x0001;
constexpr uint16_t FlagDirectory = 0x0002;
} // namespace record

// Attribute header.
namespace attr {
constexpr size_t Type = 0x00;
constexpr size_t Length = 0x04;
constexpr size_t NonResident = 0x08;
constexpr size_t NameLength = 0x09;
constexpr size_t NameOffset = 0x0A;
constexpr size_t Flags = 0x0C;
constexpr size_t Number = 0x0E;
constexpr size_t ValueLength = 0x10;   // resident
constexpr size_t ValueOffset = 0x14;   // resident
constexpr size_t StartingVcn = 0x10;   // non-resident
constexpr size_t LastVcn = 0x18;       // non-resident
constexpr size_t RunListOffset = 0x20; // non-resident
constexpr size_t AllocatedSize = 0x28;
constexpr size_t DataSize = 0x30;
constexpr size_t InitializedSize = 0x38;
constexpr size_t CompressedSize = 0x40;
constexpr size_t ResidentHeader = 24;
constexpr size_t NonResidentHeader = 64;
constexpr size_t CompressedHeader = 0x48;
constexpr uint16_t CompressionMask = 0x00FF;
constexpr uint16_t FlagSparse = 0x8000;
} // namespace attr

constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeBitmap = 0xB0;
constexpr uint32_t kTypeEnd = 0xFFFFFFFF;

// STANDARD_INFORMATION value.
namespace si {
constexpr size_t CreationTime = 0x00;
constexpr size_t ChangeTime = 0x08;
constexpr size_t LastAccessTime = 0x18;
constexpr size_t FileAttributes = 0x20;
constexpr size_t MinimumValue = 48;
} // namespace si

// FILE_NAME value.
namespace fn {
constexpr size_t ParentLow = 0x00;
constexpr size_t ParentHigh = 0x04;
constexpr size_t ParentSequence = 0x06;
constexpr size_t AllocatedSize = 0x28;
constexpr size_t DataSize = 0x30;
constexpr size_t NameLength = 0x40;
constexpr size_t Namespace = 0x41;
constexpr size_t Name = 0x42;
constexpr size_t MinimumValue = 66;
} // namespace fn

// ATTRIBUTE_LIST entry.
namespace al {
constexpr size_t Type = 0x00;
constexpr size_t Length = 0x04;
constexpr size_t NameLength = 0x06;
constexpr size_t NameOffset = 0x07;
constexpr size_t StartingVcn = 0x08;
constexpr size_t RecordLow = 0x10;
constexpr size_t RecordHigh = 0x14;
constexpr size_t RecordSequence = 0x16;
constexpr size_t AttributeNumber = 0x18;
constexpr size_t MinimumEntry = 26;
} // namespace al

// Boot sector.
namespace boot {
constexpr size_t BytesPerSector = 0x0B;
constexpr size_t SectorsPerCluster = 0x0D;
constexpr size_t TotalSectors = 0x28;
constexpr size_t MftStartLcn = 0x30;
constexpr size_t Mft2StartLcn = 0x38;
constexpr size_t ClustersPerMftRecord = 0x40;
constexpr size_t ClustersPerIndexRecord = 0x44;
constexpr size_t Size = 512;
} // namespace boot

} // namespace bh::ntfs
