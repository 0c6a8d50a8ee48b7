/*
 * Flattens the selected items and the trees below them into a list of TDirectDeleteEntry. Build
 * first sums the folders' stored counts to get a total for the progress bar, then walks the items
 * in order and hands each entry to Add, which appends it and from time to time calls Report. The
 * progress object may be null, in which case nothing is reported. Cancelling discards what was
 * gathered and gives an empty list.
 */
#include "scan/delete_list_builder.h"

#include "foundation/size_format.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>

namespace bh {

namespace {

constexpr int64_t kMaxShownTotal = 2147483647;
constexpr size_t kReportEvery = 128;

class TDeleteListBuilder {
public:
    explicit TDeleteListBuilder(const IProgressCallbackPtr& progress) : fProgress(progress) {}

    std::vector<TDirectDeleteEntry> Build(const std::vector<TIndexedFile*>& items);

private:
    void Add(TIndexedFile* entry, int32_t rootIndex);
    void Report(const std::string& path);

    IProgressCallbackPtr fProgress;
    std::vector<TDirectDeleteEntry> fEntries;
    uint32_t fShownTotal = 0;
};

void TDeleteListBuilder::Add(TIndexedFile* entry, int32_t rootIndex) {
    fEntries.push_back({.Path = entry->GetFullPath(),
                        .IsDirectory = entry->IsFolder(),
                        .RootIndex = rootIndex,
                        .IsSymbolicLink = (entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    // Reports at 128, 256 and so on, to spare the progress window a call per entry.
    if (fProgress && fEntries.size() % kReportEvery == 0)
        Report(fEntries.back().Path);
}

void TDeleteListBuilder::Report(const std::string& path) {
    fProgress->SetLine(2, FormatCountOf(static_cast<int64_t>(fEntries.size()), "item found", "items found"),
                       false);
    fProgress->SetLine(3, path, true);
    // The list can outgrow the expected total, so the position is held at that total.
    fProgress->SetProgress(static_cast<uint32_t>(std::min<size_t>(fEntries.size(), fShownTotal)),
                           fShownTotal);
}

std::vector<TDirectDeleteEntry> TDeleteListBuilder::Build(const std::vector<TIndexedFile*>& items) {
    int64_t expected = 0;
    for (TIndexedFile* item : items) {
        if (!item)
            continue;
        // The item counts itself besides its content: a folder with 3 files and 1 subfolder adds
        // 5.
        expected += 1;
        if (item->IsFolder())
            expected += item->AsFolder()->GetTotalFileNumber() + item->AsFolder()->GetTotalFolderNumber();
    }
    // Capped before the cast, since the 64-bit sum may not fit 32 bits.
    fShownTotal = static_cast<uint32_t>(std::min(expected, kMaxShownTotal));
    if (fProgress) {
        fProgress->SetLine(1, "Building the list of files and folders to delete...", false);
        fProgress->SetLine(2, "0 items found", false);
        fProgress->SetLine(3, "", false);
        fProgress->SetProgress(0, fShownTotal);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        TIndexedFile* item = items[i];
        if (!item)
            continue;
        if (IsCancelled(fProgress))
            return {};
        // Skipped null items still use up an index, so RootIndex stays the position in `items`.
        int32_t rootIndex = static_cast<int32_t>(i);
        if (!item->IsFolder()) {
            Add(item, rootIndex);
            continue;
        }
        // Folders are asked for on entry and not on leaving, which puts a folder ahead of its
        // content and lists it once.
        TIndexedTreeTraversal traversal(item->AsFolder(), {itekEnterFolder, itekFile}, itcaDirect);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            if (IsCancelled(fProgress))
                return {};
            Add(event.Entry, rootIndex);
            // A linked folder goes as the link; what it points to stays.
            if (event.Kind == itekEnterFolder &&
                (event.Entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT))
                traversal.SkipChildren();
        }
    }
    // Shows the final count, which the periodic report mostly misses: with 300 entries its last
    // call was at 256.
    if (fProgress && !fEntries.empty())
        Report(fEntries.back().Path);
    return std::move(fEntries);
}

} // namespace

std::vector<TDirectDeleteEntry> BuildDeleteEntriesFromSelection(const std::vector<TIndexedFile*>& items,
                                                                const IProgressCallbackPtr& progress) {
    return TDeleteListBuilder(progress).Build(items);
}

} // namespace bh
