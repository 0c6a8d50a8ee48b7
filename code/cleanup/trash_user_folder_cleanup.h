#pragma once
// The deletion of one user's Trash folder ("Delete unrecognized Trash data",
// another user's Trash): what it offers is listed when its question is
// asked, item by item (fileops/trash_item_removal.h): each entry of files/
// with its .trashinfo, and what else the folder holds, of the Trash's user
// only, read through the folder pinned as the freedesktop.org rules allow a
// Trash folder (PinUserTrashFolder). Only those go, pass by pass within the
// plan's limits, each entry checked again just before it goes
// (TPlannedRemovalCheck); whatever was written since stays, and so do the
// folders that hold it and the .trashinfo of an item that stays.

#include "fileops/recycle_bin.h"
#include "fileops/trash_item_removal.h"
#include "fileops/verified_cache_deletion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

struct TTrashUserFolderListing {
    TTrashFolderPlan Trash;
    uint32_t OwnerUid = 0;
    // The folder names no user, or is not that user's Trash folder as the
    // rules have it: nothing is listed.
    bool Unknown = false;
};

// Reads the disk: never on the UI thread. The plan keeps to `limits`,
// `isCancelled` ends the listing, and an item `held` holds is not offered.
TTrashUserFolderListing ListTrashUserFolder(const std::string& folder,
                                            const std::function<bool()>& isCancelled = {},
                                            const TRemovalPlanLimits& limits = {},
                                            const THeldEntries* held = nullptr);

// The listed removal for the verified deletion, which takes the listing's
// plan over; each entry is checked by TPlannedRemovalCheck with the
// processes read once by `readHeldEntries`. What it did is counted into
// `tally` on the deleting worker, before the completion runs; `control`
// follows it and may stop it before any entry.
TListedRemovalProc MakeTrashUserFolderRemoval(std::shared_ptr<TTrashUserFolderListing> listing,
                                              std::function<THeldEntries()> readHeldEntries,
                                              std::shared_ptr<TListedRemovalTally> tally,
                                              TRecycleBinEmptying control = {});

} // namespace bh
