/*
 * Finds groups of large files that share a name and size, and ranks them by the space that
 * deleting all but one copy would free. CalculateAutomaticDuplicateCandidates wraps a walk of the
 * scan tree in an enumerator, and BuildCandidatesFromEnumerator runs that enumerator twice: first
 * to sum up each group, then to collect file records for the groups within the limit. Both passes
 * apply the same size test, group key and hard link filter, so the records match the groups they
 * were ranked by. DropGoneDuplicateFiles corrects a finished result afterwards, rebuilding the
 * touched groups through the same aggregate class.
 */
#include "apps/duplicate_candidates.h"

#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_trash_folders.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

// Has to use the same comparison as TKeyEqual: keys that compare equal must hash alike, or the
// unordered containers would miss them.
struct TKeyHash {
    size_t operator()(const std::string& key) const {
        return static_cast<size_t>(HashName(key, TNameComparison::CaseInsensitive));
    }
};

struct TKeyEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        return SameNames(a, b, TNameComparison::CaseInsensitive);
    }
};

template <typename TValue> using TKeyMap = std::unordered_map<std::string, TValue, TKeyHash, TKeyEqual>;
using TKeySet = std::unordered_set<std::string, TKeyHash, TKeyEqual>;

bool Cancelled(const TAutomaticDuplicateCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

// False when the file is another link of a physical file counted already.
bool TakePhysicalFile(const TAutomaticDuplicateFileData& file, TKeySet& physicalFiles) {
    std::string key = PhysicalFileKey(file);
    // A file without an identity has an empty key and is always taken. Otherwise insert reports
    // false for a key already in the set, so of several links only the first one met counts.
    return key.empty() || physicalFiles.insert(std::move(key)).second;
}

} // namespace

std::string DuplicateGroupKey(const TAutomaticDuplicateFileData& file) {
    std::string key = UpperCaseAscii(file.FileName);
    // File names hold no NUL, so name and size cannot run together: without it "a1" with size 23
    // and "a" with size 123 would share a key.
    key.push_back('\0');
    key += std::to_string(file.Size);
    return key;
}

std::string PhysicalFileKey(const TAutomaticDuplicateFileData& file) {
    // Zero means no known identity; the empty key keeps such files from passing for links of one
    // another.
    if (file.FileReference == 0)
        return {};
    // Eight digits, the colon, sixteen digits and the closing NUL take 26 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%08" PRIX32 ":%016" PRIX64, file.VolumeSerialNumber,
                  file.FileReference);
    return text;
}

// The minimum starts at the largest value so that the first Add replaces it whatever the file's
// size is.
TDuplicateAggregate::TDuplicateAggregate(std::string key, std::string fileName, int64_t fileSize)
    : Key(std::move(key)), FileName(std::move(fileName)), FileSize(fileSize),
      MinimumPotentialReclaimableSize(std::numeric_limits<int64_t>::max()) {}

void TDuplicateAggregate::Add(const TAutomaticDuplicateFileData& file, bool includeSnapshot) {
    ++FileCount;
    LogicalTotalSize += file.Size;
    PhysicalAllocatedSize += file.AllocatedSize;
    PotentialReclaimableTotal += file.PotentialReclaimableSize;
    MinimumPotentialReclaimableSize =
        std::min(MinimumPotentialReclaimableSize, file.PotentialReclaimableSize);
    // The first pass needs the sums alone and passes false; DropGoneDuplicateFiles passes true
    // because it builds the final list here.
    if (includeSnapshot)
        Files.push_back(file);
}

int64_t TDuplicateAggregate::PotentialReclaimableSize() const {
    if (FileCount <= 1 || MinimumPotentialReclaimableSize == std::numeric_limits<int64_t>::max())
        return 0;
    // Copies that would free 30, 30 and 10 MiB give 70 - 10 = 60 MiB: the copy that frees least is
    // the one assumed to stay.
    return std::max<int64_t>(0, PotentialReclaimableTotal - MinimumPotentialReclaimableSize);
}

