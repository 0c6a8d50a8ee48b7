#pragma once
// Drives and volumes. A drive is a mounted file system and its root the mount
// point; the root file system plays the part of the system drive "C:".

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The score of the disk under "/": 8.0 when it is fast (platform/disk_speed.h),
// 5.9 when not, -1.0 when there is no root mount.
double QueryWinSatDiskScore();

// True when the disk that holds the path is fast (platform/disk_speed.h):
// every file system is asked, not only the system disk's.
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
