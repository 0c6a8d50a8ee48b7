#pragma once
// The possible duplicates the overview finds after a scan: groups of large
// files with the same name and logical size in different places, found from
// the scan tree alone (contents are never compared).

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TAutomaticDuplicateFileData {
    std::string FileName;
    std::string ParentFolder; // full path of the folder that holds it
    int64_t Size = 0;         // logical
    // As shown: the physical file's allocation for a hard-linked file.
    int64_t AllocatedSize = 0;
    // What deleting it would give back: 0 for a hard-linked file.
    int64_t PotentialReclaimableSize = 0;
    uint16_t HardLinkCount = 1;
    bool Win32ActionsSafe = true;
    // The physical identity of a hard-linked file; both 0 otherwise.
    uint32_t VolumeSerialNumber = 0;
    uint64_t FileReference = 0;
};

struct TAutomaticDuplicateGroup {
    std::string FileName; // as first met
    int64_t FileSize = 0; // the common logical size
    int32_t FileCount = 0;
    int64_t LogicalTotalSize = 0;
    int64_t PhysicalAllocatedSize = 0;
    int64_t PotentialReclaimableSize = 0;
    std::vector<TAutomaticDuplicateFileData> Files{}; // in scan order
};

struct TAutomaticDuplicateResult {
    std::vector<TAutomaticDuplicateGroup> Groups; // best first
    int64_t ScannedFileCount = 0;
    int64_t EligibleFileCount = 0;
    int32_t CandidateGroupCount = 0;
    uint32_t Elapsed = 0; // ms
    bool Cancelled = false;
};

} // namespace bh
