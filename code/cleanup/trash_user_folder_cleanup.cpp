#include "cleanup/trash_user_folder_cleanup.h"

#include "fileops/recycle_bin.h"
#include "platform/trash_folders.h"

#include <memory>
#include <utility>

namespace bh {

TTrashUserFolderListing ListTrashUserFolder(const std::string& folder,
                                            const std::function<bool()>& isCancelled,
                                            const TRemovalPlanLimits& limits) {
    TTrashUserFolderListing listing;
    std::unique_ptr<TSafeDirectoryPathPin> trash;
    if (!TryParseUserSid(GetRecycleBinFolderOwnerSid(folder), listing.OwnerUid) ||
        PinUserTrashFolder(folder, listing.OwnerUid, trash) != ERROR_SUCCESS) {
        listing.Unknown = true;
        return listing;
    }
    listing.Trash = PlanTrashFolderRemoval(trash->GetHandle(), folder,
                                           {.Uid = listing.OwnerUid,
                                            .Strays = TTrashStrays::tsAll,
                                            .IsCancelled = isCancelled,
                                            .Limits = limits});
    return listing;
}

TListedCacheRemoval MakeTrashUserFolderRemoval(TTrashUserFolderListing& listing,
                                               std::function<THeldEntries()> readHeldEntries) {
    return MakeTrashRemoval(listing.Trash, std::move(readHeldEntries), "TrashUserFolderCleanup");
}

TTempCleanupOutcome TallyTrashUserFolderRemoval(const TTrashUserFolderListing& listing,
                                                const TFileOperationResult& result) {
    const TTrashRemovalTally tally = TallyTrashRemoval(listing.Trash, result);
    return {.FilesRemoved = tally.FilesRemoved,
            .FoldersRemoved = tally.FoldersRemoved,
            .FilesLeft = tally.FilesLeft,
            .FoldersLeft = tally.FoldersLeft,
            .BytesFreed = tally.BytesFreed};
}

} // namespace bh
