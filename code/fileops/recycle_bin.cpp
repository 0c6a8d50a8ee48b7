/*
 * Turns Trash folders into owner SIDs and account names, and measures, lists and empties the
 * current user's Trash. A listing comes first: it holds one removal plan per readable trash folder
 * and the mount points it was made for, either from ListRecycleBin at once or from ListTrashPlace
 * place by place, joined by AddTrashListing. EmptyRecycleBinAsync takes that listing over, and its
 * worker works out the trash folders again and runs the plans whose Folder is among them. Plans
 * and folders are matched by path text, so listing and emptying must spell the home Trash alike,
 * in its resolved form.
 */
#include "fileops/recycle_bin.h"

#include "fileops/permanent_delete.h"
#include "fileops/trash_folder.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/pinned_folder_chain.h"
#include "foundation/recycle_bin_monitor.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/entry_identity.h"
#include "platform/entry_operations.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/process_held_entries.h"
#include "platform/text.h"
#include "platform/trash_folders.h"
#include "platform/user_account.h"
#include "platform/volume_info.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace bh {

namespace {

// The uid follows in decimal with nothing between: uid 1000 gives "S-1-22-1-1000".
constexpr const char* kUserSidPrefix = "S-1-22-1-";
constexpr const char* kUnknownUser = "Unknown or deleted user";

struct TWellKnownAccount {
    const char* Sid;
    const char* DisplayName;
    const char* QualifiedName;
};

constexpr TWellKnownAccount kServiceAccounts[] = {
    {"S-1-5-18", "SYSTEM", "NT AUTHORITY\\SYSTEM"},
    {"S-1-5-19", "LOCAL SERVICE", "NT AUTHORITY\\LOCAL SERVICE"},
    {"S-1-5-20", "NETWORK SERVICE", "NT AUTHORITY\\NETWORK SERVICE"},
};

// The whole text must be decimal digits that fit 32 bits: "1000" passes, while "", "-5", "1000x"
// and "4294967296" fail. A failure may still have written `uid` ("12x" leaves 12 in it), so it is
// to be read after true alone.
bool TryParseUserId(std::string_view text, uint32_t& uid) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    return error == std::errc() && end == text.data() + text.size();
}

// "/" is accepted without a look at the disk. Any other path must be a directory at which a file
// system is mounted, and one that cannot be read counts as no top folder.
bool IsTopFolder(const std::string& path) {
    TFileStatus status;
    return path == "/" ||
           (StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkDirectory && status.IsMountRoot);
}

// Removes what the listing planned in one trash folder: each entry only
// while it is unchanged and no process holds it, an item's .trashinfo only
// after the whole item. Adds to `emptying`; returns the first failure.
DWORD EmptyTrashFolder(TTrashFolderPlan& plan, const TRecycleBinEmptying& control, int64_t doneBefore,
                       int64_t offered, TListedRemovalTally& emptying) {
    // Another user's folder where the user's Trash would be holds nothing of the user's.
    std::unique_ptr<TSafeDirectoryPathPin> own;
    // The listing was made earlier, so ownership is checked again here. A folder that is gone,
    // closed to the user or no real folder is no failure of the emptying, but its planned items
    // are still tallied as left, which later sets AnyOperationsAborted. Other codes are returned
    // as the folder's error.
    if (DWORD e = PinOwnTrashFolder(plan.Folder, own)) {
        emptying.Add(TallyTrashLeftWhole(plan));
        return IsNotFoundError(e) || e == ERROR_ACCESS_DENIED || e == ERROR_CANT_RESOLVE_FILENAME ||
                       e == ERROR_DIRECTORY
                   ? ERROR_SUCCESS
                   : e;
    }
    // Serves for its HResult alone: the counts and freed bytes reach the caller through the tally
    // that RemoveListedTrash returns.
    TFileOperationResult deletion;
    emptying.Add(RemoveListedTrash(
        own->GetHandle(), plan,
        {// The deletion's own pins are no program's use of an item.
         .ReadHeldEntries = [] { return ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip); },
         .LogCategory = "TrashCleanup",
         .IsCancelled = control.IsCancelled,
         .OnProgress =
             [&control, doneBefore, offered](int64_t done, int64_t) {
                 // The folder's own count is shifted to the whole listing, and its own total is
                 // dropped: with 5 items in earlier folders and 2 done here of 12 offered in all,
                 // the caller hears 7 of 12.
                 if (control.OnProgress)
                     control.OnProgress(doneBefore + done, offered);
             }},
        deletion));
    // The low 16 bits of a failed HRESULT are the Win32 code it was made from (0x800704C7 gives
    // 0x4C7). EmptyRecycleBin needs the plain code to tell ERROR_CANCELLED from a real failure.
    return Failed(deletion.HResult) ? static_cast<DWORD>(deletion.HResult) & 0xFFFFu : ERROR_SUCCESS;
}

