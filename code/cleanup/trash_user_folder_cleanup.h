#pragma once
// The deletion of one user's Trash folder ("Delete unrecognized Trash data",
// another user's Trash): what it offers is listed when its question is
// asked, the way the temporary-folder clean-up lists its items: the folder's
// top-level entries that belong to the Trash's user, and that user's
// entries below them. Only those go, each checked again just before it goes
// (TTempRemovalCheck); whatever was written since stays, and so do the
// folders that hold it.

#include "cleanup/temp_folder_cleanup.h"
#include "fileops/verified_cache_deletion.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

struct TTrashUserFolderListing {
    TTempCleanupSelection Selection;
    TTempRemovalPlan Plan;
    uint32_t OwnerUid = 0;
    // The folder names no user (not a Trash user folder): nothing is listed.
    bool Unknown = false;
};

// Reads the disk and the processes: never on the UI thread.
TTrashUserFolderListing ListTrashUserFolder(const std::string& folder, const THeldPaths& held);

// The listed removal for the verified deletion, each entry checked by
// TTempRemovalCheck with the processes read once by `readHeldPaths`.
TListedCacheRemoval MakeTrashUserFolderRemoval(const TTrashUserFolderListing& listing,
                                               std::function<THeldPaths()> readHeldPaths);

} // namespace bh
