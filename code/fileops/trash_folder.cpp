#include "fileops/trash_folder.h"

#include "fileops/trash_info.h"
#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "platform/trash_folders.h"
#include "platform/user_account.h"

namespace bh {

namespace {

constexpr uint32_t kPrivateFolderMode = 0700;
constexpr uint32_t kStickyBit = 01000;
constexpr size_t kNameMax = 255;
constexpr int kMaxNameAttempts = 100000;

std::string UserIdText() {
    return std::to_string(GetCurrentUserId());
}

// Opens the folder `name`, creating it private to the user when missing; an
// existing one must be a real folder owned by the user.
DWORD OpenOwnFolder(const TSafeDirectoryPathPin& parent, const std::string& name,
                    std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    DWORD e = MakeDirectoryAt(parent.GetHandle(), name.c_str(), kPrivateFolderMode);
    if (e != ERROR_SUCCESS && e != ERROR_ALREADY_EXISTS)
        return e;
    if ((e = PinChildDirectory(parent, name, pin)))
        return e;
    uint32_t owner = 0;
    if ((e = GetOwnerIdAt(pin->GetHandle(), "", owner)))
        return e;
    return owner == GetCurrentUserId() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// $topdir/.Trash/$UID when $topdir/.Trash allows it, else $topdir/.Trash-$UID.
DWORD OpenTopDirectoryTrash(const TSafeDirectoryPathPin& top, std::unique_ptr<TSafeDirectoryPathPin>& trash) {
    std::unique_ptr<TSafeDirectoryPathPin> shared;
    TFileStatus status;
    if (PinChildDirectory(top, ".Trash", shared) == ERROR_SUCCESS &&
        StatAt(shared->GetHandle(), "", status) == 0 && (status.Mode & kStickyBit) != 0 &&
        OpenOwnFolder(*shared, UserIdText(), trash) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return OpenOwnFolder(top, ".Trash-" + UserIdText(), trash);
}

// The name in the Trash: the item's name, cut (between characters) so that
// the .trashinfo name with a counter stays within the length a name may have.
std::string TrashName(const std::string& name, int attempt) {
    std::string base(Utf8BytePrefix(name, kNameMax - 17));
    return attempt == 1 ? base : base + "." + std::to_string(attempt);
}

} // namespace

std::string GetHomeTrashPath() {
    std::string home = GetHomeTrashFolder();
    return home.empty() ? std::string() : JoinPath(ResolveFinalPath(ExtractFileDir(home)), "Trash");
}

DWORD TTrashFolder::Open(const std::string& itemFolder, std::unique_ptr<TTrashFolder>& trash) {
    trash.reset();
    std::unique_ptr<TTrashFolder> opened(new TTrashFolder());
    std::string top = GetMountPointOfPath(itemFolder);
    if (top.empty())
        return ERROR_PATH_NOT_FOUND;
    ForcePrivateDirectories(GetLocalAppDataFolder());
    std::string home = GetHomeTrashPath();
    DWORD e = ERROR_SUCCESS;
    if (!home.empty() && GetMountPointOfPath(ExtractFileDir(home)) == top) {
        std::unique_ptr<TSafeDirectoryPathPin> data;
        if ((e = PinDirectoryPath(ExtractFileDir(home), data)) ||
            (e = OpenOwnFolder(*data, "Trash", opened->fTrash)))
            return e;
    } else {
        std::unique_ptr<TSafeDirectoryPathPin> topPin;
        if ((e = PinDirectoryPath(top, topPin)) || (e = OpenTopDirectoryTrash(*topPin, opened->fTrash)))
            return e;
        opened->fTopDirectory = top;
    }
    if ((e = OpenOwnFolder(*opened->fTrash, "files", opened->fFiles)) ||
        (e = OpenOwnFolder(*opened->fTrash, "info", opened->fInfo)))
        return e;
    trash = std::move(opened);
    return ERROR_SUCCESS;
}

DWORD TTrashFolder::MoveIn(const TSafeDirectoryPathPin& parent, const std::string& name,
                           const std::string& originalPath, uint64_t device, uint64_t inode) {
    // Below a top directory the original path is kept relative to it.
    std::string infoPath = originalPath;
    if (!fTopDirectory.empty() && IsPathWithinRoot(originalPath, fTopDirectory) &&
        originalPath != fTopDirectory)
        infoPath = originalPath.substr(fTopDirectory == "/" ? 1 : fTopDirectory.size() + 1);
    std::string info = FormatTrashInfo(infoPath, NowLocalSystemTime());
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string trashName = TrashName(name, attempt);
        std::string infoName = trashName + kTrashInfoExtension;
        DWORD e = CreateFileExclusiveAt(fInfo->GetHandle(), infoName.c_str(), info);
        if (e == ERROR_FILE_EXISTS)
            continue;
        if (e != ERROR_SUCCESS)
            return e;
        e = MoveEntryAt(parent.GetHandle(), name.c_str(), fFiles->GetHandle(), trashName.c_str());
        if (e != ERROR_SUCCESS) {
            RemoveEntryAt(fInfo->GetHandle(), infoName.c_str(), false);
            if (e == ERROR_FILE_EXISTS)
                continue;
            return e;
        }
        TFileStatus moved;
        if (StatAt(fFiles->GetHandle(), trashName.c_str(), moved) == ERROR_SUCCESS &&
            moved.Device == device && moved.Inode == inode)
            return ERROR_SUCCESS;
        // Another item took the name between the check and the rename: it goes back.
        if (MoveEntryAt(fFiles->GetHandle(), trashName.c_str(), parent.GetHandle(), name.c_str()) == 0)
            RemoveEntryAt(fInfo->GetHandle(), infoName.c_str(), false);
        return ERROR_RETRY;
    }
    return ERROR_FILE_EXISTS;
}

} // namespace bh
