#pragma once
// Every file below the root as one list: largest allocated size, latest
// creation or latest last write first, equal keys in full-path order. The
// whole list is collected and sorted when the source is made; there is no
// row limit.

#include "overview/export_row_source.h"

#include <vector>

namespace bh {

class TIndexedFile;

class TFlatFileRowSource : public TExportRowSource {
public:
    TFlatFileRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress);

    bool MoveNext(std::vector<TExportCell>& row) override;

private:
    int CompareFiles(const TIndexedFile* a, const TIndexedFile* b);

    std::vector<TIndexedFile*> fFiles;
    size_t fIndex = 0;
};

// The cells of a file's name, path, sizes and times, from `Row[First]` on,
// as the flat and duplicate lists write them; `WithAccessed` adds the last
// access time.
void SetFileCells(const TIndexedFile* file, bool withAccessed, std::vector<TExportCell>& row, size_t first,
                  TCurrentUtcOffset& utcOffset);

} // namespace bh
