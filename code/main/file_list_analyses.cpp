/*
 * Collects the files below a folder and orders them by size, by time or by type. FileTypeGroupRows
 * runs the whole chain: CollectFolderFiles gathers the entries, GroupFilesByType splits and sorts
 * them, and the groups become rows. Only pointers move through these steps; the entries stay where
 * they are in the tree. Cancelling is polled, and since a cancelled walk still returns a partial
 * list, the caller has to ask the test again before using it.
 */
#include "main/file_list_analyses.h"

#include "foundation/parallel_sort.h"
#include "platform/file_system.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "ui/file_list_rows.h"

#include <algorithm>
#include <unordered_map>

namespace bh {

namespace {

// Sorts by a key worked out once per file, the largest key first.
template <typename Key> void SortByKeyDescending(std::vector<TIndexedFile*>& files, const Key& key) {
    using TKey = decltype(key(files.front()));
    // The files.front() above stands inside decltype and is never evaluated, so an empty list does
    // no harm before this return.
    if (files.empty())
        return;
    // The keys are stored beside the pointers, so the comparisons read plain values and do not
    // work out a file's key again each time.
    std::vector<std::pair<TKey, TIndexedFile*>> keyed(files.size());
    std::transform(files.begin(), files.end(), keyed.begin(),
                   [&](TIndexedFile* file) { return std::make_pair(key(file), file); });
    ParallelSort(keyed, [](const auto& a, const auto& b) { return b.first < a.first; });
    std::transform(keyed.begin(), keyed.end(), files.begin(), [](const auto& k) { return k.second; });
}

} // namespace

std::vector<TIndexedFile*> CollectFolderFiles(TIndexedFolder* folder, const TCancelTestFunc& isCancelled) {
    std::vector<TIndexedFile*> files;
    if (!folder)
        return files;
    // The count is only a hint for the allocation. A negative one is raised to 0, since cast to
    // size_t it would ask for an enormous block.
    files.reserve(static_cast<size_t>(std::max<int64_t>(folder->GetTotalFileNumber(), 0)));
    TIndexedTreeTraversal walk(folder, {itekFile}, itcaSnapshot);
    TIndexedTreeEvent event;
    while (walk.MoveNext(event)) {
        if (isCancelled && isCancelled())
            break;
        files.push_back(event.Entry);
    }
    return files;
}

void SortLargestFirst(std::vector<TIndexedFile*>& files) {
    SortByKeyDescending(files, [](const TIndexedFile* file) { return file->GetAllocatedSize(); });
}

void SortMostRecentFirst(std::vector<TIndexedFile*>& files) {
    // Read once, so that every file's times are converted with the same offset and the keys stay
    // comparable.
    const int64_t offset = CurrentUtcOffsetSeconds();
    SortByKeyDescending(files, [offset](const TIndexedFile* file) {
        return std::max(ShownFileTimeTicks(file->GetCreationTime(), offset),
                        ShownFileTimeTicks(file->GetLastWriteTime(), offset));
    });
}

std::string FileTypeOf(std::string_view fileName) {
    std::string extension = ExtractFileExt(fileName);
    if (!extension.empty())
        extension.erase(0, 1);
    return extension;
}

std::vector<std::vector<TIndexedFile*>> GroupFilesByType(const std::vector<TIndexedFile*>& files,
                                                         const TFileTypeGrouping& grouping) {
    auto cancelled = [&] { return grouping.IsCancelled && grouping.IsCancelled(); };
    struct TFileGroupByExtension {
        std::vector<TIndexedFile*> Files;
        int64_t TotalSize = 0;
    };
    // Keys compare byte for byte: JPG and jpg are two types.
    std::unordered_map<std::string, size_t> byExtension;
    std::vector<TFileGroupByExtension> groups;
    for (TIndexedFile* file : files) {
        if (cancelled())
            return {};
        // The map holds indexes into `groups`. emplace offers the next free index and keeps the
        // old one when the type is known: a.txt gets 0, b.jpg gets 1, and c.txt finds 0 again. A
        // new group must be appended at once, or the index would point past the end.
        auto [found, added] = byExtension.emplace(FileTypeOf(file->GetName()), groups.size());
        if (added)
            groups.emplace_back();
        groups[found->second].Files.push_back(file);
    }
    if (grouping.OnStep)
        grouping.OnStep("Calculating file type sizes");
    for (TFileGroupByExtension& group : groups) {
        if (cancelled())
            return {};
        SortLargestFirst(group.Files);
        for (const TIndexedFile* file : group.Files)
            group.TotalSize += file->GetAllocatedSize();
    }
    if (grouping.OnStep)
        grouping.OnStep("Sorting file types by size");
    // Indexes are sorted instead of the groups themselves: totals of 10, 50 and 30 give the order
    // 1, 2, 0. Groups with equal totals may come out in either order.
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return groups[b].TotalSize < groups[a].TotalSize; });
    std::vector<std::vector<TIndexedFile*>> result;
    result.reserve(groups.size());
    for (size_t index : order) {
        if (cancelled())
            return {};
        // Each index occurs once in `order`, so no list is moved from twice.
        result.push_back(std::move(groups[index].Files));
    }
    return result;
}

TFileGroupsData FileTypeGroupRows(TIndexedFolder* folder, const TFileTypeGrouping& grouping) {
    auto cancelled = [&] { return grouping.IsCancelled && grouping.IsCancelled(); };
    auto step = [&](const std::string& text) {
        if (grouping.OnStep)
            grouping.OnStep(text);
    };
    step("Building list of file types");
    const std::vector<TIndexedFile*> files = CollectFolderFiles(folder, grouping.IsCancelled);
    // Stops a partial list from being grouped as if it were complete.
    if (cancelled())
        return {};
    const std::vector<std::vector<TIndexedFile*>> groups = GroupFilesByType(files, grouping);
    if (cancelled())
        return {};
    step("Displaying results");
    return TFileGroupsData::FromEntries(groups);
}

} // namespace bh