// The user's Trash folders on the file system of `root`, or on every one
// of `mountPoints` (none given: the machine's); the home Trash with its data
// folder's links resolved. With `mountPoints` given, the Trash folders of
// `root`'s mount are taken only when it is one of them.
std::vector<std::string> TrashFoldersOf(const std::string& root,
                                        const std::optional<std::vector<std::string>>& mountPoints = {}) {
    std::vector<std::string> folders;
    std::string home = GetHomeTrashFolder();
    if (root.empty()) {
        folders = GetTrashFolders(mountPoints ? *mountPoints : GetMountPoints());
    } else {
        // The home Trash joins when its parent folder lies on the same mount as `root`. That test
        // does not look at `mountPoints`, which limits the mount's own trash folders below: with
        // {"/"} given and `root` on a mount at "/data", none of the folders of "/data" are taken.
        std::string top = GetMountPointOfPath(root);
        if (!home.empty() && GetMountPointOfPath(ExtractFileDir(home)) == top)
            folders.push_back(home);
        const bool given =
            !mountPoints || std::find(mountPoints->begin(), mountPoints->end(), top) != mountPoints->end();
        if (!top.empty() && given)
            for (std::string& folder : GetMountTrashFolders(top))
                folders.push_back(std::move(folder));
    }
    // Done last because the steps above work with the unresolved path. The resolved one is what a
    // plan's Folder carries, so without this step the emptying would not find the plan of a home
    // Trash reached through a link.
    for (std::string& folder : folders)
        if (folder == home)
            folder = GetHomeTrashPath();
    return folders;
}

// Whatever cannot be established counts as a different volume: a path that does not normalize,
// cannot be pinned or has no mount entry gives false, and the emptying is then refused.
bool IsOnVolume(const std::string& root, uint32_t expectedSerial) {
    std::string normalized = NormalizeDirectoryPath(root);
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    if (normalized.empty() || PinDirectoryPath(normalized, pin) != ERROR_SUCCESS)
        return false;
    std::optional<TMountEntry> mount = GetMountOfPath(normalized);
    return mount && GetVolumeSerialNumber(*mount) == expectedSerial;
}

// The usage of the user's trash folders for `root`; with `held`, the items it holds apart.
HRESULT ReadRecycleBin(const std::string& root, TTrashUsage& usage, const std::function<bool()>& isCancelled,
                       const THeldEntries* held,
                       const std::optional<std::vector<std::string>>& mountPoints = {}) {
    // A given root must exist before any trash folder is looked for, so a wrong path gives its
    // error and not an empty Trash.
    if (!root.empty()) {
        TFileStatus status;
        if (DWORD e = StatPath(root, status))
            return HResultFromWin32(e);
    }
    // The first folder that fails ends the reading and leaves `usage` with the sums of the folders
    // before it. Both QueryRecycleBin functions therefore read into a local value and copy it out
    // on S_OK.
    for (const std::string& trash : TrashFoldersOf(root, mountPoints))
        if (DWORD e = AddTrashUsage(trash, usage, isCancelled, held))
            return HResultFromWin32(e);
    return S_OK;
}

// Called on the emptying's worker thread, hence the message box call made for any thread; the
// worker waits for the answer. Every answer other than Yes counts as a refusal.
bool ConfirmEmptying(TWindowHandle owner) {
    TMessageBoxRequest box;
    box.Owner = owner;
    box.Caption = "Delete Multiple Items";
    box.Text = "Are you sure you want to permanently delete all of the items in the Trash?";
    box.Icon = mbiWarning;
    box.Buttons = mbbYesNo;
    box.DefaultButton = idYes;
    return ShowMessageBoxFromAnyThread(box) == idYes;
}

