#pragma once
// The benches' scan of 1,000,000 files built in memory, without a disk: the
// bench tree's shape (root / 50 / 1,000 / 20 files), names of about 20
// characters with a dozen extensions, sizes and times spread by a seed.

#include "scan/indexed_root_folder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh::bench {

// The bytes of the file with this seed (1 for the tree's first file, then
// counting on), in folder `folder` of top folder `top`.
using TMemoryFileSizeFunc = std::function<int64_t(uint64_t seed, int top, int folder)>;

struct TMemoryTreeShape {
    int TopFolders = 50;
    int FoldersPerTop = 1000;
    int FilesPerFolder = 20;
    // Null: sizes spread up to 50 MB.
    TMemoryFileSizeFunc FileSize{};
    std::string RootPath = "/bench";
};

// Every file's allocation is its size rounded up to 4096 bytes. Names
// depend on the seed alone, so two trees of one shape hold the same paths.
std::unique_ptr<TIndexedRootFolder> MakeMemoryScan(const TMemoryTreeShape& shape = {});

} // namespace bh::bench
