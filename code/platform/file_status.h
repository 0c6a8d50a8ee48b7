#pragma once
// The status of one file-system entry, read with statx() without following a
// symbolic link, in the program's terms.

#include "platform/file_attributes.h"
#include "platform/file_time.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

struct TFileStatus {
    TFileKind Kind = fkFile;
    uint32_t Mode = 0;       // st_mode: type and permission bits
    uint32_t Attributes = 0; // FILE_ATTRIBUTE_* bits
    uint32_t LinkCount = 0;
    uint32_t OwnerId = 0;     // st_uid
    bool IsMountRoot = false; // the root of a mounted file system (bind mounts too)
    uint64_t Device = 0;      // st_dev
    uint64_t Inode = 0;
    uint64_t Size = 0;          // logical size
    uint64_t AllocatedSize = 0; // st_blocks x 512
    FILETIME CreationTime;      // birth time, empty when the file system keeps none
    FILETIME LastAccessTime;
    FILETIME LastWriteTime;
    // The status change (st_ctime): what putting the modification time back cannot hide.
    FILETIME ChangeTime;
};

// What an entry of kind fkOther is.
enum class TSpecialFile : uint8_t {
    sfNone, // a file, folder or link
    sfSocket,
    sfFifo,
    sfDevice,
};
TSpecialFile SpecialFileOf(const TFileStatus& status);

// The status of `name` in the folder open on `dirFd`; an empty name gives the
// status of `dirFd` itself. `attributeName` is the name whose leading "."
// makes the entry hidden (normally `name`). Returns ERROR_SUCCESS or the
// Win32 code of the failure.
DWORD StatAt(int dirFd, const char* name, TFileStatus& out);
DWORD StatAt(int dirFd, const char* name, std::string_view attributeName, TFileStatus& out);

// The status of the entry at Path, of any length, without following its last
// component. A missing or non-folder component on the way gives
// ERROR_PATH_NOT_FOUND, a missing last component ERROR_FILE_NOT_FOUND.
DWORD StatPath(const std::string& path, TFileStatus& out);

// Holds the entry `name` of the folder open on dirFd itself (O_PATH, a
// symbolic link not followed), so that its status can still be read once
// its name is gone.
DWORD OpenEntryAt(int dirFd, const char* name, TUniqueFd& out);

// Nothing is at Path (a dangling symbolic link is something); false also
// when the path cannot be looked at (access denied).
bool IsEntryGone(const std::string& path);

} // namespace bh
