#include "fileops/trash_folder.h"

#include "fileops/trash_info.h"
#include "foundation/diagnostic_log.h"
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
                           const std::string& originalPath, const TEntryIdentity& expected,
                           TFailureDetail* detail) {
    // Below a top directory the original path is kept relative to it.
    std::string infoPath = originalPath;
    if (!fTopDirectory.empty() && IsPathWithinRoot(originalPath, fTopDirectory) &&
        originalPath != fTopDirectory)
        infoPath = originalPath.substr(fTopDirectory == "/" ? 1 : fTopDirectory.size() + 1);
    const std::string info = FormatTrashInfo(infoPath, NowLocalSystemTime());
    // The entry under the name is moved first, to a free name of the files
    // folder (ours alone, so nothing changes it there); only when it is the
    // item that was checked does it get a .trashinfo.
    int attempt = 1;
    std::string trashName;
    for (;; ++attempt) {
        if (attempt > kMaxNameAttempts)
            return ERROR_FILE_EXISTS;
        trashName = TrashName(name, attempt);
        const DWORD e =
            MoveEntryAt(parent.GetHandle(), name.c_str(), fFiles->GetHandle(), trashName.c_str(), detail);
        if (e == ERROR_SUCCESS)
            break;
        if (e != ERROR_FILE_EXISTS)
            return e;
    }
    TEntryIdentity moved;
    if (ReadEntryIdentityAt(fFiles->GetHandle(), trashName.c_str(), moved) != ERROR_SUCCESS ||
        !expected.SameEntry(moved)) {
        // Another entry took the name between the check and the rename (a
        // new one may even have the checked entry's inode number).
        PutBack(parent, name, trashName, originalPath);
        return ERROR_RETRY;
    }
    // A name whose .trashinfo is left from elsewhere moves the item on to the next one.
    for (;;) {
        const DWORD e =
            CreateFileExclusiveAt(fInfo->GetHandle(), (trashName + kTrashInfoExtension).c_str(), info);
        if (e == ERROR_SUCCESS)
            return ERROR_SUCCESS;
        DWORD failure = e;
        if (e == ERROR_FILE_EXISTS && ++attempt <= kMaxNameAttempts) {
            const std::string next = TrashName(name, attempt);
            failure = MoveEntryAt(fFiles->GetHandle(), trashName.c_str(), fFiles->GetHandle(), next.c_str());
            if (failure == ERROR_SUCCESS)
                trashName = next;
            if (failure == ERROR_SUCCESS || failure == ERROR_FILE_EXISTS)
                continue;
        }
        PutBack(parent, name, trashName, originalPath);
        return failure;
    }
}

void TTrashFolder::PutBack(const TSafeDirectoryPathPin& parent, const std::string& name,
                           const std::string& trashName, const std::string& originalPath) {
    // Never over what is under the name now; then the entry stays unlisted in
    // the files folder, and the log says where.
    if (MoveEntryAt(fFiles->GetHandle(), trashName.c_str(), parent.GetHandle(), name.c_str()) !=
        ERROR_SUCCESS)
        LogDiagnostic("ShellFileOperation", "Kept an entry that could not be put back in the Trash's files "
                                            "folder, without a .trashinfo. Path=\"" +
                                                originalPath + "\"; TrashName=\"" +
                                                JoinPath(GetPath(), "files/" + trashName) + "\"");
}

} // namespace bh
