#pragma once
// Likely duplicates found from the scan tree alone, without reading any
// file: groups of large files (at least 10 MiB) with the same name (ASCII
// case ignored) and the same size in different places, ranked by the space
// that keeping one copy and deleting the others would give back. The exact
// content comparison stays with the scan model's duplicate search.
//
// The tree is walked twice through snapshots of each folder's child lists
// (folders may change meanwhile without tearing a list); file records are
// kept only for the groups that survive the limit.

#include "apps/automatic_duplicate_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// A file takes part from this logical size, and a group needs at least
// this much potential reclaimable space.
constexpr int64_t kDuplicateCandidateMinimumBytes = 10485760;

// True means stop; an empty check never cancels.
using TAutomaticDuplicateCancellationCheck = std::function<bool()>;

// The name with a-z upper-cased, a NUL character and the size in decimal.
std::string DuplicateGroupKey(const TAutomaticDuplicateFileData& file);
// "" for a file without a physical identity; else the volume serial number
// in 8 and the file reference in 16 upper-case hexadecimal digits with ":"
// between.
std::string PhysicalFileKey(const TAutomaticDuplicateFileData& file);

// One group while it is built.
class TDuplicateAggregate {
public:
    TDuplicateAggregate(std::string key, std::string fileName, int64_t fileSize);

    void Add(const TAutomaticDuplicateFileData& file, bool includeSnapshot);
    // Every copy but the one whose deletion would free least; 0 for fewer than two files.
    int64_t PotentialReclaimableSize() const;
    // Negative when this group ranks first: more reclaimable space, then
    // more allocated space, more files, the name (ASCII case ignored, then
    // byte by byte), the larger size.
    int32_t CompareTo(const TDuplicateAggregate& other) const;

    std::string Key;
    std::string FileName;
    int64_t FileSize = 0;
    int32_t FileCount = 0;
    int64_t LogicalTotalSize = 0;
    int64_t PhysicalAllocatedSize = 0;
    int64_t PotentialReclaimableTotal = 0;
    int64_t MinimumPotentialReclaimableSize;
    std::vector<TAutomaticDuplicateFileData> Files;
};

// Hands every file of a source to the consumer, once per call.
using TDuplicateFileConsumer = std::function<void(const TAutomaticDuplicateFileData& file)>;
using TDuplicateFileEnumerator = std::function<void(const TDuplicateFileConsumer& consume)>;

// The candidate groups of the files `enumerate` gives (it is called twice),
// at most `maxGroups` of them, best first; none when cancelled.
std::vector<TAutomaticDuplicateGroup>
BuildCandidatesFromEnumerator(const TDuplicateFileEnumerator& enumerate, int32_t maxGroups,
                              const TAutomaticDuplicateCancellationCheck& isCancelled, int64_t& scannedCount,
                              int64_t& eligibleCount, int32_t& candidateGroupCount);

// Takes the files `isGone` names out of their groups, whose counts and sums
// follow; a group left with fewer than two files is no candidate and goes.
// The groups keep their order. True when anything went.
bool DropGoneDuplicateFiles(TAutomaticDuplicateResult& result,
                            const std::function<bool(const TAutomaticDuplicateFileData& file)>& isGone);

// The groups of the scan tree. A null scan gives the empty result.
TAutomaticDuplicateResult
CalculateAutomaticDuplicateCandidates(TIndexedRootFolder* scan, int32_t maxGroups,
                                      const TAutomaticDuplicateCancellationCheck& isCancelled);

} // namespace bh