void EmptyRecycleBin(TWindowHandle owner, const std::string& root, TRecycleBinListing& listing,
                     uint32_t flags, uint32_t expectedSerial, const TRecycleBinEmptying& control,
                     TFileOperationResult& result, TListedRemovalTally& emptying) {
    // This stays the answer when a serial number is expected but `root` is empty, since there is
    // then no single volume to compare. A serial number of 0 asks for no comparison at all.
    result.HResult = E_FAIL;
    bool run = expectedSerial == 0;
    if (expectedSerial != 0 && !root.empty()) {
        run = IsOnVolume(root, expectedSerial);
        if (!run)
            result.HResult = HResultFromWin32(ERROR_NOT_SAME_DEVICE);
    }
    if (!run)
        return;
    // Asked after the volume check, so the user is not questioned about a volume that is no longer
    // the expected one. A refusal ends as ERROR_CANCELLED with nothing removed and the tally
    // untouched.
    if ((flags & SHERB_NOCONFIRMATION) == 0 && !ConfirmEmptying(owner)) {
        result.HResult = HResultFromWin32(ERROR_CANCELLED);
        result.AnyOperationsAborted = true;
        return;
    }
    // Only the trash folders of `root` are touched, whatever the listing names.
    DWORD first = ERROR_SUCCESS;
    // Kept apart from `first` so that a cancellation does not hide a failure in another folder,
    // whichever came first.
    bool cancelled = false;
    int64_t done = 0;
    for (const std::string& trash : TrashFoldersOf(root, listing.MountPoints))
        for (TTrashFolderPlan& plan : listing.Folders) {
            if (plan.Folder != trash)
                continue;
            // Read before the call, which gets the plan by a reference it may change. The full
            // number is added to `done` even if items stayed or the folder could not be pinned, so
            // progress for the next folder starts where this one's share ends.
            const int64_t offered = plan.Offered;
            const DWORD e = EmptyTrashFolder(plan, control, done, listing.Offered, emptying);
            done += offered;
            // The loop does not stop here: plans that follow still pass through EmptyTrashFolder,
            // which adds their items to the tally too.
            if (e == ERROR_CANCELLED)
                cancelled = true;
            else if (first == ERROR_SUCCESS)
                first = e;
        }
    // A real failure outranks a cancellation, and a cancellation outranks success: one folder
    // cancelled and another failing reports the failure.
    result.HResult = HResultFromWin32(first != ERROR_SUCCESS ? first
                                      : cancelled            ? ERROR_CANCELLED
                                                             : ERROR_SUCCESS);
    // Independent of HResult: with S_OK and 3 files left because they were in use or had changed,
    // this is still true. A caller must look at both.
    result.AnyOperationsAborted = emptying.FilesLeft + emptying.FoldersLeft > 0;
    result.BytesFreed = emptying.BytesFreed;
}

} // namespace

std::string FormatUserSid(uint32_t uid) {
    return kUserSidPrefix + std::to_string(uid);
}

// The inverse of FormatUserSid. The bare prefix is refused, and since the rest must be digits to
// the end, so is "S-1-22-1-1000-5". As with TryParseUserId, `uid` means something after true
// alone.
bool TryParseUserSid(const std::string& sid, uint32_t& uid) {
    const std::string prefix = kUserSidPrefix;
    return sid.size() > prefix.size() && SameTextAscii(sid.substr(0, prefix.size()), prefix) &&
           TryParseUserId(sid.substr(prefix.size()), uid);
}

std::string GetCurrentUserSid() {
    return FormatUserSid(GetCurrentUserId());
}

