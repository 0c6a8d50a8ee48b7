#pragma once
// The build-side record of one folder being filled by batched insertions:
// the sums of its files that have not reached its ancestors yet. A builder
// keeps one per folder while it fills that folder (a listing on its stack,
// the volume builders one per folder of the build) and drops it when done;
// the folder itself carries none of it. Only the thread that inserts into
// the folder touches its record.

#include <cstdint>

namespace bh {

// Where a batched insertion adds its file's sums to the folder itself.
enum class TOwnSums : uint8_t {
    Immediate, // at once, file by file
    Pending,   // in the record, with the ancestors' part, until it moves up
};

struct TPendingFolderSums {
    int64_t FileNumber = 0;
    int64_t FolderSize = 0;
    int64_t AllocatedFolderSize = 0;
    int64_t ReclaimableFolderSize = 0;
    // Insertions summed since the last propagation.
    int32_t ChangeCount = 0;
    // Subfolders added since then: one walk up the tree for all of them.
    int32_t FolderNumber = 0;
    // The folder's own sums of its files, when they wait here too: a
    // listing that holds the folder alone adds them once per propagation.
    TOwnSums OwnSums = TOwnSums::Immediate;
    int64_t OwnSize = 0;
    int64_t OwnAllocatedSize = 0;
    int64_t OwnReclaimableSize = 0;

    bool IsEmpty() const {
        return ChangeCount == 0 && FolderNumber == 0 && AllocatedFolderSize == 0 &&
               ReclaimableFolderSize == 0 && OwnSize == 0 && OwnAllocatedSize == 0 && OwnReclaimableSize == 0;
    }
};

} // namespace bh
