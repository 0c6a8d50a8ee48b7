#pragma once
// The results folder of a scheduled run, pinned once from "/" without
// following a link, the folders missing on the way created as it goes.
// Every later step reaches the folder through the pin, so a folder on the
// way renamed or swapped for a link during the run changes nothing the run
// creates, renames, lists, reads or deletes. A run as root also refuses a
// folder on the way that another user could change: another user's folder,
// or one that others may write without the sticky bit.

#include "platform/safe_directory_path_pin.h"
#include "platform/win32_error.h"

#include <memory>
#include <string>

namespace bh {

enum class TOutputFolderOwner : uint8_t {
    User, // the run's own folders: links in the path are resolved once, first
    Root, // only folders no other user can change
};

class TScheduledOutputFolder {
public:
    TScheduledOutputFolder(std::string path, TOutputFolderOwner owner);

    // Pins the folder on the first call, creating what is missing; later
    // calls give the first call's result. A folder refused as unsafe gives
    // ERROR_ACCESS_DENIED with GetRefusal() saying why.
    DWORD Open();
    bool IsOpen() const { return fPin != nullptr; }
    const std::string& GetRefusal() const { return fRefusal; }

    // The folder as the run reaches it (a path through the pin): files named
    // below it are created, read and deleted in the pinned folder.
    std::string GetWorkPath() const;
    // The path a user is shown for a path below GetWorkPath() (the folder's
    // own path, then the rest); other paths as they are.
    std::string ShownPath(const std::string& workPath) const;
    const TSafeDirectoryPathPin& GetPin() const { return *fPin; }

    // The "Reports" folder inside, pinned without following a link; with
    // `create` it is made when missing. ERROR_CANT_RESOLVE_FILENAME for a
    // link, ERROR_FILE_NOT_FOUND when it is missing and not made.
    DWORD OpenReports(bool create, std::unique_ptr<TSafeDirectoryPathPin>& reports) const;

private:
    // The rule for each folder of the chain, "/" to the output folder.
    bool Accept(const TSafeDirectoryPathPin& folder, const std::string& path);

    std::string fPath;
    TOutputFolderOwner fOwner;
    bool fOpened = false;
    DWORD fError = ERROR_SUCCESS;
    std::string fRefusal;
    std::unique_ptr<TSafeDirectoryPathPin> fPin;
};

} // namespace bh