// Tries the three layouts in turn, the name first and the disk after it, so most paths are turned
// down by their text. The two mount point layouts take the uid from the name, and the last one
// needs the folder's owner.
std::string GetRecycleBinFolderOwnerSid(const std::string& path) {
    std::string folder = NormalizePath(path);
    // Relative paths and "/" itself cannot be a trash folder and would give no usable parent
    // below.
    if (folder.empty() || folder == "/" || folder.front() != '/')
        return {};
    std::string name = ExtractFileName(folder);
    std::string parent = ExtractFileDir(folder);
    uint32_t uid = 0;
    // "/mnt/disk/.Trash-1000" gives the SID of uid 1000 when "/mnt/disk" is a mount point. The
    // same name deeper in a tree is an ordinary folder and gives "".
    const std::string own = ".Trash-";
    if (name.compare(0, own.size(), own) == 0 && TryParseUserId(name.substr(own.size()), uid) &&
        IsTopFolder(parent))
        return FormatUserSid(uid);
    // Here the top folder is two levels up: for "/mnt/disk/.Trash/1000" it is "/mnt/disk".
    if (TryParseUserId(name, uid) && ExtractFileName(parent) == ".Trash" &&
        IsTopFolder(ExtractFileDir(parent)))
        return FormatUserSid(uid);
    if (name == "Trash") {
        // The current user's Trash is known under both spellings, as its data folder names it and
        // with links resolved, because callers may hold either.
        if (folder == JoinPath(GetLocalAppDataFolder(), "Trash") || folder == GetHomeTrashPath())
            return GetCurrentUserSid();
        // Another user's Trash in the usual place below their home folder.
        TUniqueFd parentFd;
        // The owner is read from the folder and then checked against that account's home. A
        // "Trash" in one user's home that belongs to another account matches neither and gives "".
        uint32_t owner = 0;
        if (OpenDirectory(parent, parentFd) == ERROR_SUCCESS &&
            GetOwnerIdAt(parentFd.Get(), "Trash", owner) == ERROR_SUCCESS) {
            std::string home = GetHomeFolderOfId(owner);
            if (!home.empty() && folder == JoinPath(home, ".local/share/Trash"))
                return FormatUserSid(owner);
        }
    }
    return {};
}

bool IsRecycleBinUserFolder(const std::string& path) {
    return !GetRecycleBinFolderOwnerSid(path).empty();
}

// The first match decides: the current user, then the service table, then the Unix account of the
// uid. An empty `currentUserSid` makes nobody the current user.
TRecycleBinUserInfo ResolveRecycleBinUser(const std::string& sid, const std::string& currentUserSid) {
    TRecycleBinUserInfo info;
    info.Sid = sid;
    info.DisplayName = info.QualifiedName = kUnknownUser;
    info.IsCurrentUser = !currentUserSid.empty() && SameTextAscii(currentUserSid, sid);
    const TWellKnownAccount* service = nullptr;
    for (const TWellKnownAccount& account : kServiceAccounts)
        if (SameTextAscii(account.Sid, sid))
            service = &account;
    // `uid` also stays 0 for a SID that is no Unix user's, and 0 is root, so `unixUser` must be
    // tested before it is used. With a first regular uid of 1000, uid 999 is a system account and
    // 1000 is not.
    uint32_t uid = 0;
    const bool unixUser = TryParseUserSid(sid, uid);
    // Root and the accounts below the first regular user's uid run services.
    info.IsSystemAccount = !info.IsCurrentUser && (service || (unixUser && (uid == 0 || uid < GetUidMin())));
    std::string name;
    if (info.IsCurrentUser) {
        // A current user's SID of another form carries no uid, so the process's own is used. The
        // entry counts as resolved even if the account has no name and "Current user" stands in.
        name = GetUserNameOfId(unixUser ? uid : GetCurrentUserId());
        info.DisplayName = info.QualifiedName = name.empty() ? "Current user" : name;
        info.IsResolved = true;
    } else if (service) {
        info.DisplayName = service->DisplayName;
        info.QualifiedName = service->QualifiedName;
        info.IsResolved = true;
    } else if (unixUser && !(name = GetUserNameOfId(uid)).empty()) {
        info.DisplayName = info.QualifiedName = name;
        info.IsResolved = true;
    } else {
        // DisplayName keeps the unknown user text, while an empty QualifiedName tells callers
        // there is no account name to show. IsResolved stays false.
        info.QualifiedName.clear();
    }
    return info;
}

// No held entries are passed, so items in use are not set apart as they are in the overload below.
HRESULT QueryRecycleBin(const std::string& root, int64_t& size, int64_t& itemCount,
                        const std::function<bool()>& isCancelled) {
    size = itemCount = 0;
    TTrashUsage usage;
    if (HRESULT e = ReadRecycleBin(root, usage, isCancelled, nullptr); e != S_OK)
        return e;
    size = usage.Size;
    itemCount = usage.NumItems;
    return S_OK;
}

HRESULT QueryRecycleBin(const std::string& root, const THeldEntries& held, TTrashUsage& usage,
                        const std::function<bool()>& isCancelled,
                        const std::optional<std::vector<std::string>>& mountPoints) {
    usage = {};
    // Filled apart, so a failure or cancellation halfway leaves the caller an empty usage and not
    // the sum of some folders.
    TTrashUsage read;
    if (HRESULT e = ReadRecycleBin(root, read, isCancelled, &held, mountPoints); e != S_OK)
        return e;
    usage = read;
    return S_OK;
}

