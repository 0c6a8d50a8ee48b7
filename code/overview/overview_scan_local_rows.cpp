/*
 * Builds clean-up rows for the Trash and the temporary folder from sizes the scan tree already
 * holds. FindVolumeTrash collects the Trash paths; AddTrashRows then looks them up in the tree and
 * passes single-user folders to AddTrashRow, which picks texts and action by owner.
 * AddTemporaryFilesRow matches the user's own items against the tree and sums them into one row.
 * Rows are appended to state.NonWindowsCleanup, and amounts under the minimum give none.
 */
#include "overview/overview_scan_local_rows.h"

#include "fileops/recycle_bin.h"
#include "fileops/temp_folder_items.h"
#include "fileops/trash_folder.h"
#include "foundation/size_format.h"
#include "platform/trash_folders.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_trash_folders.h"

namespace bh {

// With no mount point, or once cancelled, both members stay empty, and AddTrashRows then has no
// paths to go through.
TVolumeTrash FindVolumeTrash(const TOverviewCalculationState& state) {
    TVolumeTrash trash;
    if (state.MountPoint.empty() || state.Cancelled())
        return trash;
    trash.Folders = GetScanTrashFolderPaths(state.Scan);
    const std::string home = GetHomeTrashPath();
    // The home Trash is compared with the last path alone, so this depends on
    // GetScanTrashFolderPaths putting it at the end of a list that is not empty.
    const bool homeOnDrive = !home.empty() && trash.Folders.back() == home;
    trash.RecyclePath = homeOnDrive ? home : GetMountTrashFolders(state.MountPoint).front();
    return trash;
}

namespace {

struct TTrashTexts {
    TOverviewEntryKind Kind;
    TOverviewAction Action;
    const char* Detail;
    const char* HelpText;
};

constexpr TTrashTexts kCurrentUser{
    oekCleanup, oaEmptyRecycleBin, "Current user; occupied space at scan time",
    "The system keeps separate Trash data for each user. This entry belongs to the current user. Brenhavel "
    "empties this user's Trash on the scanned drive."};
constexpr TTrashTexts kSystemAccount{oekSystem, oaNone, "System account; occupied space at scan time",
                                     "This Trash data belongs to a system account. Brenhavel reports the "
                                     "occupied space but does not remove it "
                                     "automatically."};
constexpr TTrashTexts kOtherUser{
    oekCleanup, oaDeleteRecycleBinUser, "Other user; occupied space at scan time",
    "The desktop can empty only the current user's Trash. Brenhavel can permanently delete the contents of "
    "this "
    "user's Trash folder after a separate confirmation. The deleted data cannot be restored."};

// A Linux owner is a user id ("user 1001"); a Windows volume's keeps its SID.
std::string UnknownOwnerText(const std::string& sid) {
    uint32_t uid = 0;
    // An owner text that does not parse as a user id is shown unchanged.
    return TryParseUserSid(sid, uid) ? "user " + std::to_string(uid) : sid;
}

void AddTrashRow(TOverviewCalculationState& state, TIndexedFolder* folder,
                 const std::string& currentUserSid) {
    const std::string path = folder->GetFullPath();
    // Both tests come before the owner is resolved, so a folder of 26214399 bytes, one short of
    // the minimum, costs no user lookup.
    if (folder->GetTotalAllocatedFolderSize() < kOverviewScanLocalRowMinimum || !IsRecycleBinUserFolder(path))
        return;
    const std::string sid = GetRecycleBinFolderOwnerSid(path);
    const TRecycleBinUserInfo user = ResolveRecycleBinUser(sid, currentUserSid);
    // An unresolved owner keeps the raw id in the caption, so that the row can still be traced to
    // an account: id 1001 adds "(user 1001)" after the display name.
    const std::string name = user.IsCurrentUser ? user.DisplayName
                             : user.IsResolved  ? user.QualifiedName
                                                : user.DisplayName + " (" + UnknownOwnerText(sid) + ")";
    // The current user is tested first, so a system account that runs the program gets the row
    // that can be emptied, not the informational one.
    const TTrashTexts& texts = user.IsCurrentUser     ? kCurrentUser
                               : user.IsSystemAccount ? kSystemAccount
                                                      : kOtherUser;
    TOverviewEntry row{
        .Kind = texts.Kind, .Path = path, .Caption = "Trash for " + name, .Detail = texts.Detail};
    row.Amount = row.BarValue = folder->GetTotalAllocatedFolderSize();
    row.Action = texts.Action;
    row.ActionData = name;
    row.HelpTitle = row.Caption;
    row.HelpText = texts.HelpText;
    state.NonWindowsCleanup.push_back(std::move(row));
}

} // namespace

void AddTrashRows(TOverviewCalculationState& state, const TVolumeTrash& trash,
                  const std::string& currentUserSid) {
    for (const std::string& path : trash.Folders) {
        TIndexedFolder* folder = state.FindOverviewFolder(path);
        // A Trash path without a folder in the scan tree has no sizes to report.
        if (!folder)
            continue;
        // The shared .Trash holds one folder per user; the others are one user's each.
        const bool shared = path == trash.Folders.front();
        if (!shared) {
            AddTrashRow(state, folder, currentUserSid);
            continue;
        }
        for (TIndexedFolder* user : folder->GetFolders()) {
            // Cancelling stops between two users; the rows added before it stay in the state.
            if (state.Cancelled())
                return;
            AddTrashRow(state, user, currentUserSid);
        }
    }
}

void AddTemporaryFilesRow(TOverviewCalculationState& state, const std::string& tempPath, uint32_t uid) {
    TIndexedFolder* folder = state.FindOverviewFolder(tempPath);
    if (!folder)
        return;
    std::vector<TListedItem> items;
    SelectOwnTempFolderItems(folder->GetFullPath(), uid, items);
    int64_t amount = 0, files = 0;
    for (const TListedItem& item : items) {
        const TIndexedFile* entry = folder->FindChild(item.Name);
        // An item the tree lacks, or holds as the other kind (a file where a folder is now), is
        // left out, because the tree has no fitting size for it.
        if (!entry || entry->IsFolder() != item.IsFolder)
            continue;
        if (const TIndexedFolder* child = entry->AsFolder()) {
            amount += child->GetTotalAllocatedFolderSize();
            // A folder counts with the files of its whole subtree: one folder with 12 files beside
            // 3 loose files gives 15.
            files += child->GetTotalFileNumber();
        } else {
            amount += entry->GetDisplayAllocatedSize();
            ++files;
        }
    }
    if (amount < kOverviewScanLocalRowMinimum)
        return;
    TOverviewEntry row{.Kind = oekCleanup, .Path = folder->GetFullPath(), .Caption = "Temporary files"};
    row.Detail = FormatCountOf(files, "file", "files") + " at scan time; click to review";
    row.Amount = row.BarValue = amount;
    row.Action = oaCleanTempFiles;
    row.HelpTitle = row.Caption;
    row.HelpText =
        "Applications use this folder for short-lived working files. Programs sometimes leave old "
        "items behind after they close. Brenhavel deletes only your own items in the folder; the Temp "
        "folder itself is preserved, and files that are open or protected are left in place.";
    state.NonWindowsCleanup.push_back(std::move(row));
}

} // namespace bh
