#pragma once
// The Recycle Bin is the freedesktop.org Trash: the home trash
// $XDG_DATA_HOME/Trash holds what is deleted from the home file system; any
// other mounted file system keeps the user's trash at $topdir/.Trash/$UID
// (only when $topdir/.Trash is a folder, not a symbolic link, with the sticky
// bit) or at $topdir/.Trash-$UID. A trash keeps each item in files/ and a
// .trashinfo file per item in info/.

#include "platform/entry_identity.h"
#include "platform/process_held_entries.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// $XDG_DATA_HOME/Trash; "" when there is no data folder.
std::string GetHomeTrashFolder();
// The user's trash folders that the rules allow below a mount point, whether
// they exist yet or not.
std::vector<std::string> GetMountTrashFolders(const std::string& mountPoint);
// The home trash and the trash folders of every mount point, each once.
std::vector<std::string> GetTrashFolders(const std::vector<std::string>& mountPoints);
// The trash folders that take what is moved to the Trash from below `path`:
// the home trash on the home's file system, else those of its mount point.
std::vector<std::string> GetTrashFoldersTaking(const std::string& path);

struct TTrashUsage {
    int64_t Size = 0;     // bytes on disk
    int64_t NumItems = 0; // the entries of files/
    // Asked with the processes' holdings: the items a process holds, or
    // something below them, which are in neither number above.
    int64_t HeldItems = 0;
};

// Pins a trash folder of the user `uid` as the freedesktop.org rules allow
// it: the folder itself is no symbolic link (the path above it is
// resolved), the user owns it and nobody else may write into it, as the
// Trash writer makes it; and for "<top>/.Trash/<uid>", "<top>/.Trash" is a
// real folder (no link) with the sticky bit. ERROR_CANT_RESOLVE_FILENAME for
// a link on the way, ERROR_ACCESS_DENIED for a folder that is not the
// user's own (one another user put on a shared mount) or a shared ".Trash"
// without the sticky bit, else the code of the failure.
DWORD PinUserTrashFolder(const std::string& trashFolder, uint32_t uid,
                         std::unique_ptr<TSafeDirectoryPathPin>& pin);
// The same for the process's own user.
DWORD PinOwnTrashFolder(const std::string& trashFolder, std::unique_ptr<TSafeDirectoryPathPin>& pin);

// Adds the items of a trash: their number and the disk space they take
// (blocks x 512, as `du -B1` counts; a folder with everything in it, where a
// valid entry of the trash's "directorysizes" cache stands in for the walk).
// A trash or files/ folder that does not exist, or a trash that is not the
// user's own (PinOwnTrashFolder), adds nothing. Returns the Win32 code when
// files/ exists but cannot be listed, or ERROR_CANCELLED once `isCancelled`
// (asked per folder) said so; usage is then unchanged. With `held`, the
// items it holds count as held items apart.
DWORD AddTrashUsage(const std::string& trashFolder, TTrashUsage& usage,
                    const std::function<bool()>& isCancelled = {}, const THeldEntries* held = nullptr);

} // namespace bh