namespace {

// Lists one trash folder into `listing`, the processes' holdings read by
// `held` once the folder is the user's: false once the listing was cancelled.
bool ListTrashFolder(const std::string& trash, const std::function<const THeldEntries&()>& held,
                     const TRecycleBinListOptions& options, TRecycleBinListing& listing) {
    // The pin lives until the function returns, because the planning works on its handle.
    std::unique_ptr<TSafeDirectoryPathPin> own;
    if (DWORD e = PinOwnTrashFolder(trash, own)) {
        // None there, or not the user's own: nothing of the user's is there.
        if (!IsNotFoundError(e) && e != ERROR_CANT_RESOLVE_FILENAME && e != ERROR_DIRECTORY &&
            e != ERROR_ACCESS_DENIED)
            listing.Unreadable.push_back({trash, e});
        return true;
    }
    // `held` is called here, after the pin succeeded, so a caller that reads the processes on
    // demand spares that work where the user has no Trash.
    TTrashFolderPlan plan = PlanTrashFolderRemoval(own->GetHandle(), trash,
                                                   {.Uid = GetCurrentUserId(),
                                                    .IsCancelled = options.IsCancelled,
                                                    .Limits = options.Limits,
                                                    .Held = &held()});
    // Nothing was added for this folder, but folders before it may be in `listing`; the callers
    // clear it on false, so a cancelled listing offers nothing.
    if (plan.Cancelled)
        return false;
    if (plan.Error != ERROR_SUCCESS) {
        // Read in part, it is not offered in part: it stays whole, named.
        LogDiagnostic("TrashCleanup", "Could not list " + trash + ": " + SysErrorMessage(plan.Error) + " (" +
                                          std::to_string(plan.Error) + ")");
        listing.Unreadable.push_back({trash, plan.Error});
        return true;
    }
    // The totals are taken before the plan is moved into the list. Offered must remain the sum
    // over Folders, since the emptying reports its progress against it.
    listing.Offered += plan.Offered;
    listing.Stayed.Add(plan.Stayed);
    listing.Folders.push_back(std::move(plan));
    return true;
}

} // namespace

HRESULT ListRecycleBin(const std::string& root, TRecycleBinListing& listing,
                       const TRecycleBinListOptions& options) {
    listing = {};
    if (!root.empty()) {
        TFileStatus status;
        if (DWORD e = StatPath(root, status))
            return HResultFromWin32(e);
    }
    // Carried along so that EmptyRecycleBin works out its folders from the same mount points, even
    // if others were mounted after the question was asked.
    listing.MountPoints = options.MountPoints;
    // An item a program holds as the question is asked is not offered: it stays, told as in use.
    const THeldEntries held =
        ReadProcessHeldEntries(options.IsCancelled, options.ProcRoot, TOwnProcess::opSkip);
    // The items as planned are the items the question names.
    for (const std::string& trash : TrashFoldersOf(root, options.MountPoints))
        if (!ListTrashFolder(
                trash, [&held]() -> const THeldEntries& { return held; }, options, listing)) {
            listing = {};
            return HResultFromWin32(ERROR_CANCELLED);
        }
    return S_OK;
}

// The home Trash comes first, if there is one, and mount points named twice are taken once: {"/",
// "/data", "/"} gives the home Trash, "/" and "/data". Kind is compared as well, so a mount point
// is not dropped for having the home Trash's path.
std::vector<TTrashPlace> GetTrashPlaces(const std::optional<std::vector<std::string>>& mountPoints) {
    std::vector<TTrashPlace> places;
    if (std::string home = GetHomeTrashFolder(); !home.empty())
        places.push_back({.Kind = TTrashPlaceKind::tpHome, .Path = std::move(home)});
    for (const std::string& point : mountPoints ? *mountPoints : GetMountPoints())
        if (std::none_of(places.begin(), places.end(), [&point](const TTrashPlace& place) {
                return place.Kind == TTrashPlaceKind::tpMountPoint && place.Path == point;
            }))
            places.push_back({.Kind = TTrashPlaceKind::tpMountPoint, .Path = point});
    return places;
}

