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
inline TSpaceSavingsCandidate CreateSpaceSavingsCandidate(std::string path, int64_t allocatedSize) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return {std::move(path), std::max<int64_t>(allocatedSize, 0)};
}

// The bytes free to the caller on the volume of a path; nothing when unknown.
using TFreeSpaceFunc = std::function<std::optional<int64_t>(const std::string& path)>;
std::optional<int64_t> ReadVolumeFreeSpace(const std::string& path);

// One state per distinct volume root of the paths; a path whose volume or
// free space cannot be read adds none.
std::vector<TSpaceSavingsVolumeState> CaptureVolumeFreeSpace(const std::vector<std::string>& paths,
                                                             const TFreeSpaceFunc& readFreeSpace);

// Per volume of Before: the candidates inside its root summed (saturating),
// and min(sum, increase of free space since Before) credited when the
// increase is at least 1 byte. Returns the bytes credited in all.
int64_t ComputeSpaceSavings(const std::vector<TSpaceSavingsCandidate>& candidates,
                            const std::vector<TSpaceSavingsVolumeState>& before,
                            const TFreeSpaceFunc& readFreeSpace);

// The candidates without duplicates and without any that lies inside
// another, under the tree's name rule: of one path the size given last
// counts, empty paths are dropped. Order not significant.
std::vector<TSpaceSavingsCandidate>
CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                               TNameComparison comparison = TNameComparison::Exact);

// The collapsed candidates whose path is one of the completed paths (one
// trailing "/" ignored). A completed path inside a candidate folder does not
// select that folder: only what was removed whole counts.
std::vector<TSpaceSavingsCandidate>
SelectCompletedCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                          const std::vector<std::string>& completedPaths,
                          TNameComparison comparison = TNameComparison::Exact);

using TCreditSavingsProc = std::function<void(int64_t bytes)>;

// The session's tally: the volumes' free space before a change, and the
// credit of what the change gave back.
class TSpaceSavingsTally {
public:
    TSpaceSavingsTally(TFreeSpaceFunc readFreeSpace, TCreditSavingsProc credit)
        : fReadFreeSpace(std::move(readFreeSpace)), fCredit(std::move(credit)) {}

    std::vector<TSpaceSavingsVolumeState> CaptureVolumes(const std::vector<std::string>& paths) const;
    std::vector<TSpaceSavingsVolumeState>
    CaptureVolumes(const std::vector<TSpaceSavingsCandidate>& candidates) const;
    // Credits what the collapsed candidates gave back (ComputeSpaceSavings), when anything.
    void Record(const std::vector<TSpaceSavingsCandidate>& candidates,
                const std::vector<TSpaceSavingsVolumeState>& before) const;

    // Nested candidates folded into their outermost one; the credit of only
    // the candidates a deletion reports as completed. Paths are exact: the
    // trees of Linux file systems tell names apart by case.
    std::vector<TSpaceSavingsCandidate> Collapse(const std::vector<TSpaceSavingsCandidate>& candidates) const;
    void RecordForPaths(const std::vector<TSpaceSavingsCandidate>& candidates,
                        const std::vector<std::string>& completedPaths,
                        const std::vector<TSpaceSavingsVolumeState>& before) const;

private:
    TFreeSpaceFunc fReadFreeSpace;
    TCreditSavingsProc fCredit;
};

} // namespace bh
