#pragma once
// Drives and volumes. A drive is a mounted file system and its root the mount
// point; the root file system plays the part of the system drive "C:".

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The system disk's score: 8.0 for a solid-state disk under "/", 5.9 for a
// rotational one, -1.0 when it cannot be told.
double QueryWinSatDiskScore();

// True when the path is on the root file system and the system disk scores
// 7.9 or more. The score is queried once per process and kept.
bool IsFastSystemDisk(const std::string& path);

// The volume's total size and the bytes free to the caller.
bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes);

// The path is the mount point of a local (not network) file system of drive
// type removable or fixed; respectively of type fixed.
bool IsLocalDriveRoot(const std::string& path);
bool IsFixedDriveRoot(const std::string& path);

// The file-system name of the volume that holds the path ("NTFS", "FAT32",
// "exFAT", "ext4", ...); "" with the Win32 code when there is none.
std::string GetFileSystemNameWithError(const std::string& path, DWORD& errorCode);
std::string GetFileSystemName(const std::string& path);

// Linux has no drive letters: "/" for a path on the root file system, else
// the first character of the last name of the mount point that holds it
// (/media/anna/Backup gives "B"). Raises Exception "GetDriveLetter: empty path".
char32_t GetDriveLetter(const std::string& path);

} // namespace bh
