#pragma once
// The paths and names of schedules: a path as a schedule keeps it, whether
// it is local, and the results folders below the saved-scans folder's
// "Scheduled" folder. Paths and names compare exactly, as Linux names do.

#include <string>
#include <vector>

namespace bh {

struct TMountEntry;

// Trimmed of blanks and control characters, one pair of enclosing double
// quotes dropped, and one trailing "/" removed (never from "/").
std::string NormalizeSchedulePath(const std::string& Path);

// The path lies on a network file system of the mount table (the process's
// own, or the one given).
bool IsNetworkPath(const std::string& Path);
bool IsNetworkPath(const std::string& Path, const std::vector<TMountEntry>& Mounts);
// Absolute, without a NUL, and not on a network file system.
bool IsLocalFullPath(const std::string& Path);
bool IsLocalFullPath(const std::string& Path, const std::vector<TMountEntry>& Mounts);

// A folder name from a schedule name: the characters Windows refuses in
// names become one "_" a run, at most 120 characters, never empty or a
// reserved device name (the folder may be copied to such a system).
std::string SanitizeScheduleName(const std::string& Name);
bool IsReservedDeviceName(const std::string& Name);

// "<saved scans>/Scheduled".
std::string GetScheduledFolder();
// "<saved scans>/Scheduled/<sanitised name>".
std::string GetScheduledOutputFolder(const std::string& Name);
// The first of the name's folder, "<base> (2)", "<base> (3)" ... that is
// Current or free on the disk, and is none of Reserved.
std::string GetUniqueScheduledOutputFolder(const std::string& Name, const std::vector<std::string>& Reserved,
                                           const std::string& Current);
// A direct child of the Scheduled folder.
bool IsManagedScheduledFolder(const std::string& Path);

} // namespace bh
