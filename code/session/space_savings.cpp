/*
 * Works out how many bytes a change gave back. Free space is read per volume before and after, and
 * each volume is credited with the smaller of what its candidates occupied and what its free space
 * grew by. Candidates are collapsed first, so a file inside a listed folder is not counted twice.
 * A deletion runs through BeginDeletionTally: Capture fills a shared vector, then Record narrows
 * the candidates to the deleted paths and starts the second reading, whose result goes to the
 * credit callback.
 */
#include "session/space_savings.h"

#include "platform/disk_space.h"
#include "session/top_level_paths.h"

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

namespace bh {

std::optional<int64_t> ReadVolumeFreeSpace(const std::string& path) {
    TDiskFreeSpace space;
    if (!GetDiskFreeSpace(path, space))
        return std::nullopt;
    const uint64_t cluster = uint64_t{space.SectorsPerCluster} * space.BytesPerSector;
    // Dividing the limit by the cluster size tests for overflow before the multiplication. A
    // cluster size of 0 skips the division and yields 0 bytes.
    if (cluster != 0 && space.NumberOfFreeClusters > uint64_t(std::numeric_limits<int64_t>::max()) / cluster)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(space.NumberOfFreeClusters * cluster);
}

std::vector<TSpaceSavingsVolumeState> CaptureVolumeFreeSpace(const std::vector<std::string>& paths,
                                                             const TFreeSpaceFunc& readFreeSpace) {
    std::vector<TSpaceSavingsVolumeState> states;
    for (const std::string& path : paths) {
        const std::string root = GetVolumePathName(path);
        if (root.empty())
            continue;
        // One state per root matters beyond saving a reading: ComputeSpaceSavings goes through the
        // states one by one, so a root listed twice would have its increase credited twice.
        bool known = false;
        for (const TSpaceSavingsVolumeState& state : states)
            known = known || state.VolumePath == root;
        if (known)
            continue;
        if (std::optional<int64_t> free = readFreeSpace(root))
            states.push_back({root, *free});
    }
    return states;
}

int64_t ComputeSpaceSavings(const std::vector<TSpaceSavingsCandidate>& candidates,
                            const std::vector<TSpaceSavingsVolumeState>& before,
                            const TFreeSpaceFunc& readFreeSpace) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t credited = 0;
    for (const TSpaceSavingsVolumeState& state : before) {
        int64_t sum = 0;
        for (const TSpaceSavingsCandidate& candidate : candidates) {
            // A candidate counts for the innermost volume root that holds it.
            if (!IsSameOrInsidePath(candidate.Path, state.VolumePath, TNameComparison::Exact))
                continue;
            // With "/" and "/home" both captured, "/home/a" lies inside both but counts only for
            // "/home", the longer root.
            bool inner = false;
            for (const TSpaceSavingsVolumeState& other : before)
                inner =
                    inner || (other.VolumePath.size() > state.VolumePath.size() &&
                              IsSameOrInsidePath(candidate.Path, other.VolumePath, TNameComparison::Exact));
            if (inner)
                continue;
            const int64_t size = std::max<int64_t>(candidate.AllocatedSize, 0);
            // Compared before adding, because signed overflow is undefined. The size is at least 0
            // here, so kMax - size cannot overflow either.
            sum = sum > kMax - size ? kMax : sum + size;
        }
        // A volume without candidates is not read again, which spares a wait on its mount.
        if (sum == 0)
            continue;
        const std::optional<int64_t> now = readFreeSpace(state.VolumePath);
        if (!now || *now <= state.FreeSpace)
            continue;
        const int64_t increase = *now - state.FreeSpace;
        // Candidates of 500 bytes and an increase of 300 credit 300; with an increase of 900 they
        // credit 500, as the rest came from elsewhere.
        const int64_t credit = std::min(sum, increase);
        credited = credited > kMax - credit ? kMax : credited + credit;
    }
    return credited;
}

namespace {

std::string WithoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The key a path is compared by under the rule.
std::string PathKey(const std::string& path, TNameComparison comparison) {
    return comparison == TNameComparison::Exact ? path : UpperCase(path);
}

} // namespace

std::vector<TSpaceSavingsCandidate>
CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                               TNameComparison comparison) {
    // key -> (path as given last, size given last)
    std::map<std::string, TSpaceSavingsCandidate> byKey;
    for (const TSpaceSavingsCandidate& candidate : candidates) {
        std::string path = WithoutTrailingSlash(candidate.Path);
        if (path.empty())
            continue;
        std::string key = PathKey(path, comparison);
        // A later candidate with the same key overwrites path and size, so sizes of duplicates are
        // never added up.
        byKey[std::move(key)] = {std::move(path), std::max<int64_t>(candidate.AllocatedSize, 0)};
    }
    // Views into the map's keys: the ancestor walk allocates nothing.
    std::unordered_set<std::string_view> keys;
    // The views stay valid because the map is not changed after this point.
    keys.reserve(byKey.size());
    for (const auto& entry : byKey)
        keys.insert(entry.first);
    std::vector<TSpaceSavingsCandidate> collapsed;
    collapsed.reserve(byKey.size());
    for (const auto& [key, candidate] : byKey) {
        // Walk the ancestors: one that is a candidate holds this one.
        bool nested = false;
        std::string_view ancestor = key;
        for (;;) {
            const size_t slash = ancestor.find_last_of('/');
            if (slash == std::string_view::npos)
                break;
            // Keeps the "/" itself when the slash is the first character. "/a/b" gives "/a", then
            // "/"; the parent of "/" is "/" again, which ends the walk. Whole components are
            // compared, so "/ab" is not taken to lie inside "/a".
            const std::string_view parent = ancestor.substr(0, slash == 0 ? 1 : slash);
            if (parent == ancestor)
                break;
            if (keys.count(parent)) {
                nested = true;
                break;
            }
            ancestor = parent;
        }
        if (!nested)
            collapsed.push_back(candidate);
    }
    return collapsed;
}

