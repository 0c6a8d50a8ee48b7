/*
 * Keeps the running totals of one category equal to the sum over the paths currently held in its
 * path set. Folders, files and tool-reported amounts all pass through AddPathAmount, which alone
 * changes the set and the totals together. The list of paths is written only when ToInfo makes a
 * row.
 */
#include "apps/reclaimable_data_builder.h"

#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"
#include "storage/line_text.h"

#include <algorithm>
#include <vector>

namespace bh {

TReclaimableDataBuilder::TReclaimableDataBuilder(TReclaimableDataKind kind, std::string caption,
                                                 std::string detail, std::string helpTitle,
                                                 std::string helpText, TNameComparison rule)
    : fPaths(rule) {
    fInfo.Kind = kind;
    fInfo.Caption = std::move(caption);
    fInfo.Detail = std::move(detail);
    fInfo.HelpTitle = std::move(helpTitle);
    fInfo.HelpText = std::move(helpText);
}

TReclaimableDataBuilder::~TReclaimableDataBuilder() {
    LogRefusedLineBreakPaths("ReclaimableDataCategory", fInfo.Caption, fRefusedPathCount);
}

void TReclaimableDataBuilder::AddFolder(const TIndexedFolder* folder) {
    if (folder)
        AddPathAmount(folder->GetFullPath(), folder->GetTotalAllocatedFolderSize(),
                      folder->GetTotalFileNumber());
}

void TReclaimableDataBuilder::AddFile(const TIndexedFile* file) {
    if (file)
        AddPathAmount(file->GetFullPath(), file->GetAllocatedSize(), 1);
}

void TReclaimableDataBuilder::AddPathAmount(const std::string& path, int64_t amount, int64_t fileCount) {
    if (path.empty())
        return;
    if (HasLineBreak(path)) {
        ++fRefusedPathCount;
        return;
    }
    // The key is a view into the caller's string, so it is copied before it is stored as the
    // primary path.
    const std::string_view key = TrimTrailingSeparators(path);
    bool replacePrimary = false;
    // The callback runs for each counted path that the new one swallows and takes its share off
    // the totals. With /c/a at 10 bytes and /c/b at 20, adding /c at 50 subtracts 30 and then adds
    // 50, which leaves 50 and not 80.
    const bool added = fPaths.AddCollapsing(key, {amount, fileCount, 0, 0},
                                            [&](const std::string& taken, const TCountedPaths::TEntry& old) {
                                                fInfo.Amount -= old.Amount;
                                                fInfo.FileCount -= old.ItemCount;
                                                if (SameNames(taken, fInfo.PrimaryPath, GetRule()))
                                                    replacePrimary = true;
                                            });
    // Returning here leaves the totals untouched for a path that was not taken, such as one inside
    // a counted folder.
    if (!added)
        return;
    if (fInfo.PrimaryPath.empty() || replacePrimary)
        fInfo.PrimaryPath = std::string(key);
    fInfo.Amount += amount;
    fInfo.FileCount += fileCount;
}

TReclaimableDataInfo TReclaimableDataBuilder::ToInfo() const {
    TReclaimableDataInfo info = fInfo;
    std::vector<std::pair<uint64_t, std::string_view>> order;
    order.reserve(fPaths.Size());
    for (const auto& [path, entry] : fPaths.Entries())
        order.emplace_back(entry.Sequence, path);
    // Sorting by sequence number restores the order of counting, which the set's own iteration is
    // not relied on to give.
    std::sort(order.begin(), order.end());
    info.Paths.clear();
    for (const auto& [sequence, path] : order)
        info.Paths.emplace_back(path);
    return info;
}

} // namespace bh
