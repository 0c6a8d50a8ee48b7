/*
 * Collects every file below the root into one vector, sorts it, and then gives it out row by row.
 * All the heavy work happens in the constructor, which reports its two phases and checks for
 * cancelling between files and around the sort. MoveNext only steps fIndex through the finished
 * list, and SetFileCells fills the cells in the column order set by the constructor.
 */
#include "overview/flat_file_row_source.h"

#include "foundation/compare.h"
#include "foundation/file_time_helpers.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>
#include <limits>

namespace bh {

TFlatFileRowSource::TFlatFileRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress)
    : TExportRowSource(options, std::move(progress)) {
    fColumns = {{"File Name", 36}, {"Full Path", 64}, {"Size", 16},    {"Allocated Size", 16},
                {"Created", 20},   {"Modified", 20},  {"Accessed", 20}};
    if (fProgress)
        fProgress->SetLine(1, "Retrieving files", false);
    const int64_t expected = fOptions.Root->GetTotalFileNumber();
    // The count serves only to reserve room; the list still grows as needed when it is zero, too
    // large or out of step with the traversal.
    if (expected > 0 && expected < std::numeric_limits<int32_t>::max())
        fFiles.reserve(static_cast<size_t>(expected));
    TIndexedTreeTraversal traversal(fOptions.Root, {itekFile}, itcaSnapshot);
    TIndexedTreeEvent event;
    while (traversal.MoveNext(event)) {
        CheckCancelled();
        fFiles.push_back(event.Entry);
    }
    if (fProgress)
        fProgress->SetLine(1, "Sorting files", false);
    CheckCancelled();
    std::stable_sort(fFiles.begin(), fFiles.end(),
                     [this](const TIndexedFile* a, const TIndexedFile* b) { return CompareFiles(a, b) < 0; });
    CheckCancelled();
    fTotalRows = static_cast<int64_t>(fFiles.size());
    // The total is held between 1 and 2147483647: an empty list reports 1, and 3000000000 files
    // would report 2147483647.
    if (fProgress)
        fProgress->SetProgress(
            0, static_cast<uint32_t>(
                   std::max<int64_t>(std::min<int64_t>(fTotalRows, std::numeric_limits<int32_t>::max()), 1)));
}

// The arguments are swapped to put the largest or latest first: with 4096 allocated for `a` and
// 8192 for `b`, the result is positive and `b` leads. Kinds without a case of their own sort by
// allocated size.
int TFlatFileRowSource::CompareFiles(const TIndexedFile* a, const TIndexedFile* b) {
    CountComparison();
    int result = 0;
    switch (fOptions.Kind) {
    case dekNewestFiles:
        result = CompareFileTimes(b->GetCreationTime(), a->GetCreationTime());
        break;
    case dekModifiedFiles:
        result = CompareFileTimes(b->GetLastWriteTime(), a->GetLastWriteTime());
        break;
    default:
        result = CompareInt64(b->GetAllocatedSize(), a->GetAllocatedSize());
        break;
    }
    if (result != 0)
        return result;
    // Files of one folder differ in their names only.
    if (a->GetParent() == b->GetParent())
        return CompareTextAscii(a->GetName(), b->GetName());
    // Full paths are needed only for files of different folders with equal keys.
    return CompareTextAscii(a->GetFullPath(), b->GetFullPath());
}

bool TFlatFileRowSource::MoveNext(std::vector<TExportCell>& row) {
    CheckCancelled();
    if (fIndex >= fFiles.size()) {
        row.clear();
        ReportCompleted();
        return false;
    }
    row.resize(fColumns.size());
    SetFileCells(fFiles[fIndex++], true, row, 0, fUtcOffset);
    RowEmitted();
    return true;
}

// `row` must already hold the cells written here: six from `first` on, or seven with the access
// time.
void SetFileCells(const TIndexedFile* file, bool withAccessed, std::vector<TExportCell>& row, size_t first,
                  TCurrentUtcOffset& utcOffset) {
    row[first].SetText(file->GetName());
    row[first + 1].SetText(file->GetFullPath());
    row[first + 2].SetInteger(file->GetSize());
    row[first + 3].SetInteger(file->GetAllocatedSize());
    row[first + 4].SetFloat(eckDateTime, ExportDateTimeOf(file->GetCreationTime(), utcOffset));
    row[first + 5].SetFloat(eckDateTime, ExportDateTimeOf(file->GetLastWriteTime(), utcOffset));
    if (withAccessed)
        row[first + 6].SetFloat(eckDateTime, ExportDateTimeOf(file->GetLastAccessTime(), utcOffset));
}

} // namespace bh
