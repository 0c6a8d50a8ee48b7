#pragma once
// File steps of publishing a finished file safely: a private new file that
// nothing else can be waiting at, flushing to the disk, replacing a file by
// a rename whose folder is flushed too, and rewriting a range in place.

#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Creates the empty file `path` for its owner only (0600), never an existing
// entry and never through a symbolic link (ERROR_FILE_EXISTS then).
DWORD CreatePrivateNewFile(const std::string& path);

// Flushes the file's data and metadata to the disk (the last component is
// not followed when it is a symbolic link).
DWORD FlushFileToDisk(const std::string& path);

// Renames `from` onto `to`, replacing a file there, then flushes the folder
// of `to` so that the rename itself survives a crash.
DWORD ReplaceFileDurably(const std::string& from, const std::string& to);

// Writes the whole file: a new file of the permission bits `mode` beside it,
// named "<name>.<random hex>.tmp" (never an existing entry, never through a
// link), flushed and renamed onto `path` with ReplaceFileDurably. A failure
// removes the temporary file and leaves `path` as it was.
DWORD WriteFileDurably(const std::string& path, std::string_view bytes, uint32_t mode);

// Writes `bytes` at `offset` of the existing file and flushes it to the disk;
// nothing else of the file changes.
DWORD WriteFileRangeDurably(const std::string& path, int64_t offset, std::string_view bytes);

// Sets the last-write time of the file, leaving its access time.
DWORD SetFileLastWriteTime(const std::string& path, const FILETIME& lastWriteTime);

// The permission bits a new file takes when it replaces `target`: the
// target's own when it is a regular file, else 0666 less the process's umask.
uint32_t ReplacementFileMode(const std::string& target);

// Sets the permission bits of the file, never through a symbolic link.
DWORD SetFileMode(const std::string& path, uint32_t mode);

// Removes the file (a symbolic link as itself); a missing file is ERROR_FILE_NOT_FOUND.
DWORD DeleteFileByPath(const std::string& path);

} // namespace bh