int32_t TDuplicateAggregate::CompareTo(const TDuplicateAggregate& other) const {
    // The larger value yields -1, so an ascending sort puts it first; a 0 is false in the
    // conditions below and passes on to the next criterion.
    auto larger = [](int64_t a, int64_t b) { return a > b ? -1 : (a < b ? 1 : 0); };
    if (int32_t c = larger(PotentialReclaimableSize(), other.PotentialReclaimableSize()))
        return c;
    if (int32_t c = larger(PhysicalAllocatedSize, other.PhysicalAllocatedSize))
        return c;
    if (int32_t c = larger(FileCount, other.FileCount))
        return c;
    if (int32_t c = CompareTextAscii(FileName, other.FileName))
        return c;
    if (int32_t c = CompareStr(FileName, other.FileName))
        return c;
    // Name and size make up the group key, so two groups of one search with the same name differ
    // in size. No tie is left, and the order does not depend on that of the hash map.
    return larger(FileSize, other.FileSize);
}

std::vector<TAutomaticDuplicateGroup>
BuildCandidatesFromEnumerator(const TDuplicateFileEnumerator& enumerate, int32_t maxGroups,
                              const TAutomaticDuplicateCancellationCheck& isCancelled, int64_t& scannedCount,
                              int64_t& eligibleCount, int32_t& candidateGroupCount) {
    // The counters are cleared before any early return, so the caller never sees stale values.
    scannedCount = 0;
    eligibleCount = 0;
    candidateGroupCount = 0;
    if (maxGroups < 1)
        return {};
    TKeyMap<std::unique_ptr<TDuplicateAggregate>> aggregates;
    TKeySet physicalFiles;

    enumerate([&](const TAutomaticDuplicateFileData& file) {
        // Returning skips this one file only; the enumerator itself has to stop the walk.
        if (Cancelled(isCancelled))
            return;
        ++scannedCount;
        // Small files and further links have been counted as scanned by now, but not as eligible.
        // The size test comes first, so small files never enter the identity set.
        if (file.Size < kDuplicateCandidateMinimumBytes || !TakePhysicalFile(file, physicalFiles))
            return;
        ++eligibleCount;
        std::string key = DuplicateGroupKey(file);
        auto found = aggregates.find(key);
        // The first file met gives the group its displayed spelling; later ones may differ in
        // case.
        if (found == aggregates.end())
            found =
                aggregates.emplace(key, std::make_unique<TDuplicateAggregate>(key, file.FileName, file.Size))
                    .first;
        found->second->Add(file, false);
    });
    if (Cancelled(isCancelled))
        return {};

    std::vector<TDuplicateAggregate*> ranked;
    for (const auto& [key, aggregate] : aggregates) {
        if (Cancelled(isCancelled))
            return {};
        // Two copies that free 12 MiB each pass with 24 - 12 = 12 MiB. Two that free 8 MiB each
        // stay out, even when their logical size reaches the threshold.
        if (aggregate->FileCount >= 2 &&
            aggregate->PotentialReclaimableSize() >= kDuplicateCandidateMinimumBytes) {
            // Counted before the limit cuts the list, so this can exceed the number of groups
            // returned.
            ++candidateGroupCount;
            ranked.push_back(aggregate.get());
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const TDuplicateAggregate* a, const TDuplicateAggregate* b) {
        return a->CompareTo(*b) < 0;
    });
    if (ranked.size() > static_cast<size_t>(maxGroups))
        ranked.resize(static_cast<size_t>(maxGroups));
    // These pointers lead into the aggregates map, which owns the objects and has to outlive both
    // lists.
    TKeyMap<TDuplicateAggregate*> selected;
    for (TDuplicateAggregate* aggregate : ranked) {
        aggregate->Files.clear();
        selected.emplace(aggregate->Key, aggregate);
    }

    // Only the kept groups pay for file records; their counts and sums are those of the first pass.
    physicalFiles.clear();
    // The identity set had to be emptied first: with the keys of the first pass still in it, each
    // file with an identity would be refused.
    enumerate([&](const TAutomaticDuplicateFileData& file) {
        if (Cancelled(isCancelled) || file.Size < kDuplicateCandidateMinimumBytes ||
            !TakePhysicalFile(file, physicalFiles))
            return;
        const auto found = selected.find(DuplicateGroupKey(file));
        if (found != selected.end())
            found->second->Files.push_back(file);
    });
    if (Cancelled(isCancelled))
        return {};

    std::vector<TAutomaticDuplicateGroup> groups;
    groups.reserve(ranked.size());
    for (TDuplicateAggregate* aggregate : ranked)
        groups.push_back({aggregate->FileName, aggregate->FileSize, aggregate->FileCount,
                          aggregate->LogicalTotalSize, aggregate->PhysicalAllocatedSize,
                          aggregate->PotentialReclaimableSize(), std::move(aggregate->Files)});
    return groups;
}

