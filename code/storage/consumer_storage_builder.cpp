#include "storage/consumer_storage_builder.h"

#include "foundation/diagnostic_log.h"
#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"

#include <fmt/format.h>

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
    : fPaths(rule), fExcludedPaths(TPathLess{rule}), fPathCaptions(0, TPathHash{rule}, TPathEqual{rule}) {
    fInfo.Kind = kind;
    fInfo.Caption = std::move(caption);
    fInfo.Detail = std::move(detail);
    fInfo.HelpTitle = std::move(helpTitle);
    fInfo.HelpText = std::move(helpText);
}

TConsumerStorageBuilder::~TConsumerStorageBuilder() {
    if (fRefusedPathCount == 0)
        return;
    try {
        LogDiagnostic("ConsumerStorageCategory",
                      fmt::format("Category=\"{}\"; RefusedPaths={}; Reason=\"Path holds a line break\"",
                                  fInfo.Caption, fRefusedPathCount));
    } catch (...) {
    }
}

bool TConsumerStorageBuilder::Refuse(const std::string& path) {
    if (!HasLineBreak(path))
        return false;
    ++fRefusedPathCount;
    return true;
}

void TConsumerStorageBuilder::AddPathAmount(const std::string& path, int64_t amount, int64_t itemCount,
                                            int64_t activity, TPathOverlaps overlaps) {
    if (path.empty() || Refuse(path))
        return;
    const std::string_view key = TrimTrailingSeparators(path);
    const TNameComparison rule = GetRule();
    bool replacePrimary = false;
    if (overlaps == TPathOverlaps::Collapse) {
        if (fPaths.CoversPath(key))
            return;
        fPaths.TakeBelow(key, [&](const std::string& taken, const TCountedPaths::TEntry& entry) {
            fInfo.Amount -= entry.Amount;
            fInfo.ItemCount -= entry.ItemCount;
            fPathCaptions.erase(taken);
            if (SameNames(taken, fInfo.PrimaryPath, rule))
                replacePrimary = true;
        });
    } else if (fPaths.Find(key)) {
        return;
    }
    if (fInfo.PrimaryPath.empty() || replacePrimary)
        fInfo.PrimaryPath = std::string(key);
    fPaths.Insert(std::string(key), {amount, itemCount, activity, 0});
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
    fExcludedPaths.emplace(TrimTrailingSeparators(path));
}

void TConsumerStorageBuilder::SetPathCaption(const std::string& path, const std::string& caption) {
    if (path.empty() || caption.empty())
        return;
    fPathCaptions.insert_or_assign(std::string(TrimTrailingSeparators(path)), caption);
}

std::vector<std::string> TConsumerStorageBuilder::ExcludedWithin(std::string_view path) const {
    // The path itself, then one run of the order: the paths below it.
    std::vector<std::string> within;
    auto same = fExcludedPaths.find(path);
    if (same != fExcludedPaths.end())
        within.push_back(*same);
    std::string prefix(path);
    if (prefix.back() != '/')
        prefix.push_back('/');
    for (auto it = fExcludedPaths.lower_bound(prefix);
         it != fExcludedPaths.end() && IsPathWithin(*it, path, GetRule()); ++it)
        if (!SameNames(*it, path, GetRule()))
            within.push_back(*it);
    return within;
}

TConsumerStorageInfo TConsumerStorageBuilder::ToInfo() const {
    TConsumerStorageInfo info = fInfo;
    info.Paths.clear();
    info.PathActivities.clear();
    info.Paths.reserve(fPaths.Size());
    info.PathActivities.reserve(fPaths.Size());
    fPaths.ForEach([&](std::string_view path, const TCountedPaths::TEntry& entry) {
        info.Paths.emplace_back(path);
        info.PathActivities.push_back(entry.Activity);
    });
    info.ExcludedPaths.assign(fExcludedPaths.begin(), fExcludedPaths.end());
    if (info.Paths.size() <= 1 && !AlwaysBreaksDown(info.Kind))
        return info;

    info.Breakdowns.clear();
    info.Breakdowns.reserve(info.Paths.size());
    std::unordered_map<std::string_view, int, TPathHash, TPathEqual> captionCounts(
        0, TPathHash{TNameComparison::CaseInsensitive}, TPathEqual{TNameComparison::CaseInsensitive});
    for (size_t i = 0; i < info.Paths.size(); ++i) {
        const std::string& path = info.Paths[i];
        const TCountedPaths::TEntry* entry = fPaths.Find(path);
        TConsumerStorageBreakdown row;
        auto caption = fPathCaptions.find(path);
        if (caption != fPathCaptions.end())
            row.Caption = caption->second;
        else if (std::string_view last = LastPathComponent(path); !last.empty())
            row.Caption = std::string(last);
        else
            row.Caption = path;
        row.PrimaryPath = path;
        row.Paths = {path};
        row.PathActivities = {info.PathActivities[i]};
        row.ExcludedPaths = ExcludedWithin(path);
        row.Amount = entry->Amount;
        row.ItemCount = entry->ItemCount;
        info.Breakdowns.push_back(std::move(row));
    }
    // A caption that several sub-rows share, in any case, names none of them:
    // each shows its full path instead.
    for (const auto& row : info.Breakdowns)
        ++captionCounts[row.Caption];
    std::vector<bool> shared(info.Breakdowns.size());
    for (size_t i = 0; i < info.Breakdowns.size(); ++i)
        shared[i] = captionCounts[info.Breakdowns[i].Caption] > 1;
    for (size_t i = 0; i < info.Breakdowns.size(); ++i)
        if (shared[i])
            info.Breakdowns[i].Caption = info.Breakdowns[i].PrimaryPath;
    return info;
}

} // namespace bh
