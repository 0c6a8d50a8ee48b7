#pragma once
// How far the NTFS tree builder trusts the sizes of a reader's node, and
// which nodes it samples to check the reader's rules.

#include "platform/file_attributes.h"
#include "volume/ntfs_types.h"

#include <cstdint>

namespace bh {

// Every allocation source but none (0), not determinable (5) and unknown values.
inline bool IsTrustedAllocationSource(const TNode& Node) {
    switch (Node.AllocationSizeSource) {
    case kAllocationFileName:
    case kAllocationResident:
    case kAllocationRunClusters:
    case kAllocationMeasured:
    case kAllocationExtensionHeader:
        return true;
    default:
        return false;
    }
}

// The names found may be incomplete: a name entry of the attribute list was
// left unread, or the list itself was.
inline bool HasExtendedAttributeListFlags(const TNode& Node) {
    return (Node.HasAttributeList & (kAttributeListFileNameUnread | kAttributeListNotRead)) != 0;
}

// An allocation measured on the mounted volume.
inline void SetQueriedAllocation(TNode& Node, int64_t Value) {
    Node.AllocatedSize = static_cast<uint64_t>(Value);
    Node.AllocationSizeSource = kAllocationMeasured;
}

inline bool IsPlainUnnamedDataNode(const TNode& Node) {
    return Node.HasAttributeList == 0 && (Node.DataAttributeEvidence & kEvidenceResidentUnnamed) != 0;
}

inline bool IsCompressionSampleCandidate(const TNode& Node) {
    return IsPlainUnnamedDataNode(Node) && Node.Size > 0 &&
           (Node.DataAttributeEvidence & (kEvidenceNonResidentUnnamed | kEvidenceNonResidentNamed)) == 0;
}

// One record in 256 of a kind is measured to check the reader's rules.
inline bool IsSampledRecord(const TNode& Node) {
    return (Node.NodeIndex & 0xFF) == 0;
}

inline bool IsCompressionSample(const TNode& Node) {
    return IsCompressionSampleCandidate(Node) && IsSampledRecord(Node);
}

inline bool IsAttributeListSample(const TNode& Node) {
    return (Node.dwAttributes & FILE_ATTRIBUTE_COMPRESSED) == 0 &&
           Node.HasDataAttribute == kDataAttributeFromExtension && IsSampledRecord(Node);
}

inline bool IsSparseOnlyDataNode(const TNode& Node) {
    const uint8_t e = Node.DataAttributeEvidence;
    return Node.HasAttributeList == 0 && (e & kEvidenceResidentUnnamed) == 0 &&
           (e & kEvidenceNonResidentUnnamed) != 0 && (e & kEvidenceFirstUnnamedExtent) != 0 &&
           (e & kEvidenceUnnamedRunsDecoded) != 0 && (e & kEvidenceUnnamedRunsAllocated) == 0;
}

} // namespace bh
