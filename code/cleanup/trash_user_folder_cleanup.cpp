/*
 * Lists what one user's Trash folder holds and later removes what was listed, in two separate
 * steps. Each step pins the folder for itself and lets the pin go when it ends, so no handle is
 * held while the user decides. The listing carries the plan and the owner's id from the first step
 * to the second.
 */
#include "cleanup/trash_user_folder_cleanup.h"

#include "fileops/recycle_bin.h"
#include "platform/trash_folders.h"

#include <memory>
#include <utility>

namespace bh {

TTrashUserFolderListing ListTrashUserFolder(const std::string& folder,
                                            const std::function<bool()>& isCancelled,
                                            const TRemovalPlanLimits& limits, const THeldEntries* held) {
    TTrashUserFolderListing listing;
    std::unique_ptr<TSafeDirectoryPathPin> trash;
    // The owner's id is read from the folder's name first, since the pin is checked against it;
    // the pin is not tried when the name gives none.
    if (!TryParseUserSid(GetRecycleBinFolderOwnerSid(folder), listing.OwnerUid) ||
        PinUserTrashFolder(folder, listing.OwnerUid, trash) != ERROR_SUCCESS) {
        listing.Unknown = true;
        return listing;
    }
    listing.Trash = PlanTrashFolderRemoval(trash->GetHandle(), folder,
                                           {.Uid = listing.OwnerUid,
                                            .Strays = TTrashStrays::tsAll,
                                            .IsCancelled = isCancelled,
                                            .Limits = limits,
                                            .Held = held});
    return listing;
}

TListedRemovalProc MakeTrashUserFolderRemoval(std::shared_ptr<TTrashUserFolderListing> listing,
                                              std::function<THeldEntries()> readHeldEntries,
                                              std::shared_ptr<TListedRemovalTally> tally,
                                              TRecycleBinEmptying control) {
    // The closure shares ownership of the listing and the tally, so both outlive the caller's own
    // references until the deletion has run.
    return [listing, readHeldEntries = std::move(readHeldEntries), tally,
            control = std::move(control)](TFileOperationResult& operation) {
        // The folder was validated as a cache folder; the passes read it through its Trash pin.
        std::unique_ptr<TSafeDirectoryPathPin> trash;
        // The folder may have changed since it was listed, so it is pinned again for the same
        // owner; any nonzero code means nothing is removed.
        if (DWORD e = PinUserTrashFolder(listing->Trash.Folder, listing->OwnerUid, trash)) {
            *tally = TallyTrashLeftWhole(listing->Trash);
            // The tally above already counts the whole plan as left, and the operation carries the
            // error, so both accounts agree that nothing went.
            operation.HResult = HResultFromWin32(e);
            operation.AnyOperationsAborted = true;
            return;
        }
        *tally = RemoveListedTrash(trash->GetHandle(), listing->Trash,
                                   {.ReadHeldEntries = readHeldEntries,
                                    .LogCategory = "TrashUserFolderCleanup",
                                    .IsCancelled = control.IsCancelled,
                                    .OnProgress = control.OnProgress},
                                   operation);
    };
}

} // namespace bh