// Collapsing comes before selecting. With "/a" and "/a/b" as candidates and only "/a/b" completed,
// nothing is selected, since "/a/b" was already folded into "/a".
std::vector<TSpaceSavingsCandidate>
SelectCompletedCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                          const std::vector<std::string>& completedPaths, TNameComparison comparison) {
    std::set<std::string> completed;
    for (const std::string& path : completedPaths)
        completed.insert(PathKey(WithoutTrailingSlash(path), comparison));
    std::vector<TSpaceSavingsCandidate> selected;
    for (TSpaceSavingsCandidate& candidate : CollapseSpaceSavingsCandidates(candidates, comparison))
        if (completed.count(PathKey(candidate.Path, comparison)))
            selected.push_back(std::move(candidate));
    return selected;
}

std::vector<TSpaceSavingsVolumeState>
TSpaceSavingsTally::CaptureVolumes(const std::vector<std::string>& paths) const {
    return CaptureVolumeFreeSpace(paths, fReadFreeSpace);
}

std::vector<TSpaceSavingsVolumeState>
TSpaceSavingsTally::CaptureVolumes(const std::vector<TSpaceSavingsCandidate>& candidates) const {
    std::vector<std::string> paths;
    paths.reserve(candidates.size());
    for (const TSpaceSavingsCandidate& candidate : candidates)
        paths.push_back(candidate.Path);
    return CaptureVolumes(paths);
}

TVolumeCaptureFunc TSpaceSavingsTally::GetCapture() const {
    // Copies the reader rather than capturing this, so the function stays usable after the tally
    // is gone.
    return [read = fReadFreeSpace](const std::vector<std::string>& paths) {
        return CaptureVolumeFreeSpace(paths, read);
    };
}

TDeletionTally TSpaceSavingsTally::BeginDeletionTally(std::vector<TSpaceSavingsCandidate> candidates) const {
    std::vector<std::string> paths;
    paths.reserve(candidates.size());
    for (const TSpaceSavingsCandidate& candidate : candidates)
        paths.push_back(candidate.Path);
    // Shared by both functions, as they run on different threads at different times. No lock
    // guards it, so Capture must have finished before Record is called. If Capture never ran, the
    // vector is empty and nothing is credited.
    auto before = std::make_shared<std::vector<TSpaceSavingsVolumeState>>();
    return {
        .Capture = [before, paths = std::move(paths), capture = GetCapture()] { *before = capture(paths); },
        .Record =
            [this, before, candidates = std::move(candidates)](const std::vector<std::string>& deleted) {
                // Goes through this, so unlike Capture it must not be called once the tally is
                // destroyed.
                RecordForPaths(candidates, deleted, *before);
            }};
}

void TSpaceSavingsTally::Record(const std::vector<TSpaceSavingsCandidate>& candidates,
                                const std::vector<TSpaceSavingsVolumeState>& before, int64_t atMost) const {
    if (candidates.empty() || before.empty())
        return;
    // The work owns copies of all it needs, because it runs on its own thread after this call has
    // returned. The cap applies to the total over all volumes, not to each one.
    fReadings.Start([collapsed = Collapse(candidates), before, read = fReadFreeSpace,
                     atMost] { return std::min(ComputeSpaceSavings(collapsed, before, read), atMost); },
                    [credit = fCredit](const int64_t& credited) {
                        // Zero credits are dropped, and a tally built without a callback does the
                        // reading but reports nothing.
                        if (credited > 0 && credit)
                            credit(credited);
                    });
}

std::vector<TSpaceSavingsCandidate>
TSpaceSavingsTally::Collapse(const std::vector<TSpaceSavingsCandidate>& candidates) const {
    return CollapseSpaceSavingsCandidates(candidates, TNameComparison::Exact);
}

void TSpaceSavingsTally::RecordForPaths(const std::vector<TSpaceSavingsCandidate>& candidates,
                                        const std::vector<std::string>& completedPaths,
                                        const std::vector<TSpaceSavingsVolumeState>& before) const {
    if (candidates.empty() || completedPaths.empty())
        return;
    // Record collapses the selection again, which changes nothing, as it holds no duplicates or
    // nested paths by then.
    Record(SelectCompletedCandidates(candidates, completedPaths, TNameComparison::Exact), before);
}

} // namespace bh
