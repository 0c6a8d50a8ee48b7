#include "cleanup/trash_user_folder_cleanup.h"

#include "fileops/recycle_bin.h"
#include "platform/trash_folders.h"

#include <memory>
#include <utility>

namespace bh {

TTrashUserFolderListing ListTrashUserFolder(const std::string& folder, const THeldEntries& held,
                                            const std::function<bool()>& isCancelled,
                                            const TRemovalPlanLimits& limits) {
    TTrashUserFolderListing listing;
    std::unique_ptr<TSafeDirectoryPathPin> trash;
    if (!TryParseUserSid(GetRecycleBinFolderOwnerSid(folder), listing.OwnerUid) ||
        PinUserTrashFolder(folder, listing.OwnerUid, trash) != ERROR_SUCCESS) {
        listing.Unknown = true;
        return listing;
    }
    listing.Selection =
        SelectTempCleanupItemsIn(trash->GetHandle(), folder, listing.OwnerUid, held, isCancelled);
    listing.Plan = PlanTempCleanupRemovalIn(trash->GetHandle(), listing.Selection, listing.OwnerUid,
                                            isCancelled, limits);
    return listing;
}

TListedCacheRemoval MakeTrashUserFolderRemoval(TTrashUserFolderListing& listing,
                                               std::function<THeldEntries()> readHeldEntries) {
    TListedCacheRemoval removal;
    for (const TTempFolderItem& item : listing.Selection.Items) {
        removal.Items.push_back(TempItemPath(listing.Selection.Folder, item));
        removal.ItemIdentities.push_back(item.Identity);
    }
    auto check = std::make_shared<TTempRemovalCheck>(listing.Plan, listing.OwnerUid,
                                                     std::move(readHeldEntries), "TrashUserFolderCleanup");
    removal.Entries = std::move(listing.Plan.Entries);
    removal.VerifyEntry = [check](const TFileOperationItem& item) { return check->Verify(item); };
    return removal;
}

} // namespace bh
