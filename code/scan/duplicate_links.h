#pragma once
// Hard links within a set of duplicates: a set lists every name that
// matches, and the links of one physical file in it are that one file.

#include <cstddef>
#include <span>
#include <vector>

namespace bh {

class TIndexedFile;

// For each file of the set, the position of the set's first file that is
// the same physical file (another link of it); its own position when no
// earlier file is.
std::vector<size_t> FirstLinkPositions(std::span<TIndexedFile* const> set);

// The number of physical files in the set: the links of one file count once.
size_t CountPhysicalFiles(std::span<TIndexedFile* const> set);

} // namespace bh
