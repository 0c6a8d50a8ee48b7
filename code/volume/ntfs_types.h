#pragma once
// The plain records through which the master-file-table reader hands a whole
// NTFS volume to the scan model. Read-only once ProcessMft has returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// The Windows file-attribute bits in bit order: member n is the bit 2^n.
enum class TAttributes : uint8_t {
    ReadOnly,
    Hidden,
    System,
    Unknown,
    Directory,
    Archive,
    Device,
    Normal,
    Temporary,
    SparseFile,
    ReparsePoint,
    Compressed,
    Offline,
    NotContentIndexed,
    Encrypted,
    IntegrityStream,
    Unknown2,
    NoScrubData,
    RecallOnOpen,
    Pinned,
    Unpinned,
    Unknown3,
    RecallOnDataAccess,
};

// A set of TAttributes whose bits equal the Windows FILE_ATTRIBUTE values.
struct TAttributeSet {
    uint32_t Bits;

    bool Contains(TAttributes a) const { return (Bits >> static_cast<unsigned>(a)) & 1u; }
    void Include(TAttributes a) { Bits |= 1u << static_cast<unsigned>(a); }
    void Exclude(TAttributes a) { Bits &= ~(1u << static_cast<unsigned>(a)); }
};

// TNode.HasAttributeList bits.
enum : uint8_t {
    kAttributeListPresent = 0x01,
    kAttributeListFileNameUnread = 0x02,
    kAttributeListNotRead = 0x04,
};

// TNode.HasDataAttribute values.
enum : uint8_t {
    kDataAttributeNone = 0,
    kDataAttributeInRecord = 1,
    kDataAttributeFromExtension = 2,
};

// TNode.CompressedSizeSource values.
enum : uint8_t {
    kCompressedSizeNone = 0,
    kCompressedSizeHeaderField = 1,
    kCompressedSizeRunClusters = 2,
};

// TNode.DataAttributeEvidence bits.
enum : uint8_t {
    kEvidenceResidentUnnamed = 0x01,
    kEvidenceNonResidentUnnamed = 0x02,
    kEvidenceFirstUnnamedExtent = 0x04,
    kEvidenceUnnamedRunsDecoded = 0x08,
    kEvidenceUnnamedRunsAllocated = 0x10,
    kEvidenceNonResidentNamed = 0x20,
    kEvidenceNamedRunsDecoded = 0x40,
    kEvidenceNamedRunsAllocated = 0x80,
};

// TNode.AllocationSizeSource values (4 is the scan model's own measurement).
enum : uint8_t {
    kAllocationNone = 0,
    kAllocationFileName = 1,
    kAllocationResident = 2,
    kAllocationRunClusters = 3,
    kAllocationMeasured = 4,
    kAllocationUndeterminable = 5,
    kAllocationExtensionHeader = 6, // the header of the first DATA extent of a record with an attribute list
};

// FILE_NAME namespaces.
enum : uint8_t {
    kNamespacePosix = 0,
    kNamespaceWin32 = 1,
    kNamespaceDos = 2,
    kNamespaceWin32AndDos = 3,
};

// One MFT record as the scan model sees it; Nodes[n] describes record n. An
// entry describes an in-use base record exactly when NodeIndex equals its
// position; every other entry is all zeros.
struct TNode {
    uint32_t ParentNodeIndex = 0;
    uint16_t SequenceNumber = 0;
    uint16_t ParentSequenceNumber = 0;
    uint64_t Size = 0;
    uint64_t AllocatedSize = 0;
    int32_t NameIndex = 0; // 0 or less: no name
    uint64_t CompressedSize = 0;
    uint32_t NodeIndex = 0;
    uint8_t HasAttributeList = 0;
    uint8_t HasDataAttribute = 0;
    uint8_t CompressedSizeSource = 0;
    uint8_t DataAttributeEvidence = 0;
    uint8_t AllocationSizeSource = 0;
    uint8_t FileNameNamespace = 0;
    uint16_t LinkCount = 0;
    // One 32-bit field seen two ways.
    union {
        TAttributeSet Attributes;
        uint32_t dwAttributes = 0;
    };

    bool IsDirectory() const { return (dwAttributes & 0x10u) != 0; }
};

// One run of a non-resident attribute; Lcn kSparseLcn marks a sparse run.
constexpr uint64_t kSparseLcn = ~uint64_t{0};

struct TFragment {
    uint64_t Vcn = 0;
    uint64_t Lcn = 0;
    uint64_t NextVcn = 0;

    TFragment() = default;
    TFragment(uint64_t aVcn, uint64_t aLcn, uint64_t aNextVcn) : Vcn(aVcn), Lcn(aLcn), NextVcn(aNextVcn) {}
    friend bool operator==(const TFragment&, const TFragment&) = default;
};

// The three times of a record as stored (FILETIME ticks, UTC).
struct TStandardInformation {
    uint64_t CreationTime = 0;
    uint64_t LastAccessTime = 0;
    uint64_t LastChangeTime = 0; // the data's last alteration, reported as the last-write time

    TStandardInformation() = default;
    TStandardInformation(uint64_t aCreationTime, uint64_t aLastAccessTime, uint64_t aLastChangeTime)
        : CreationTime(aCreationTime), LastAccessTime(aLastAccessTime), LastChangeTime(aLastChangeTime) {}
};

// One name of a record.
struct TNtfsFileNameLink {
    uint32_t ParentNodeIndex = 0;
    uint16_t ParentSequenceNumber = 0;
    int32_t NameIndex = 0;
    uint8_t NameType = 0;
};

// One skipped record for reports.
struct TNtfsCorruptionInfo {
    std::string FileName;
    std::string MessageText;
};

// What a read collects beyond nodes and names.
using TRetrieveModes = uint16_t;
enum : TRetrieveModes {
    rmStandardInformation = 0x2,
    rmStreams = 0x4,
    rmRunFragments = 0x10,
    rmRunAllocation = 0x100,
};

// (record number reached, records to examine, directories found so far).
using TMftProgressProc = std::function<void(uint32_t, uint32_t, uint32_t)>;

// One attribute stream of a record.
class TNtfsStream {
public:
    TNtfsStream(int32_t nameIndex, uint32_t type, uint64_t size)
        : Size(size), Type_(type), NameIndex(nameIndex) {}

    // The fragment list, created empty on first use.
    std::vector<TFragment>& GetFragments() {
        if (!_fragments)
            _fragments = std::make_unique<std::vector<TFragment>>();
        return *_fragments;
    }
    bool HasFragments() const { return _fragments && !_fragments->empty(); }
    size_t FragmentCount() const { return _fragments ? _fragments->size() : 0; }

    std::unique_ptr<std::vector<TFragment>> _fragments;
    uint64_t Clusters = 0; // allocated (non-sparse) clusters of every run list decoded into it
    uint64_t Size = 0;
    uint32_t Type_ = 0;
    int32_t NameIndex = 0; // 0 for an unnamed attribute
};

using TNtfsStreamPtr = std::unique_ptr<TNtfsStream>;
using TNtfsStreamList = std::vector<TNtfsStreamPtr>;

} // namespace bh
