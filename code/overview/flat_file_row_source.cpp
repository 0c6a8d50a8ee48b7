#include "overview/flat_file_row_source.h"

#include "foundation/compare.h"
#include "foundation/file_time_helpers.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>
#include <limits>

namespace bh {

TFlatFileRowSource::TFlatFileRowSource(const TScanDataExportOptions& Options, IProgressCallbackPtr Progress)
    : TExportRowSource(Options, std::move(Progress)) {
    fColumns = {{"File Name", 36}, {"Full Path", 64}, {"Size", 16},    {"Allocated Size", 16},
                {"Created", 20},   {"Modified", 20},  {"Accessed", 20}};
    if (fProgress)
        fProgress->SetLine(1, "Retrieving files", false);
    const int64_t expected = fOptions.Root->GetTotalFileNumber();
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
    if (fProgress)
        fProgress->SetProgress(
            0, static_cast<uint32_t>(
                   std::max<int64_t>(std::min<int64_t>(fTotalRows, std::numeric_limits<int32_t>::max()), 1)));
}

int TFlatFileRowSource::CompareFiles(const TIndexedFile* A, const TIndexedFile* B) {
    CountComparison();
    int result = 0;
    switch (fOptions.Kind) {
    case dekNewestFiles:
        result = CompareFileTimes(B->GetCreationTime(), A->GetCreationTime());
        break;
    case dekModifiedFiles:
        result = CompareFileTimes(B->GetLastWriteTime(), A->GetLastWriteTime());
        break;
    default:
        result = CompareInt64(B->GetAllocatedSize(), A->GetAllocatedSize());
        break;
    }
    if (result != 0)
        return result;
    // Files of one folder differ in their names only.
    if (A->GetParent() == B->GetParent())
        return CompareTextAscii(A->GetName(), B->GetName());
    return CompareTextAscii(A->GetFullPath(), B->GetFullPath());
}

bool TFlatFileRowSource::MoveNext(std::vector<TExportCell>& Row) {
    CheckCancelled();
    if (fIndex >= fFiles.size()) {
        Row.clear();
        ReportCompleted();
        return false;
    }
    Row.resize(fColumns.size());
    SetFileCells(fFiles[fIndex++], true, Row, 0, fUtcOffset);
    RowEmitted();
    return true;
}

void SetFileCells(const TIndexedFile* File, bool WithAccessed, std::vector<TExportCell>& Row, size_t First,
                  TCurrentUtcOffset& UtcOffset) {
    Row[First].SetText(File->GetName());
    Row[First + 1].SetText(File->GetFullPath());
    Row[First + 2].SetInteger(File->GetSize());
    Row[First + 3].SetInteger(File->GetAllocatedSize());
    Row[First + 4].SetFloat(eckDateTime, ExportDateTimeOf(File->GetCreationTime(), UtcOffset));
    Row[First + 5].SetFloat(eckDateTime, ExportDateTimeOf(File->GetLastWriteTime(), UtcOffset));
    if (WithAccessed)
        Row[First + 6].SetFloat(eckDateTime, ExportDateTimeOf(File->GetLastAccessTime(), UtcOffset));
}

} // namespace bh
