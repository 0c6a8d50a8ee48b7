#pragma once
// The deletion of one user's Trash folder ("Delete unrecognized Trash data",
// another user's Trash): what it offers is listed when its question is
// asked, the way the temporary-folder clean-up lists its items: the folder's
// top-level entries that belong to the Trash's user, and that user's
// entries below them, read through the folder pinned as the freedesktop.org
// rules allow a Trash folder (PinUserTrashFolder). Only those go, each
// checked again just before it goes (TTempRemovalCheck); whatever was
// written since stays, and so do the folders that hold it.

#include "cleanup/temp_folder_cleanup.h"
#include "fileops/verified_cache_deletion.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

struct TTrashUserFolderListing {
    TTempCleanupSelection Selection;
    TRemovalPlan Plan;
    uint32_t OwnerUid = 0;
    // The folder names no user, or is not that user's Trash folder as the
    // rules have it: nothing is listed.
    bool Unknown = false;
};

// Reads the disk: never on the UI thread. The plan keeps to `limits`, and
// `isCancelled` ends the listing.
TTrashUserFolderListing ListTrashUserFolder(const std::string& folder, const THeldEntries& held,
                                            const std::function<bool()>& isCancelled = {},
                                            const TRemovalPlanLimits& limits = {});

// The listed removal for the verified deletion, which takes the listing's
// plan over; each entry is checked by TTempRemovalCheck with the processes
// read once by `readHeldEntries`.
TListedCacheRemoval MakeTrashUserFolderRemoval(TTrashUserFolderListing& listing,
                                               std::function<THeldEntries()> readHeldEntries);

} // namespace bh
