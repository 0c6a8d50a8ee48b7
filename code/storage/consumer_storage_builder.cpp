/*
 * Gathers paths with their amounts into one row and keeps the row's totals in step with them. Each
 * way of adding a path goes through AddPathAmount, which refuses line breaks, trims trailing
 * separators and settles overlaps before the totals change. Exclusions and captions are kept apart
 * under the same name rule, and they may arrive before or after the path they concern. ToInfo
 * joins the three into a finished row with sub-rows, without changing the builder.
 */
#include "storage/consumer_storage_builder.h"

#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"
#include "storage/line_text.h"

namespace bh {

namespace {

// Kinds whose rows show their paths as sub-rows even with one path or none.
bool AlwaysBreaksDown(TConsumerStorageKind kind) {
    return kind == cskOutlookData || kind == cskVMwareMachines || kind == cskPossibleOrphanedVMwareDisks ||
           kind == cskWslDistributions;
}

} // namespace

TConsumerStorageBuilder::TConsumerStorageBuilder(TConsumerStorageKind kind, std::string caption,
                                                 std::string detail, std::string helpTitle,
                                                 std::string helpText, TNameComparison rule)
    : fPaths(rule), fExcludedPaths(TPathTreeOrder{rule}),
      fPathCaptions(0, TPathHash{rule}, TPathEqual{rule}) {
    fInfo.Kind = kind;
    fInfo.Caption = std::move(caption);
    fInfo.Detail = std::move(detail);
    fInfo.HelpTitle = std::move(helpTitle);
    fInfo.HelpText = std::move(helpText);
}

TConsumerStorageBuilder::~TConsumerStorageBuilder() {
    // Logging waits until here so that many refused paths give a single call with the final count.
    LogRefusedLineBreakPaths("ConsumerStorageCategory", fInfo.Caption, fRefusedPathCount);
}

bool TConsumerStorageBuilder::Refuse(const std::string& path) {
    if (!HasLineBreak(path))
        return false;
    ++fRefusedPathCount;
    return true;
}

const TCountedPaths::TEntry* TConsumerStorageBuilder::FindPath(std::string_view path) const {
    // Counted paths are stored trimmed, so the query is trimmed alike and "/a/" finds "/a".
    return fPaths.Find(TrimTrailingSeparators(path));
}

void TConsumerStorageBuilder::AddPathAmount(const std::string& path, int64_t amount, int64_t itemCount,
                                            int64_t activity, TPathOverlaps overlaps) {
    if (path.empty() || Refuse(path))
        return;
    const std::string_view key = TrimTrailingSeparators(path);
    const TNameComparison rule = GetRule();
    bool replacePrimary = false;
    const TCountedPaths::TEntry entry{amount, itemCount, activity, 0};
    if (overlaps == TPathOverlaps::Collapse) {
        // Example: "/a/b" with 10 and "/a/c" with 5 are counted, then "/a" arrives with 20. The
        // callback runs for both old paths and takes the amount from 15 to 0, and the code below
        // adds 20. Without the subtraction the row would show 35.
        const bool added =
            fPaths.AddCollapsing(key, entry, [&](const std::string& taken, const TCountedPaths::TEntry& old) {
                fInfo.Amount -= old.Amount;
                fInfo.ItemCount -= old.ItemCount;
                fPathCaptions.erase(taken);
                // When the primary path is among those replaced it is no longer counted, so the
                // new containing path must take its place.
                if (SameNames(taken, fInfo.PrimaryPath, rule))
                    replacePrimary = true;
            });
        if (!added)
            return;
    } else {
        // Here nested paths add up: "/a" with 20 and "/a/b" with 5 give 25. Only a repeat of the
        // same path is dropped, and the first amount stays.
        if (fPaths.Find(key))
            return;
        fPaths.Insert(key, entry);
    }
    if (fInfo.PrimaryPath.empty() || replacePrimary)
        fInfo.PrimaryPath = std::string(key);
    fInfo.Amount += amount;
    fInfo.ItemCount += itemCount;
}

void TConsumerStorageBuilder::AddFolder(const TIndexedFolder* folder) {
    if (!folder)
        return;
    AddPathAmount(folder->GetFullPath(), folder->GetTotalAllocatedFolderSize(), folder->GetTotalFileNumber(),
                  0, TPathOverlaps::Collapse);
}

void TConsumerStorageBuilder::AddFile(const TIndexedFile* file) {
    if (!file)
        return;
    AddPathAmount(file->GetFullPath(), file->GetAllocatedSize(), 1, 0, TPathOverlaps::Collapse);
}

void TConsumerStorageBuilder::AddExcludedPath(const std::string& path) {
    if (path.empty() || Refuse(path))
        return;
    // An exclusion changes no amount; producers must pass amounts that already suit it.
    fExcludedPaths.emplace(TrimTrailingSeparators(path));
}

void TConsumerStorageBuilder::SetPathCaption(const std::string& path, const std::string& caption) {
    if (path.empty() || caption.empty())
        return;
    fPathCaptions.insert_or_assign(std::string(TrimTrailingSeparators(path)), caption);
}

TConsumerStorageInfo TConsumerStorageBuilder::TakeInfo() {
    // The files are moved out first because ToInfo copies the whole of fInfo, and these would
    // otherwise be copied with it.
    std::vector<TDownloadReviewFile> files = std::move(fInfo.DownloadReviewFiles);
    fInfo.DownloadReviewFiles.clear();
    TConsumerStorageInfo info = ToInfo();
    info.DownloadReviewFiles = std::move(files);
    return info;
}

TConsumerStorageInfo TConsumerStorageBuilder::ToInfo() const {
    TConsumerStorageInfo info = fInfo;
    info.Paths.clear();
    info.PathActivities.clear();
    info.Paths.reserve(fPaths.Size());
    info.PathActivities.reserve(fPaths.Size());
    for (const auto& [path, entry] : fPaths.Entries()) {
        info.Paths.push_back(path);
        info.PathActivities.push_back(entry.Activity);
    }
    info.ExcludedPaths.assign(fExcludedPaths.begin(), fExcludedPaths.end());
    // With one path or none, sub-rows that a producer set directly are returned as they are.
    // Otherwise they are replaced below by rows made from the counted paths, which for an
    // always-expanded kind with no paths means an empty list.
    if (info.Paths.size() <= 1 && !AlwaysBreaksDown(info.Kind))
        return info;

    info.Breakdowns.clear();
    info.Breakdowns.reserve(info.Paths.size());
    std::unordered_map<std::string_view, int, TPathHash, TPathEqual> captionCounts(
        0, TPathHash{TNameComparison::CaseInsensitive}, TPathEqual{TNameComparison::CaseInsensitive});
    // Paths and excluded paths are both in tree order, where a path is followed
    // directly by everything below it: one pass finds each path's exclusions.
    auto excluded = fExcludedPaths.begin();
    const TPathTreeOrder before{GetRule()};
    for (const auto& [path, entry] : fPaths.Entries()) {
        TConsumerStorageBreakdown row;
        auto caption = fPathCaptions.empty() ? fPathCaptions.end() : fPathCaptions.find(path);
        if (caption != fPathCaptions.end())
            row.Caption = caption->second;
        else if (std::string_view last = LastPathComponent(path); !last.empty())
            row.Caption = std::string(last);
        else
            row.Caption = path;
        row.PrimaryPath = path;
        row.Paths = {path};
        row.PathActivities = {entry.Activity};
        // This position only moves forward, since later paths in tree order cannot need exclusions
        // that sort before the current one.
        while (excluded != fExcludedPaths.end() && before(*excluded, path))
            ++excluded;
        // A copy of the position walks ahead because nested counted paths can share exclusions:
        // with "/a" and "/a/b" counted, "/a/b/c" belongs to both sub-rows.
        for (auto it = excluded; it != fExcludedPaths.end() && IsSameOrBelowPath(*it, path, GetRule()); ++it)
            row.ExcludedPaths.push_back(*it);
        row.Amount = entry.Amount;
        row.ItemCount = entry.ItemCount;
        info.Breakdowns.push_back(std::move(row));
    }
    // A caption that several sub-rows share, in any case, names none of them:
    // each shows its full path instead.
    std::vector<const int*> counts;
    counts.reserve(info.Breakdowns.size());
    for (const auto& row : info.Breakdowns) {
        // Captions are counted without regard to case, so "Cache" and "cache" reach 2 and both
        // sub-rows show their full path. The address of the count stays valid while the map grows,
        // as rehashing does not move its elements.
        int& count = captionCounts[row.Caption];
        ++count;
        counts.push_back(&count);
    }
    // The counts are read through their nodes: the keys see captions as
    // they were before any is replaced.
    for (size_t i = 0; i < info.Breakdowns.size(); ++i)
        if (*counts[i] > 1)
            info.Breakdowns[i].Caption = info.Breakdowns[i].PrimaryPath;
    return info;
}

} // namespace bh
