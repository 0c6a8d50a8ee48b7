#pragma once
// The folders of the scan-target menu and their icons. Windows' known folders
// become the XDG user directories, the home folder and the temporary folder,
// and the XDG and system folders that play the part of Windows' program
// folders, named as Linux knows them; folders without a Linux counterpart
// (OneDrive and the other cloud folders, Camera Roll, Contacts, Saved Games,
// the public libraries, 32-bit program files, CD Burning, ...) have no entry.

#include <string>
#include <vector>

namespace bh {

enum class TScanTargetGroup { stgMyFolders, stgPublicShared, stgProgramFolders };

struct TScanTargetFolder {
    TScanTargetGroup Group;
    std::string Caption;
    std::string Path;
};

// The entries in menu order, each with the folder it names, whether it
// exists or not. Reads the user's folder settings: off the UI thread.
std::vector<TScanTargetFolder> ListScanTargetFolders();

// The entries in menu order, each with the folder it names when that folder
// exists (the menu drops the others and repeats of a path). Looks at the
// disk: off the UI thread.
std::vector<TScanTargetFolder> GetScanTargetFolders();

// A user directory that the menu shows with an icon of its own.
struct TPlaceIcon {
    std::string Path;
    const char* Icon = nullptr;
};

// The user directories' places and icons. Reads the user's folder settings:
// off the UI thread.
std::vector<TPlaceIcon> ReadPlaceIcons();

// The name of the Breeze icon of a folder of the menu: the place icons of the
// home folder, the temporary folder and the user directories read
// (`places`), the drive icons of mount points ("/" and removable media have
// their own), else "folder". From the environment, `places` and the mount
// table alone: any thread.
std::string ScanTargetIconName(const std::string& path, const std::vector<TPlaceIcon>& places);

// The most recent folders first, at most `count` of them; `recentFiles` is
// oldest first.
std::vector<std::string> NewestRecentFolders(const std::vector<std::string>& recentFiles, size_t count);

// Adds a scanned folder to the recent list (oldest first): while it holds
// more than 30 entries the oldest goes; an equal entry is taken out; the
// folder goes to the end. At most 31 entries remain.
void AddRecentFolderTo(std::vector<std::string>& recentFiles, const std::string& folder);

} // namespace bh
