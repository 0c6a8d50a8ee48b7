// The NTFS build's folder phase: every folder below the root's own resolved
// through its chain of parent records on the builder thread, then made a
// level at a time on lanes, the subfolders of one folder on one lane in the
// order they were resolved, so that each folder's list comes out as a build
// on one thread makes it.

#include "foundation/parallel.h"
#include "platform/thread_pool.h"
#include "scan/ntfs_tree_build.h"
#include "volume/ntfs_reader.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

namespace {

// Folders ahead whose record is fetched while the folders are resolved: they
// lie a record in sixteen apart, each a miss in the cache unless asked for ahead.
constexpr size_t kFolderRecordPrefetch = 24;
// Folders ahead of a lane whose times and name start, then name text are fetched.
constexpr size_t kFolderDataPrefetch = 12;
constexpr size_t kFolderNamePrefetch = 4;

} // namespace

void TNtfsTreeBuild::AddFolderEntries() {
    Log("Adding folder entries.");
    const size_t count = fFolderSlots.size();
    std::vector<TPlannedFolder> planned;
    planned.reserve(count);
    for (size_t i = 0; i < count && !Cancelled(); ++i) {
        if (i + kFolderRecordPrefetch < count)
            __builtin_prefetch(&fNodes[fFolderSlots[i + kFolderRecordPrefetch]]);
        PlanFolder(fNodes[fFolderSlots[i]], planned);
    }
    if (!Cancelled())
        MakePlannedFolders(planned);
    fFolderSlots = {};
    fChildEntryCounts = {};
    fRoot.SetIsInitialized(true);
    if (TFolderInitializedProc onInitialized = fRoot.GetOnInitialized())
        onInitialized(&fRoot);
}

void TNtfsTreeBuild::MakePlannedFolders(std::vector<TPlannedFolder>& planned) {
    // A folder made before the phase is at level 0, a planned one a level
    // below its parent; a parent's record always comes first.
    std::vector<uint32_t> level(fFolders.size(), 0);
    for (const TPlannedFolder& folder : planned)
        level[folder.Record] = level[fFolders[folder.Record].ParentRecord] + 1;
    // Grouped by level, then by parent, each group in the order planned: a
    // stable counting sort by parent, then one by level.
    auto sortBy = [&](auto key, size_t keys) {
        std::vector<uint32_t> starts(keys + 1, 0);
        for (const TPlannedFolder& folder : planned)
            ++starts[key(folder) + 1];
        for (size_t k = 1; k <= keys; ++k)
            starts[k] += starts[k - 1];
        std::vector<TPlannedFolder> sorted(planned.size());
        for (const TPlannedFolder& folder : planned)
            sorted[starts[key(folder)]++] = folder;
        planned.swap(sorted);
    };
    auto parentOf = [&](const TPlannedFolder& folder) { return fFolders[folder.Record].ParentRecord; };
    auto levelOf = [&](const TPlannedFolder& folder) { return level[folder.Record]; };
    const uint32_t deepest = planned.empty() ? 0 : *std::max_element(level.begin(), level.end());
    sortBy(parentOf, fFolders.size());
    sortBy(levelOf, deepest + 1);
    // Where each group of subfolders of one folder starts, and the end.
    std::vector<size_t> groups;
    for (size_t i = 0; i < planned.size(); ++i)
        if (i == 0 || parentOf(planned[i]) != parentOf(planned[i - 1]))
            groups.push_back(i);
    groups.push_back(planned.size());

    auto makeGroup = [&](size_t first, size_t end) {
        for (size_t i = first; i < end && !Cancelled(); ++i) {
            if (i + kFolderDataPrefetch < end)
                fReader.PrefetchFindData(fNodes[planned[i + kFolderDataPrefetch].Slot]);
            if (i + kFolderNamePrefetch < end)
                fReader.PrefetchNameText(fNodes[planned[i + kFolderNamePrefetch].Slot]);
            TFolderBuild& build = fFolders[planned[i].Record];
            // A parent that was not made takes its subfolders out with it.
            if (fFolders[build.ParentRecord].Folder)
                build.Folder = MakeFolder(planned[i].Slot, build.ParentRecord, -1);
        }
    };
    uint32_t levels = 0;
    for (size_t g = 0; g + 1 < groups.size() && !Cancelled();) {
        const uint32_t current = level[planned[groups[g]].Record];
        size_t levelEnd = g + 1;
        while (levelEnd + 1 < groups.size() && level[planned[groups[levelEnd]].Record] == current)
            ++levelEnd;
        const size_t folders = groups[levelEnd] - groups[g];
        const auto lanes = static_cast<int32_t>(
            std::clamp<size_t>(folders / std::max<size_t>(fOptions.FoldersPerLane, 1), 1,
                               std::min<size_t>(levelEnd - g, GetLogicalProcessorCount())));
        std::atomic<size_t> next{g};
        RunLanes(lanes, [&](int32_t) {
            for (size_t group = next++; group < levelEnd; group = next++)
                makeGroup(groups[group], groups[group + 1]);
        });
        g = levelEnd;
        ++levels;
    }
    Log(fmt::format("Folder entries made. Planned={}; Levels={}", planned.size(), levels));
}

} // namespace bh
