#pragma once
// What a deletion, compression or refresh hands to the lifetime space-savings
// counter of the clean-up actions: the candidates with their sizes, and the
// free space of their volumes taken before.

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh {

struct TSpaceSavingsCandidate {
    std::string Path;
    int64_t AllocatedSize = 0;
};

struct TSpaceSavingsVolumeState {
    std::string VolumePath; // the volume's root
    int64_t FreeSpace = 0;  // bytes free to the caller
};

// The path without a trailing "/" ("/" stays), the size at least 0.
inline TSpaceSavingsCandidate CreateSpaceSavingsCandidate(std::string Path, int64_t AllocatedSize) {
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return {std::move(Path), std::max<int64_t>(AllocatedSize, 0)};
}

// The bytes free to the caller on the volume of a path; nothing when unknown.
using TFreeSpaceFunc = std::function<std::optional<int64_t>(const std::string& Path)>;
std::optional<int64_t> ReadVolumeFreeSpace(const std::string& Path);

// One state per distinct volume root of the paths; a path whose volume or
// free space cannot be read adds none.
std::vector<TSpaceSavingsVolumeState> CaptureVolumeFreeSpace(const std::vector<std::string>& Paths,
                                                             const TFreeSpaceFunc& ReadFreeSpace);

// Per volume of Before: the candidates inside its root summed (saturating),
// and min(sum, increase of free space since Before) credited when the
// increase is at least 1 byte. Returns the bytes credited in all.
int64_t ComputeSpaceSavings(const std::vector<TSpaceSavingsCandidate>& Candidates,
                            const std::vector<TSpaceSavingsVolumeState>& Before,
                            const TFreeSpaceFunc& ReadFreeSpace);

// The candidates without duplicates and without any that lies inside
// another, under the tree's name rule: of one path the size given last
// counts, empty paths are dropped. Order not significant.
std::vector<TSpaceSavingsCandidate>
CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& Candidates,
                               TNameComparison Comparison = TNameComparison::Exact);

// The collapsed candidates whose path is one of the completed paths (one
// trailing "/" ignored). A completed path inside a candidate folder does not
// select that folder: only what was removed whole counts.
std::vector<TSpaceSavingsCandidate>
SelectCompletedCandidates(const std::vector<TSpaceSavingsCandidate>& Candidates,
                          const std::vector<std::string>& CompletedPaths,
                          TNameComparison Comparison = TNameComparison::Exact);

using TCreditSavingsProc = std::function<void(int64_t Bytes)>;

// The session's tally: the volumes' free space before a change, and the
// credit of what the change gave back.
class TSpaceSavingsTally {
public:
    TSpaceSavingsTally(TFreeSpaceFunc ReadFreeSpace, TCreditSavingsProc Credit)
        : fReadFreeSpace(std::move(ReadFreeSpace)), fCredit(std::move(Credit)) {}

    std::vector<TSpaceSavingsVolumeState> CaptureVolumes(const std::vector<std::string>& Paths) const;
    std::vector<TSpaceSavingsVolumeState>
    CaptureVolumes(const std::vector<TSpaceSavingsCandidate>& Candidates) const;
    // Credits what the collapsed candidates gave back (ComputeSpaceSavings), when anything.
    void Record(const std::vector<TSpaceSavingsCandidate>& Candidates,
                const std::vector<TSpaceSavingsVolumeState>& Before) const;

    // Nested candidates folded into their outermost one; the credit of only
    // the candidates a deletion reports as completed. Paths are exact: the
    // trees of Linux file systems tell names apart by case.
    std::vector<TSpaceSavingsCandidate> Collapse(const std::vector<TSpaceSavingsCandidate>& Candidates) const;
    void RecordForPaths(const std::vector<TSpaceSavingsCandidate>& Candidates,
                        const std::vector<std::string>& CompletedPaths,
                        const std::vector<TSpaceSavingsVolumeState>& Before) const;

private:
    TFreeSpaceFunc fReadFreeSpace;
    TCreditSavingsProc fCredit;
};

} // namespace bh
