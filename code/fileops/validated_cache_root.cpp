#include "fileops/validated_cache_root.h"

#include "foundation/diagnostic_log.h"
#include "platform/acting_user.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"

namespace bh {

namespace {

// Our home folder and, elevated on a user's behalf, that user's.
std::vector<std::string> HomeFolders() {
    std::vector<std::string> homes{GetHomeFolder()};
    if (TActingUser user = GetActingUser(); user.ForInvokingUser)
        homes.push_back(user.Home);
    return homes;
}

// A home folder as the user names it, links followed: the one folder of
// that identity, whatever path leads to it.
bool IsHomeFolder(const TFileStatus& folder) {
    for (const std::string& home : HomeFolders()) {
        TUniqueFd fd;
        TFileStatus status;
        if (!home.empty() && OpenNamedDirectory(home, fd) == ERROR_SUCCESS &&
            StatAt(fd.Get(), "", status) == ERROR_SUCCESS && status.Device == folder.Device &&
            status.Inode == folder.Inode)
            return true;
    }
    return false;
}

// The folders right below "/" that hold the system. The pinned path has no
// symbolic link in it, so "/lib" here is the real folder.
bool IsSystemFolder(const std::string& path) {
    static const char* const kFolders[] = {"/usr", "/etc", "/var",  "/bin",  "/sbin",
                                           "/opt", "/srv", "/boot", "/root", "/lib"};
    for (const char* folder : kFolders)
        if (path == folder)
            return true;
    // lib32, lib64, libx32 and their kin.
    return path.rfind("/lib", 0) == 0 && path.find('/', 1) == std::string::npos;
}

// A folder on the way to the home folder, as the user names it and as it
// really lies (/home for /home/anna; /var and /var/home when /home leads to
// /var/home).
bool IsHomeAncestor(const std::string& path) {
    for (const std::string& home : HomeFolders())
        for (const std::string& form : {NormalizeDirectoryPath(home), ResolvePathForMounts(home)})
            if (!form.empty() && form != path && IsPathWithinRoot(form, path))
                return true;
    return false;
}

} // namespace

TProtectedFolderKind GetProtectedFolderKind(const TSafeDirectoryPathPin& pin) {
    if (pin.GetPath() == "/")
        return pfFileSystemRoot;
    if (IsSystemFolder(pin.GetPath()))
        return pfSystemFolder;
    if (IsHomeAncestor(pin.GetPath()))
        return pfHomeAncestor;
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
    case pfHomeAncestor:
        return "a folder above the home folder";
    case pfSystemFolder:
        return "a system folder";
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
