#pragma once
// Moving items into the current user's freedesktop.org Trash. The home
// Trash ($XDG_DATA_HOME/Trash) takes items of the file system it lives on; an
// item of another file system goes to $topdir/.Trash/$UID when
// $topdir/.Trash is a real folder with the sticky bit, else to
// $topdir/.Trash-$UID. Missing folders are created private to the user; every
// one is opened without following links. A move is a rename within one file
// system, never a copy.

#include "platform/entry_identity.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

// The home Trash (platform/trash_folders.h) with the data folder's symbolic
// links resolved, so that it can be pinned.
std::string GetHomeTrashPath();

class TTrashFolder {
public:
    // The Trash for items of the folder `itemFolder` (a normalised path
    // without symbolic links), created where it is missing.
    static DWORD Open(const std::string& itemFolder, std::unique_ptr<TTrashFolder>& trash);

    const std::string& GetPath() const { return fTrash->GetPath(); }

    // Moves `name` of the pinned folder `parent` into the Trash: a rename of
    // the entry into the files folder, which must then be the entry
    // `expected` names, and only then a new .trashinfo file naming
    // `originalPath`. Another entry is moved back (never over one under the
    // name by then: it then stays, without a .trashinfo and logged, in the
    // files folder) and the move refused with ERROR_RETRY. A move to another
    // file system is refused with ERROR_NOT_SAME_DEVICE. Given `detail`, it
    // says what a refused move's code leaves out (MoveEntryAt).
    DWORD MoveIn(const TSafeDirectoryPathPin& parent, const std::string& name,
                 const std::string& originalPath, const TEntryIdentity& expected,
                 TFailureDetail* detail = nullptr);

private:
    TTrashFolder() = default;
    void PutBack(const TSafeDirectoryPathPin& parent, const std::string& name, const std::string& trashName,
                 const std::string& originalPath);

    std::string fTopDirectory; // "" for the home Trash
    std::unique_ptr<TSafeDirectoryPathPin> fTrash, fFiles, fInfo;
};

} // namespace bh
