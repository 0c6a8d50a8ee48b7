#include "fileops/validated_cache_root.h"

#include "foundation/diagnostic_log.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"

namespace bh {

namespace {

// The home folder as the user names it, links followed: the one folder of
// that identity, whatever path leads to it.
bool IsHomeFolder(const TFileStatus& folder) {
    std::string home = GetHomeFolder();
    TUniqueFd fd;
    TFileStatus status;
    return !home.empty() && OpenNamedDirectory(home, fd) == ERROR_SUCCESS &&
           StatAt(fd.Get(), "", status) == ERROR_SUCCESS && status.Device == folder.Device &&
           status.Inode == folder.Inode;
}

} // namespace

TProtectedFolderKind GetProtectedFolderKind(const TSafeDirectoryPathPin& pin) {
    if (pin.GetPath() == "/")
        return pfFileSystemRoot;
    TFileStatus folder, parent;
    if (StatAt(pin.GetHandle(), "", folder) != ERROR_SUCCESS)
        return pfNone;
    // Older kernels do not mark mount roots; a parent on another device tells too.
    if (folder.IsMountRoot ||
        (StatAt(pin.GetHandle(), "..", parent) == ERROR_SUCCESS && parent.Device != folder.Device))
        return pfMountRoot;
    return IsHomeFolder(folder) ? pfHomeFolder : pfNone;
}

std::string DescribeProtectedFolder(TProtectedFolderKind kind) {
    switch (kind) {
    case pfFileSystemRoot:
        return "the file-system root";
    case pfMountRoot:
        return "a mount root";
    case pfHomeFolder:
        return "the home folder";
    case pfNone:
        break;
    }
    return {};
}

bool PinValidatedCacheRoot(TValidatedCacheRoot& root) {
    root.Pin.reset();
    root.Protection = pfNone;
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(root.Path, pin, isReparsePoint, errorCode) ||
        pin->GetPath() != root.Path)
        return false;
    root.Protection = GetProtectedFolderKind(*pin);
    if (root.Protection != pfNone) {
        LogDiagnostic("ValidatedCacheRoot",
                      "Refused cache folder: " + DescribeProtectedFolder(root.Protection) +
                          " is never emptied as a cache folder. Path=\"" + root.Path + "\"");
        return false;
    }
    root.Pin = std::move(pin);
    return true;
}

bool VerifyValidatedCacheRoot(const TValidatedCacheRoot& root) {
    return root.Pin && root.Pin->Revalidate();
}

} // namespace bh
