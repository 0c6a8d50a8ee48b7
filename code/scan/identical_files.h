#pragma once
// Splits a set of equally sized files into groups of identical contents by
// their chunk hashes. Files are first bucketed by the hash of their first
// chunk; within a bucket each file is compared with the first member of
// every group found so far. At most MaxOpenFiles files are open at once, so
// a set of any size is compared whole whatever the descriptor limit.

#include "scan/file_chunk_hasher.h"
#include "scan/indexed_tree_traversal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bh {

class TIndexedFile;

constexpr size_t kMaxOpenFilesPerComparison = 128;

// The groups of two or more identical files of Files, in the order the files
// joined them; a file that cannot be read belongs to no group. SkippedCount
// counts the files left out because they are offline (error 4350). Raises
// EAbort when IsCancelled (may be empty) returns true. Counters, when given,
// add up what was read. Folders, when given, keeps the files' folders pinned
// beyond this call, for the comparisons after it.
std::vector<std::vector<TIndexedFile*>>
GroupIdenticalFiles(std::span<TIndexedFile* const> files, int32_t& skippedCount,
                    const TIsCancelledFunc& isCancelled, TChunkReadCounters* counters = nullptr,
                    size_t maxOpenFiles = kMaxOpenFilesPerComparison, TPinnedFolders* folders = nullptr);

} // namespace bh
