#pragma once
// Small path-based file helpers. Work below pinned folders uses the
// descriptor-based services instead.

#include "platform/win32_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// A regular file or anything that is not a folder; symbolic links count by their target.
bool FileExists(const std::string& path);
// A folder; a symbolic link to a folder counts.
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// The same, saying why not: ERROR_SUCCESS when the folder exists afterwards,
// else the Win32 code of the first folder that could not be made.
DWORD ForceDirectoriesError(const std::string& path);
// The same for the program's own folders below the user's data and config
// folders: what is created is private to the user (0700).
bool ForcePrivateDirectories(const std::string& path);
// Creates an empty file private to the user (0600) when none exists (a file
// that a library then fills, such as a database); an existing file of the
// user's loses its group and other permissions. False when it cannot.
bool EnsurePrivateFile(const std::string& path);

// The size of the entry itself (a symbolic link is not followed); -1 when it
// is missing or a folder.
int64_t GetFileSizeFromPath(const std::string& path);

// Both paths name the same file (device and inode, links followed).
bool IsSameFile(const std::string& a, const std::string& b);

// The running program's own file (/proc/self/exe).
std::string GetModuleFileName();

// The text a symbolic link holds; nothing when the path is no link.
std::optional<std::string> ReadSymbolicLinkText(const std::string& path);

// The whole file, or nothing with the Win32 code in `error`.
std::optional<std::string> ReadFileBytes(const std::string& path, DWORD* error = nullptr);
// The same for a file the kernel answers itself (below /proc or /sys), which
// no mount can hold: it may be read on the UI thread.
std::optional<std::string> ReadKernelFileBytes(const std::string& path, DWORD* error = nullptr);
// At most `maxBytes` of a regular file, opened without following a symbolic
// link in its last component and without blocking on a FIFO; `truncated`
// tells whether the file held more. Nothing, with the Win32 code in `error`,
// for a link (ERROR_CANT_RESOLVE_FILENAME), a folder (ERROR_DIRECTORY),
// anything else that is not a regular file (ERROR_ACCESS_DENIED) or a failure.
std::optional<std::string> ReadRegularFileHead(const std::string& path, size_t maxBytes, bool& truncated,
                                               DWORD* error = nullptr);
// Writes the file through a temporary beside it and a rename; returns the Win32 code.
DWORD WriteFileBytesAtomic(const std::string& path, const std::string& bytes);

// Appends bytes to a file held exclusively (flock) for the one write; a
// file created by the call is private to the user (0600) and first gets
// `prefixWhenCreated`; an existing one of the user's loses its group and
// other permissions. False when the file cannot be opened, is held by
// another writer, or the write fails.
bool AppendToFileExclusive(const std::string& path, const std::string& bytes,
                           const std::string& prefixWhenCreated);

// The folder part of a path (no trailing "/" unless it is "/"), and the name part.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
// The extension of the path's name with its dot: from the name's last "." on
// ("archive.tar.gz" gives ".gz", ".bashrc" itself); "" when the name has none.
std::string ExtractFileExt(std::string_view path);
// The extension that gives a file its type: ExtractFileExt of the path, but
// "" when the name's only dot leads it (".bashrc") or its last dot ends it
// ("notes.").
std::string ExtractTypeExtension(std::string_view path);
// The same as a view into Path.
std::string_view TypeExtensionIn(std::string_view path);
// The normalised form of a path: no trailing "/" except for "/" itself, no doubled "/".
std::string NormalizePath(const std::string& path);

} // namespace bh
