#pragma once
// The trailer of a saved scan that names its largest folders ("SFLD"): up to
// 1000 folders below the root with their full paths and allocated sizes, so
// that a comparison can show them by name.

#include "platform/stream.h"
#include "scan/indexed_tree_traversal.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bh {

class TIndexedFolder;

constexpr size_t kMaxSignificantFolders = 1000;
constexpr uint32_t kSignificantFolderTrailerVersion = 2;
// 1000 records of the longest path and the count.
constexpr uint32_t kMaxSignificantFolderPayload = 131080004;

struct TSavedSignificantFolder {
    std::string Path;
    int64_t AllocatedSize = 0;
    friend bool operator==(const TSavedSignificantFolder&, const TSavedSignificantFolder&) = default;
};

// The trailer's order: larger sizes first, equal sizes by path ascending
// (ASCII letters without case, then byte for byte).
bool SignificantFolderComesFirst(const TSavedSignificantFolder& a, const TSavedSignificantFolder& b);

// The 1000 folders of the list with the largest TotalAllocatedFolderSize, in
// the trailer's order. The list holds no root.
std::vector<TSavedSignificantFolder> BuildSignificantFolders(std::span<TIndexedFolder* const> folders,
                                                             const TIsCancelledFunc& isCancelled);

// Appends the trailer; limits raise EStreamError, cancellation EAbort.
void WriteSignificantFolders(TStream& stream, const std::vector<TSavedSignificantFolder>& folders,
                             const TIsCancelledFunc& isCancelled);

// Reads the trailer of a file of `Version` (none before version 6). A bad
// trailer header raises EStreamError; a damaged payload is logged, skipped
// and gives no folders.
std::vector<TSavedSignificantFolder> ReadSignificantFolders(TStream& stream, int32_t version);

} // namespace bh
