#pragma once
// Changes to the entries of a folder held open by a descriptor. Nothing here
// follows a symbolic link: a link is removed, moved or refused as itself.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// Removes `name` from the folder open on dirFd: a folder with rmdir
// semantics (it must be empty), anything else, a symbolic link included,
// with unlink. Given `detail`, it says what ERROR_ACCESS_DENIED leaves out
// (an EPERM, and the mark on the entry or the folder behind it).
DWORD RemoveEntryAt(int dirFd, const char* name, bool isDirectory, TFailureDetail* detail = nullptr);

// Renames an entry from one open folder to another, never replacing an
// existing entry (ERROR_FILE_EXISTS then). A move to another mounted file
// system is refused with ERROR_NOT_SAME_DEVICE; nothing is ever copied.
// `detail` as RemoveEntryAt's, of the entry and the folder it leaves.
DWORD MoveEntryAt(int fromDirFd, const char* fromName, int toDirFd, const char* toName,
                  TFailureDetail* detail = nullptr);

// Creates the folder `name` with the permission bits `mode` (less the umask).
// ERROR_ALREADY_EXISTS when an entry of that name exists, whatever it is.
DWORD MakeDirectoryAt(int dirFd, const char* name, uint32_t mode);

// Creates the new file `name` (never an existing one, never through a link)
// with the permission bits `mode` (less the umask; private to its owner by
// default) and writes `bytes` into it. A failed write removes the file again.
DWORD CreateFileExclusiveAt(int dirFd, const char* name, const std::string& bytes, uint32_t mode = 0600);

// Sets the permission bits of the file or folder open on fd.
DWORD SetModeOfOpenFile(int fd, uint32_t mode);

// Creates the symbolic link `name` holding `target` (never over an existing entry).
DWORD CreateSymbolicLinkAt(int dirFd, const char* name, const std::string& target);

// Gives the file or folder open on fd to the user and group.
DWORD SetOwnerOfOpenFile(int fd, uint32_t uid, uint32_t gid);

// Whether the file or folder open on fd (for reading) carries an access
// control list, or a default one for what is made inside it: entries beyond
// the owner, group and others bits, which may let other users write. False
// where the file system keeps none.
bool HasAccessControlList(int fd);

} // namespace bh
