#include "session/space_savings.h"

#include "platform/disk_space.h"
#include "session/top_level_paths.h"

#include <limits>

namespace bh {

std::optional<int64_t> ReadVolumeFreeSpace(const std::string& Path) {
    TDiskFreeSpace space;
    if (!GetDiskFreeSpace(Path, space))
        return std::nullopt;
    const uint64_t cluster = uint64_t{space.SectorsPerCluster} * space.BytesPerSector;
    if (cluster != 0 && space.NumberOfFreeClusters > uint64_t(std::numeric_limits<int64_t>::max()) / cluster)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(space.NumberOfFreeClusters * cluster);
}

std::vector<TSpaceSavingsVolumeState> CaptureVolumeFreeSpace(const std::vector<std::string>& Paths,
                                                             const TFreeSpaceFunc& ReadFreeSpace) {
    std::vector<TSpaceSavingsVolumeState> states;
    for (const std::string& path : Paths) {
        const std::string root = GetVolumePathName(path);
        if (root.empty())
            continue;
        bool known = false;
        for (const TSpaceSavingsVolumeState& state : states)
            known = known || state.VolumePath == root;
        if (known)
            continue;
        if (std::optional<int64_t> free = ReadFreeSpace(root))
            states.push_back({root, *free});
    }
    return states;
}

int64_t ComputeSpaceSavings(const std::vector<TSpaceSavingsCandidate>& Candidates,
                            const std::vector<TSpaceSavingsVolumeState>& Before,
                            const TFreeSpaceFunc& ReadFreeSpace) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t credited = 0;
    for (const TSpaceSavingsVolumeState& state : Before) {
        int64_t sum = 0;
        for (const TSpaceSavingsCandidate& candidate : Candidates) {
            // A candidate counts for the innermost volume root that holds it.
            if (!IsSameOrInsidePath(candidate.Path, state.VolumePath, TNameComparison::Exact))
                continue;
            bool inner = false;
            for (const TSpaceSavingsVolumeState& other : Before)
                inner =
                    inner || (other.VolumePath.size() > state.VolumePath.size() &&
                              IsSameOrInsidePath(candidate.Path, other.VolumePath, TNameComparison::Exact));
            if (inner)
                continue;
            const int64_t size = std::max<int64_t>(candidate.AllocatedSize, 0);
            sum = sum > kMax - size ? kMax : sum + size;
        }
        if (sum == 0)
            continue;
        const std::optional<int64_t> now = ReadFreeSpace(state.VolumePath);
        if (!now || *now <= state.FreeSpace)
            continue;
        const int64_t increase = *now - state.FreeSpace;
        const int64_t credit = std::min(sum, increase);
        credited = credited > kMax - credit ? kMax : credited + credit;
    }
    return credited;
}

std::vector<TSpaceSavingsVolumeState>
TSpaceSavingsTally::CaptureVolumes(const std::vector<std::string>& Paths) const {
    return CaptureVolumeFreeSpace(Paths, fReadFreeSpace);
}

std::vector<TSpaceSavingsVolumeState>
TSpaceSavingsTally::CaptureVolumes(const std::vector<TSpaceSavingsCandidate>& Candidates) const {
    std::vector<std::string> paths;
    paths.reserve(Candidates.size());
    for (const TSpaceSavingsCandidate& candidate : Candidates)
        paths.push_back(candidate.Path);
    return CaptureVolumes(paths);
}

void TSpaceSavingsTally::Record(const std::vector<TSpaceSavingsCandidate>& Candidates,
                                const std::vector<TSpaceSavingsVolumeState>& Before) const {
    const int64_t credited = ComputeSpaceSavings(Candidates, Before, fReadFreeSpace);
    if (credited > 0 && fCredit)
        fCredit(credited);
}

std::vector<TSpaceSavingsCandidate>
TSpaceSavingsTally::Collapse(const std::vector<TSpaceSavingsCandidate>& Candidates) const {
    return Candidates;
}

void TSpaceSavingsTally::RecordForPaths(const std::vector<TSpaceSavingsCandidate>&,
                                        const std::vector<std::string>&,
                                        const std::vector<TSpaceSavingsVolumeState>&) const {}

} // namespace bh
