#pragma once
// How far the NTFS tree builder trusts the sizes of a reader's node, and
// which nodes it samples to check the reader's rules.

#include "platform/file_attributes.h"
#include "volume/ntfs_types.h"

#include <cstdint>

namespace bh {

// Every allocation source but none (0), not determinable (5) and unknown values.
inline bool IsTrustedAllocationSource(const TNode& node) {
    switch (node.AllocationSizeSource) {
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
inline bool HasExtendedAttributeListFlags(const TNode& node) {
    return (node.HasAttributeList & (kAttributeListFileNameUnread | kAttributeListNotRead)) != 0;
}

// An allocation measured on the mounted volume.
inline void SetQueriedAllocation(TNode& node, int64_t value) {
    node.AllocatedSize = static_cast<uint64_t>(value);
    node.AllocationSizeSource = kAllocationMeasured;
}

inline bool IsPlainUnnamedDataNode(const TNode& node) {
    return node.HasAttributeList == 0 && (node.DataAttributeEvidence & kEvidenceResidentUnnamed) != 0;
}

inline bool IsCompressionSampleCandidate(const TNode& node) {
    return IsPlainUnnamedDataNode(node) && node.Size > 0 &&
           (node.DataAttributeEvidence & (kEvidenceNonResidentUnnamed | kEvidenceNonResidentNamed)) == 0;
}

// One record in 256 of a kind is measured to check the reader's rules.
inline bool IsSampledRecord(const TNode& node) {
    return (node.NodeIndex & 0xFF) == 0;
}

inline bool IsCompressionSample(const TNode& node) {
    return IsCompressionSampleCandidate(node) && IsSampledRecord(node);
}

inline bool IsAttributeListSample(const TNode& node) {
    return (node.dwAttributes & FILE_ATTRIBUTE_COMPRESSED) == 0 &&
           node.HasDataAttribute == kDataAttributeFromExtension && IsSampledRecord(node);
}

inline bool IsSparseOnlyDataNode(const TNode& node) {
    const uint8_t e = node.DataAttributeEvidence;
    return node.HasAttributeList == 0 && (e & kEvidenceResidentUnnamed) == 0 &&
           (e & kEvidenceNonResidentUnnamed) != 0 && (e & kEvidenceFirstUnnamedExtent) != 0 &&
           (e & kEvidenceUnnamedRunsDecoded) != 0 && (e & kEvidenceUnnamedRunsAllocated) == 0;
}

} // namespace bh
