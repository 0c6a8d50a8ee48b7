#pragma once
// Every file of every set of duplicates, set after set in the order the
// search gives them, each row with its set's number and size and the
// criteria the files matched by; a hard link of a file listed earlier in
// its set names that file.

#include "overview/export_row_source.h"
#include "scan/duplicate_match.h"

#include <string>
#include <vector>

namespace bh {

class TIndexedFile;

class TDuplicateRowSource : public TExportRowSource {
public:
    // Runs the duplicate search.
    TDuplicateRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress);

    bool MoveNext(std::vector<TExportCell>& row) override;

private:
    std::vector<std::vector<TIndexedFile*>> fGroups;
    std::vector<std::vector<size_t>> fFirstLinks; // by group: FirstLinkPositions
    size_t fGroupIndex = 0;
    size_t fFileIndex = 0;
    std::string fMatchDescription;
};

// "name", "size", "content", "extension" and "date" for the criteria in the
// set, in that order, joined by ", "; empty for none.
std::string DescribeDuplicateMatches(TDuplicateMatches matches);

} // namespace bh
