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
std::string NormalizeSchedulePath(const std::string& path);

// The path lies on a network file system of the mount table (the process's
// own, or the one given).
bool IsNetworkPath(const std::string& path);
bool IsNetworkPath(const std::string& path, const std::vector<TMountEntry>& mounts);
// Absolute, without a NUL, and not on a network file system.
bool IsLocalFullPath(const std::string& path);
bool IsLocalFullPath(const std::string& path, const std::vector<TMountEntry>& mounts);

// Where a schedule's folders lie, as its OK checks them: the folder to scan
// is an existing local folder, and either folder lies on a network file
// system. Looks at the disk: off the UI thread.
struct TScheduleFolderCheck {
    bool ScanFolderIsLocal = false;
    bool OnNetwork = false;
};
TScheduleFolderCheck CheckScheduleFolders(const std::string& scanPath, const std::string& outputDirectory);

// A folder name from a schedule name: the characters Windows refuses in
// names become one "_" a run, at most 120 characters, never empty or a
// reserved device name (the folder may be copied to such a system).
std::string SanitizeScheduleName(const std::string& name);
bool IsReservedDeviceName(const std::string& name);

// "<saved scans>/Scheduled".
std::string GetScheduledFolder();
// "<saved scans>/Scheduled/<sanitised name>".
std::string GetScheduledOutputFolder(const std::string& name);
// The first of the name's folder, "<base> (2)", "<base> (3)" ... that is
// Current or free on the disk, and is none of Reserved.
std::string GetUniqueScheduledOutputFolder(const std::string& name, const std::vector<std::string>& reserved,
                                           const std::string& current);
// A direct child of the Scheduled folder.
bool IsManagedScheduledFolder(const std::string& path);

} // namespace bh