HRESULT ListTrashPlace(const TTrashPlace& place, TRecycleBinListing& part,
                       const TRecycleBinListOptions& options) {
    part = {};
    // Set but empty, which differs from not set: for the home Trash it says that no mount point
    // belongs to this part, where an unset value would stand for all of the machine's.
    part.MountPoints = std::vector<std::string>{};
    std::vector<std::string> folders;
    if (place.Kind == TTrashPlaceKind::tpHome) {
        // The resolved path is taken directly, the same spelling TrashFoldersOf gives when the
        // listing is emptied.
        if (std::string home = GetHomeTrashPath(); !home.empty())
            folders.push_back(std::move(home));
    } else {
        part.MountPoints->push_back(place.Path);
        folders = GetMountTrashFolders(place.Path);
    }
    // The processes are read only where the user has a Trash: most mounts have none.
    std::optional<THeldEntries> held;
    // Reads the processes at the first call and hands out the same entries after that, so a mount
    // point with two trash folders of the user costs one reading. The reference points into
    // `held`, which outlives the loop below.
    const auto readHeld = [&held, &options]() -> const THeldEntries& {
        if (!held)
            held = ReadProcessHeldEntries(options.IsCancelled, options.ProcRoot, TOwnProcess::opSkip);
        return *held;
    };
    for (const std::string& trash : folders) {
        if (!ListTrashFolder(trash, readHeld, options, part)) {
            part = {};
            return HResultFromWin32(ERROR_CANCELLED);
        }
    }
    return S_OK;
}

void AddTrashListing(TRecycleBinListing& whole, TRecycleBinListing part) {
    // Set even when the part names no mount point. Left unset, the whole would stand for every
    // mount point of the machine, and its emptying would look beyond the parts added.
    if (!whole.MountPoints)
        whole.MountPoints = std::vector<std::string>{};
    if (part.MountPoints)
        for (std::string& point : *part.MountPoints)
            if (std::find(whole.MountPoints->begin(), whole.MountPoints->end(), point) ==
                whole.MountPoints->end())
                whole.MountPoints->push_back(std::move(point));
    for (TTrashFolderPlan& plan : part.Folders) {
        // A folder already listed is skipped together with its counts, so its items are neither
        // offered nor removed twice: a whole offering 5, given a part with a known folder of 2 and
        // a new one of 3, offers 8.
        if (std::any_of(whole.Folders.begin(), whole.Folders.end(),
                        [&plan](const TTrashFolderPlan& listed) { return listed.Folder == plan.Folder; }))
            continue;
        whole.Offered += plan.Offered;
        whole.Stayed.Add(plan.Stayed);
        whole.Folders.push_back(std::move(plan));
    }
    for (TUnreadableTrash& unreadable : part.Unreadable)
        whole.Unreadable.push_back(std::move(unreadable));
}

void EmptyRecycleBinAsync(TWindowHandle ownerHandle, const std::string& root, TRecycleBinListing listing,
                          uint32_t flags, TRecycleBinEmptiedProc onComplete,
                          uint32_t expectedVolumeSerialNumber, TRecycleBinEmptying control) {
    // Must be balanced once: by EndFileOperation below if the worker does not start, otherwise the
    // worker hands its outcome to QueueFileOperationCompletion.
    BeginFileOperation();
    try {
        // `root` is a reference here, but the capture copies the string, so the worker does not
        // depend on the caller's. The lambda is mutable because the plans in `listing` are passed
        // on as changeable.
        StartDetachedThread([=, listing = std::move(listing), control = std::move(control)]() mutable {
            TFileOperationResult result;
            // Shared with the completion, which may run after the worker's own variables are gone.
            // It also keeps what was tallied before an exception, so onComplete learns of items
            // already removed.
            auto emptying = std::make_shared<TListedRemovalTally>();
            try {
                EmptyRecycleBin(ownerHandle, root, listing, flags, expectedVolumeSerialNumber, control,
                                result, *emptying);
            } catch (...) {
                // The exception is turned into a result so that the completion below is still
                // queued and the caller is told of the end.
                result.HResult = E_UNEXPECTED;
                result.AnyOperationsAborted = true;
                LogDiagnostic("EmptyRecycleBinAsync", DescribeException(std::current_exception()));
            }
            QueueFileOperationCompletion(std::move(result),
                                         [onComplete, emptying](const TFileOperationResult& done) {
                                             if (onComplete)
                                                 onComplete(done, *emptying);
                                         },
                                         ownerHandle, {});
        });
    } catch (...) {
        // No completion will come from a worker that did not start, so the operation is ended here
        // before the caller sees the exception.
        EndFileOperation();
        throw;
    }
}

} // namespace bh
