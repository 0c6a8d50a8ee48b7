#include "cleanup/trash_user_folder_cleanup.h"

#include "fileops/recycle_bin.h"

#include <memory>
#include <utility>

namespace bh {

TTrashUserFolderListing ListTrashUserFolder(const std::string& folder, const THeldPaths& held) {
    TTrashUserFolderListing listing;
    if (!TryParseUserSid(GetRecycleBinFolderOwnerSid(folder), listing.OwnerUid)) {
        listing.Unknown = true;
        return listing;
    }
    listing.Selection = SelectTempCleanupItems(folder, listing.OwnerUid, held);
    listing.Plan = PlanTempCleanupRemoval(listing.Selection, listing.OwnerUid);
    return listing;
}

TListedCacheRemoval MakeTrashUserFolderRemoval(const TTrashUserFolderListing& listing,
                                               std::function<THeldPaths()> readHeldPaths) {
    TListedCacheRemoval removal;
    for (const TTempFolderItem& item : listing.Selection.Items) {
        removal.Items.push_back(TempItemPath(listing.Selection.Folder, item));
        removal.ItemIdentities.push_back(item.Identity);
    }
    removal.Entries = listing.Plan.Entries;
    auto check = std::make_shared<TTempRemovalCheck>(listing.Selection, listing.Plan, listing.OwnerUid,
                                                     std::move(readHeldPaths), "TrashUserFolderCleanup");
    removal.VerifyEntry = [check](const TFileOperationItem& item) { return check->Verify(item); };
    return removal;
}

} // namespace bh
