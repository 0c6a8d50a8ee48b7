#pragma once
// Helpers of the reclaimable-data tests: scan trees of real folders, files
// of a chosen allocation planted in them, and the category lines of the
// diagnostic log.

#include "apps/reclaimable_data_types.h"
#include "scan/indexed_root_folder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

// The tree of a real folder, listed as a scan lists it.
std::unique_ptr<TIndexedRootFolder> TreeOf(const std::string& path);

// A file of `allocated` bytes (and as many logical) in the scanned folder
// `folderPath`, in the tree only.
void PlantFile(TIndexedRootFolder& root, const std::string& folderPath, const std::string& name,
               int64_t allocated);

struct TCategoryLine {
    std::string Status;
    std::string Detail;
    int64_t Bytes = -1;
    int32_t Paths = -1;
    int64_t Items = -1;
    std::string Root;
};

// The last "ReclaimableDataCategory" line of each caption in the log.
std::map<std::string, TCategoryLine> ReadReclaimableCategoryLines();
// The kinds of the rows in their order; the row of a kind, or null; the caption of a kind.
std::vector<TReclaimableDataKind> KindsOf(const std::vector<TReclaimableDataInfo>& rows);
const TReclaimableDataInfo* FindRow(const std::vector<TReclaimableDataInfo>& rows, TReclaimableDataKind kind);
std::string CaptionOf(TReclaimableDataKind kind);

// How many lines of the log hold `text`.
int CountLogLines(const std::string& text);

} // namespace bh::test
