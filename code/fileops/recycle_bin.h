#pragma once
// The Recycle Bin of the freedesktop.org Trash: the owners of its per-user
// folders, its size and item count, and emptying it off the UI thread.
//
// Users are named by SID-like strings of the form Samba uses for Unix
// users, "S-1-22-1-<uid>"; the well-known Windows service SIDs keep their
// names. Those services, root and the users below UID_MIN of
// /etc/login.defs are system accounts (unless one of them is the current user).

#include "fileops/trash_item_removal.h"
#include "foundation/file_operation.h"
#include "foundation/user_interaction.h"
#include "platform/trash_folders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct TRecycleBinUserInfo {
    std::string Sid;
    std::string DisplayName;
    std::string QualifiedName; // may be empty
    bool IsCurrentUser = false;
    bool IsSystemAccount = false;
    bool IsResolved = false; // named by the account itself
};

// Flags of EmptyRecycleBinAsync.
enum : uint32_t { SHERB_NOCONFIRMATION = 0x1, SHERB_NOPROGRESSUI = 0x2, SHERB_NOSOUND = 0x4 };

std::string FormatUserSid(uint32_t uid);
// True for "S-1-22-1-<uid>" (the prefix in any case).
bool TryParseUserSid(const std::string& sid, uint32_t& uid);
std::string GetCurrentUserSid();

// The SID of the user whose Trash the folder is: $topdir/.Trash-$UID and
// $topdir/.Trash/$UID on a mount point, or a user's home Trash; "" for any
// other path. A trailing "/" is ignored.
std::string GetRecycleBinFolderOwnerSid(const std::string& path);
bool IsRecycleBinUserFolder(const std::string& path);

TRecycleBinUserInfo ResolveRecycleBinUser(const std::string& sid, const std::string& currentUserSid);

// The current user's Trash on the file system of `root` (every file system
// for an empty root): the bytes of its files and its top-level item count.
// Both are 0 unless the answer is S_OK. Only the user's own trash folders
// count (PinOwnTrashFolder). Reads the disk: never on the UI thread. Once
// `isCancelled` says so the answer is the code of ERROR_CANCELLED.
HRESULT QueryRecycleBin(const std::string& root, int64_t& size, int64_t& itemCount,
                        const std::function<bool()>& isCancelled = {});
// The same, with the items a process holds (or something below them) counted
// apart: they are in neither the size nor the count. For an empty root, the
// Trash of the mount points given beside the home Trash; none given, the machine's.
HRESULT QueryRecycleBin(const std::string& root, const THeldEntries& held, TTrashUsage& usage,
                        const std::function<bool()>& isCancelled = {},
                        const std::optional<std::vector<std::string>>& mountPoints = {});

// A trash folder of the user that could not be read: it is left as it is.
struct TUnreadableTrash {
    std::string Folder;
    DWORD Error = ERROR_SUCCESS;
    // Of a place of the Trash whose mount did not answer in time
    // (ERROR_TIMEOUT): that mount point, Folder being the place looked at.
    std::string Mount{};
};

// The same Trash as QueryRecycleBin reads it, each trash folder's items
// with their .trashinfo files planned for removal (PlanTrashFolderRemoval),
// which is all that emptying it may remove: what a question about it names.
struct TRecycleBinListing {
    // The items the question offers.
    int64_t Offered = 0;
    // Items that stay whatever the answer: held by a process, beyond the limits.
    TStayedItems Stayed{};
    std::vector<TTrashFolderPlan> Folders;
    // Trash folders that could not be read, beside those listed.
    std::vector<TUnreadableTrash> Unreadable;
    // The mount points it was listed on (none: the machine's), which its
    // emptying keeps to; for a root, its mount's Trash only when it is one of them.
    std::optional<std::vector<std::string>> MountPoints{};
};
struct TRecycleBinListOptions {
    // Once it says so, the listing stops (ERROR_CANCELLED).
    std::function<bool()> IsCancelled{};
    TRemovalPlanLimits Limits{};
    // Where the processes are read.
    std::string ProcRoot = "/proc";
    // The mount points whose trash folders are listed beside the home Trash
    // (for a root, its mount's only when it is one of them); none given, the machine's.
    std::optional<std::vector<std::string>> MountPoints{};
};
// Reads each trash folder once. One that cannot be read is named in
// Unreadable and the others are listed; the answer fails only when `root`
// itself cannot be read, or the listing was cancelled.
HRESULT ListRecycleBin(const std::string& root, TRecycleBinListing& listing,
                       const TRecycleBinListOptions& options = {});

// Where a part of the user's Trash lies, which a file system that does not
// answer holds up alone: the home Trash, or the trash folders of one mount point.
enum class TTrashPlaceKind : uint8_t { tpHome, tpMountPoint };
struct TTrashPlace {
    TTrashPlaceKind Kind = TTrashPlaceKind::tpHome;
    // The home Trash folder (its data folder's links not resolved), or the mount point.
    std::string Path;
};
// The places of the user's Trash on every file system: the home Trash and
// each of `mountPoints` (none given: the machine's). Reads the mount table
// only, never a file system.
std::vector<TTrashPlace> GetTrashPlaces(const std::optional<std::vector<std::string>>& mountPoints = {});
// Lists the trash folders of one place as ListRecycleBin lists them, the
// part's MountPoints naming the place's mount point (none for the home
// Trash). Fails only when cancelled.
HRESULT ListTrashPlace(const TTrashPlace& place, TRecycleBinListing& part,
                       const TRecycleBinListOptions& options = {});
// Adds a place's part to the whole, whose emptying then keeps to the mount
// points of the parts added: a trash folder listed already is not listed twice.
void AddTrashListing(TRecycleBinListing& whole, TRecycleBinListing part);

// What emptying a listing did, item by listed item (TListedRemovalTally).
using TRecycleBinEmptiedProc =
    std::function<void(const TFileOperationResult& result, const TListedRemovalTally& emptying)>;

// How an emptying is followed and stopped, both on its worker.
struct TRecycleBinEmptying {
    // Asked before each entry: once it says so, nothing more of an item goes.
    std::function<bool()> IsCancelled{};
    // The listed items dealt with so far, of all offered.
    std::function<void(int64_t done, int64_t offered)> OnProgress{};
};

// Empties the listed items of that Trash on a worker thread, pass by pass,
// entry by planned entry, each only while it is unchanged and no process
// holds it (TPlannedRemovalCheck): an item trashed since stays, and so does
// whatever was written into a listed folder since, with the folder; an
// item's .trashinfo goes only with the whole item. With a non-zero serial
// number only when `root` lies on the volume of that serial number. Without
// SHERB_NOCONFIRMATION the user is asked first. The result reaches
// onComplete on the UI thread, after which the owner window is enabled.
// Raises only when the worker cannot be started.
void EmptyRecycleBinAsync(TWindowHandle ownerHandle, const std::string& root, TRecycleBinListing listing,
                          uint32_t flags, TRecycleBinEmptiedProc onComplete,
                          uint32_t expectedVolumeSerialNumber, TRecycleBinEmptying emptying = {});

} // namespace bh
