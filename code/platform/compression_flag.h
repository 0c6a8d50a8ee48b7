#pragma once
// The compression attribute of a file or folder: the FS_COMPR_FL inode flag,
// which btrfs honours and most other file systems refuse.

#include "platform/win32_error.h"

#include <string>

namespace bh {

// Sets or clears the flag on the folder open on `fd`. Returns ERROR_SUCCESS
// or the Win32 code: ERROR_NOT_SUPPORTED where the file system does not
// compress what the flag marks (all but btrfs and f2fs; ext4 would keep the
// bare bit). Clearing works wherever the flag exists.
DWORD SetCompressionFlag(int fd, bool compress);

// Sets or clears the flag on the entry `name` of the folder open on `dirFd`,
// never following a symbolic link: ERROR_CANT_RESOLVE_FILENAME for a
// symbolic link, ERROR_NOT_SUPPORTED for anything that is neither a regular
// file nor a folder (devices and FIFOs are never opened).
DWORD SetCompressionFlagAt(int dirFd, const char* name, bool compress);

// The file system that holds `path` compresses what the flag marks; true
// when it cannot be told (the path's own errors come when it is changed).
bool FileSystemCompressesFiles(const std::string& path);

} // namespace bh
