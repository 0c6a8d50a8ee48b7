#pragma once
// Lists folders with getdents64() and reads each entry's status with statx()
// relative to the folder's descriptor. One enumerator per worker thread: it
// reuses its buffers from folder to folder.

#include "platform/file_status.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TDirectoryEntry {
    // The name's bytes, followed by a NUL in memory (Name.data() is a C string).
    std::string_view Name;
    // Valid when StatError is ERROR_SUCCESS; otherwise only Kind and the
    // attributes that follow from it and the name are known.
    TFileStatus Status;
    DWORD StatError = ERROR_SUCCESS;
    // The root of another mounted file system (its device differs from the
    // folder's, or it is a mount root such as a bind mount): never descend.
    bool IsMountPoint = false;
};

// The entries of a listed folder that the mount table shows as mount points,
// by name, with the folder's path: their status is read off the listing's
// thread within AnswerWithinMs (platform/mount_point_status.h), so that a
// file system that does not answer holds the listing no longer. One that did
// not answer in time is listed with StatError ERROR_TIMEOUT, as a mount point.
struct TListedMountPoints {
    std::string FolderPath;
    std::vector<std::string> Names;
    uint32_t AnswerWithinMs = 0;

    // The path of the entry `name` of the folder.
    std::string PathOf(std::string_view name) const {
        return FolderPath + (FolderPath.ends_with('/') ? "" : "/") + std::string(name);
    }
};

// Whether a listing reads each entry's status (statx) or only the names and
// the types the listing itself gives (fkOther where the file system gives none).
enum class TListingDetail : uint8_t { Status, NamesAndTypes };

class TDirectoryEnumerator {
public:
    TDirectoryEnumerator();
    TDirectoryEnumerator(const TDirectoryEnumerator&) = delete;
    TDirectoryEnumerator& operator=(const TDirectoryEnumerator&) = delete;

    // Lists the folder open on `dirFd` from its start, without "." and "..".
    // Returns ERROR_SUCCESS, or the Win32 code of the failed read; the entries
    // read before a failure are kept. Entries that vanish between the listing
    // and their status are left out. Results stay valid until the next call.
    DWORD List(int dirFd, TListingDetail detail = TListingDetail::Status);
    // The same for a folder opened for this listing and never read from,
    // whose status was read from `dirFd` when it was opened (a new pin's):
    // neither is read again. The status of the mount points named in
    // `mounts` is read as TListedMountPoints says.
    DWORD List(int dirFd, TListingDetail detail, const TFileStatus& folder,
               const TListedMountPoints* mounts = nullptr);

    // The next part of the folder's listing from the descriptor's position
    // (from its start with `restart`): as much as one read of the kernel's
    // listing gives, so that a folder of any size is held a bounded part at
    // a time. `more` is false once the listing reached its end.
    DWORD ListPart(int dirFd, TListingDetail detail, bool restart, bool& more);

    std::span<const TDirectoryEntry> Entries() const { return fEntries; }
    // The status of the listed folder itself.
    const TFileStatus& Folder() const { return fFolder; }

private:
    // The entries from the descriptor's position on: to the end, or one
    // read's worth with `more` set to whether the listing goes on.
    DWORD ListFromPosition(int dirFd, TListingDetail detail, bool* more = nullptr,
                           const TListedMountPoints* mounts = nullptr);

    std::unique_ptr<char[]> fBuffer;
    std::vector<TDirectoryEntry> fEntries;
    std::string fNames; // every name with its NUL, in listing order
    std::vector<size_t> fOffsets;
    TFileStatus fFolder;
};

// Opens the folder `name` inside the folder open on `dirFd`, for listing or
// only to hold its place (O_PATH), never following a symbolic link. Returns
// ERROR_SUCCESS or the Win32 code: a symbolic link gives
// ERROR_CANT_RESOLVE_FILENAME, anything else that is not a folder
// ERROR_DIRECTORY.
DWORD OpenDirectoryAt(int dirFd, const char* name, TUniqueFd& out, bool forListing = true);

// Opens a folder by path for listing; the last component is not followed
// when it is a symbolic link.
DWORD OpenDirectory(const std::string& path, TUniqueFd& out);

// Opens a folder that the user names for listing, following a symbolic link
// at the end too.
DWORD OpenNamedDirectory(const std::string& path, TUniqueFd& out);

// Raises the soft limit of open descriptors to the hard limit.
void RaiseOpenFileLimit();

} // namespace bh
