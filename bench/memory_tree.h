#pragma once
// The benches' scan of 1,000,000 files built in memory, without a disk: the
// bench tree's shape (root / 50 / 1,000 / 20 files), names of about 20
// characters with a dozen extensions, sizes and times spread by a seed.

#include "scan/indexed_root_folder.h"

#include <memory>

namespace bh::bench {

struct TMemoryTreeShape {
    int TopFolders = 50;
    int FoldersPerTop = 1000;
    int FilesPerFolder = 20;
};

std::unique_ptr<TIndexedRootFolder> MakeMemoryScan(const TMemoryTreeShape& shape = {});

} // namespace bh::bench
