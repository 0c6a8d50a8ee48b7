#pragma once
// The build-side record of one folder being filled by batched insertions:
// the sums of its files that have not reached its ancestors yet. A builder
// keeps one per folder while it fills that folder (a listing on its stack,
// the volume builders one per folder of the build) and drops it when done;
// the folder itself carries none of it. Only the thread that inserts into
// the folder touches its record.

#include <cstdint>

namespace bh {

struct TPendingFolderSums {
    int64_t FileNumber = 0;
    int64_t FolderSize = 0;
    int64_t AllocatedFolderSize = 0;
    int64_t ReclaimableFolderSize = 0;
    // Insertions summed since the last propagation.
    int32_t ChangeCount = 0;
    // Subfolders added since then: one walk up the tree for all of them.
    int32_t FolderNumber = 0;

    bool IsEmpty() const {
        return ChangeCount == 0 && FolderNumber == 0 && AllocatedFolderSize == 0 &&
               ReclaimableFolderSize == 0;
    }
};

} // namespace bh