bool DropGoneDuplicateFiles(TAutomaticDuplicateResult& result,
                            const std::function<bool(const TAutomaticDuplicateFileData& file)>& isGone) {
    bool dropped = false;
    std::vector<TAutomaticDuplicateGroup> kept;
    kept.reserve(result.Groups.size());
    for (TAutomaticDuplicateGroup& group : result.Groups) {
        // An untouched group moves on with the sums it had; only a group that lost a file is added
        // up again.
        if (std::none_of(group.Files.begin(), group.Files.end(), isGone)) {
            kept.push_back(std::move(group));
            continue;
        }
        dropped = true;
        TDuplicateAggregate remaining({}, group.FileName, group.FileSize);
        for (const TAutomaticDuplicateFileData& file : group.Files)
            if (!isGone(file))
                remaining.Add(file, true);
        // Only the number of files is tested here, so a shrunken group stays even when its
        // reclaimable space falls below the search threshold.
        if (remaining.FileCount < 2)
            continue;
        kept.push_back({group.FileName, group.FileSize, remaining.FileCount, remaining.LogicalTotalSize,
                        remaining.PhysicalAllocatedSize, remaining.PotentialReclaimableSize(),
                        std::move(remaining.Files)});
    }
    // Only the groups are replaced; the counters of scanned and eligible files and of candidate
    // groups still describe the original search.
    result.Groups = std::move(kept);
    return dropped;
}

TAutomaticDuplicateResult
CalculateAutomaticDuplicateCandidates(TIndexedRootFolder* scan, int32_t maxGroups,
                                      const TAutomaticDuplicateCancellationCheck& isCancelled) {
    TAutomaticDuplicateResult result;
    if (!scan)
        return result;
    const auto start = std::chrono::steady_clock::now();
    // What the Trash holds is no copy to review: it is counted in the Trash's row alone.
    const TScanTrashFolders trash(scan);
    TEnterFolderFunc enterFolder;
    // Without trash folders the callback stays empty. Otherwise a trash folder is left out with
    // its whole subtree.
    if (!trash.IsEmpty())
        enterFolder = [&trash](TIndexedFolder* folder, int32_t) {
            return trash.IsTrashFolder(folder) ? itwaSkipChildren : itwaContinue;
        };
    const TDuplicateFileEnumerator enumerate = [&](const TDuplicateFileConsumer& consume) {
        // Files below the threshold are handed on with their size alone: nothing else of them is read.
        TAutomaticDuplicateFileData small;
        WalkIndexedTree(
            scan, enterFolder,
            [&](TIndexedFile* entry, int32_t) {
                const int64_t size = entry->GetSize();
                // Small files are still handed on because the consumer counts them as scanned; it
                // drops them by size before it looks at another field.
                if (size < kDuplicateCandidateMinimumBytes) {
                    small.Size = size;
                    consume(small);
                    return itwaContinue;
                }
                const TPhysicalFileIdentity identity = entry->GetPhysicalIdentity();
                TAutomaticDuplicateFileData file;
                file.FileName = std::string(entry->GetName());
                file.ParentFolder = entry->GetParent() ? entry->GetParent()->GetFullPath() : std::string();
                file.Size = size;
                file.AllocatedSize = entry->GetDisplayAllocatedSize();
                file.PotentialReclaimableSize = entry->GetPotentialReclaimableSize();
                file.HardLinkCount = entry->GetHardLinkCount();
                file.Win32ActionsSafe = entry->GetWin32ActionsSafe();
                file.VolumeSerialNumber = identity.VolumeSerialNumber;
                file.FileReference = identity.FileReference;
                consume(file);
                return itwaContinue;
            },
            nullptr, isCancelled, itcaSnapshot);
    };
    result.Groups = BuildCandidatesFromEnumerator(enumerate, maxGroups, isCancelled, result.ScannedFileCount,
                                                  result.EligibleFileCount, result.CandidateGroupCount);
    result.Elapsed = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    // Tells a cancelled search, which has no groups, from a finished one that found none.
    result.Cancelled = Cancelled(isCancelled);
    return result;
}

} // namespace bh
