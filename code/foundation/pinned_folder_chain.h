#pragma once
// The folders of a deletion, pinned one below the other. A boundary folder is
// pinned from "/" down; every folder below it is opened relative to the one
// above, never through a symbolic link, only on the boundary's file system,
// and, where the caller recorded its device and inode, only when it is still
// that folder. Consecutive folders share the pins of their common ancestors,
// so a walk costs one open per folder and holds one descriptor per level.

#include "platform/safe_directory_path_pin.h"
#include "platform/win32_error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// The device and inode recorded for a folder path; false when none was.
using TFolderIdentityLookup = TRecordedIdentityFunc;

// TSafeDirectoryPathPin::TryCreate and TryCreateChild with one Win32 code
// for every failure: ERROR_CANT_RESOLVE_FILENAME for a symbolic link.
DWORD PinDirectoryPath(const std::string& path, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                       const TRecordedIdentityFunc& recorded = {});
DWORD PinChildDirectory(const TSafeDirectoryPathPin& parent, const std::string& name,
                        std::unique_ptr<TSafeDirectoryPathPin>& pin);

class TPinnedFolderChain {
public:
    explicit TPinnedFolderChain(TFolderIdentityLookup recordedIdentity = {})
        : fRecordedIdentity(std::move(recordedIdentity)) {}

    // Pins `folder`, a normalised path at or below the normalised `boundary`.
    // Returns ERROR_SUCCESS with the pin (valid until the next call), or:
    // ERROR_CANT_RESOLVE_FILENAME when a folder on the way is a symbolic
    // link, ERROR_NOT_SAME_DEVICE when one below the boundary lies on
    // another file system, ERROR_RETRY when one (the boundary's ancestors
    // too) is no longer the folder recorded, or the failure
    // of opening one (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it
    // is gone).
    DWORD Pin(const std::string& folder, const std::string& boundary, const TSafeDirectoryPathPin*& pin);

    // The device of the pinned boundary.
    uint64_t GetBoundaryDevice() const { return fBoundaryDevice; }

    void Clear() { fChain.clear(); }

private:
    DWORD PinBoundary(const std::string& boundary);
    DWORD PinChild(const std::string& name);

    TFolderIdentityLookup fRecordedIdentity;
    std::vector<std::unique_ptr<TSafeDirectoryPathPin>> fChain; // the boundary first
    uint64_t fBoundaryDevice = 0;
};

} // namespace bh
