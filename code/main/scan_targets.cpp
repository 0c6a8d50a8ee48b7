/*
 * Resolves the folders offered as scan targets, picks an icon name for a path and maintains the
 * recent-folder list. ListScanTargetFolders builds the table of captions and paths, and
 * GetScanTargetFolders takes that table and blanks the paths that are not on disk. ReadPlaceIcons
 * supplies the places that ScanTargetIconName later matches a path against. Nothing is kept
 * between calls: the place table and the recent list belong to the caller.
 */
#include "main/scan_targets.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"

#include <algorithm>

namespace bh {

namespace {

using enum TScanTargetGroup;

constexpr size_t kMaxRecentBeforeAdd = 30;

} // namespace

std::vector<TScanTargetFolder> ListScanTargetFolders() {
    // Read once because two entries use it: when it is empty, Screenshots stays empty too instead
    // of becoming a path joined to nothing.
    const std::string pictures = GetUserDirectory("PICTURES");
    std::vector<TScanTargetFolder> entries = {
        {stgMyFolders, "Home", GetHomeFolder()},
        {stgMyFolders, "Desktop", GetUserDirectory("DESKTOP")},
        {stgMyFolders, "Documents", GetDocumentsFolder()},
        {stgMyFolders, "Downloads", GetDownloadsFolder()},
        {stgMyFolders, "Pictures", pictures},
        {stgMyFolders, "Screenshots", pictures.empty() ? std::string() : JoinPath(pictures, "Screenshots")},
        {stgMyFolders, "Videos", GetUserDirectory("VIDEOS")},
        {stgMyFolders, "Music", GetUserDirectory("MUSIC")},
        {stgMyFolders, "Templates", GetUserDirectory("TEMPLATES")},
        {stgPublicShared, "Public", GetUserDirectory("PUBLICSHARE")},
        // The Linux places that stand for Windows' program folders: the
        // application data, the caches and the programs of the user and of
        // the system. The menu shows each path beside its name.
        {stgProgramFolders, "Temporary Files", GetTempFolder()},
        {stgProgramFolders, "Settings", GetRoamingAppDataFolder()},
        {stgProgramFolders, "Application Data", GetLocalAppDataFolder()},
        {stgProgramFolders, "Cache", GetCacheFolder()},
        {stgProgramFolders, "User Programs", JoinPath(GetHomeFolder(), ".local")},
        {stgProgramFolders, "System Application Data", "/var/lib"},
        {stgProgramFolders, "System Cache", "/var/cache"},
        {stgProgramFolders, "Programs", "/usr"},
        {stgProgramFolders, "Program Libraries", "/usr/lib"},
        {stgProgramFolders, "Add-on Programs", "/opt"},
    };
    return entries;
}

std::vector<TScanTargetFolder> GetScanTargetFolders() {
    std::vector<TScanTargetFolder> entries = ListScanTargetFolders();
    // A missing folder loses its path but keeps its entry, so the order and number of entries
    // match ListScanTargetFolders. Paths already empty skip the disk lookup.
    for (TScanTargetFolder& entry : entries)
        if (!entry.Path.empty() && !DirectoryExists(entry.Path))
            entry.Path.clear();
    return entries;
}

std::vector<TPlaceIcon> ReadPlaceIcons() {
    return {
        {GetUserDirectory("DESKTOP"), "user-desktop"},
        {GetDocumentsFolder(), "folder-documents"},
        {GetDownloadsFolder(), "folder-download"},
        {GetUserDirectory("PICTURES"), "folder-pictures"},
        {GetUserDirectory("VIDEOS"), "folder-videos"},
        {GetUserDirectory("MUSIC"), "folder-music"},
        {GetUserDirectory("TEMPLATES"), "folder-templates"},
        {GetUserDirectory("PUBLICSHARE"), "folder-publicshare"},
    };
}

// The order of the tests decides when a path fits several: if the desktop directory is the home
// folder itself, the result is "user-home". Paths are compared as exact strings, so "/home/u/"
// does not match "/home/u".
std::string ScanTargetIconName(const std::string& path, const std::vector<TPlaceIcon>& places) {
    if (const std::string home = GetHomeFolder(); !home.empty() && path == home)
        return "user-home";
    // The first match wins, so two user directories that share a path both get the icon listed
    // earlier.
    for (const TPlaceIcon& place : places)
        if (!place.Path.empty() && place.Path == path)
            return place.Icon;
    if (const std::string temp = GetTempFolder(); !temp.empty() && path == temp)
        return "folder-temp";
    // Tested ahead of the mount table, where "/" would match as a mount point and get a plain
    // drive icon.
    if (path == "/")
        return "drive-harddisk-root";
    // From the mount table alone: a mount that does not answer is never asked.
    const std::vector<TMountEntry> mounts = ReadMountTable();
    // Only the mount point itself gets a drive icon: with a volume at "/mnt/usb", the path
    // "/mnt/usb/photos" falls through to "folder".
    if (const TMountEntry* mount = FindMountOf(mounts, path); mount && mount->MountPoint == path)
        return GetMountDriveType(*mount) == DRIVE_REMOVABLE ? "drive-removable-media" : "drive-harddisk";
    return "folder";
}

std::vector<std::string> NewestRecentFolders(const std::vector<std::string>& recentFiles, size_t count) {
    std::vector<std::string> newest;
    // Walks from the back, where the newest entries are: a, b, c with a count of 2 gives c, b.
    for (auto it = recentFiles.rbegin(); it != recentFiles.rend() && newest.size() < count; ++it)
        newest.push_back(*it);
    return newest;
}

void AddRecentFolderTo(std::vector<std::string>& recentFiles, const std::string& folder) {
    // Trimming comes before the duplicate is looked for: 31 entries drop to 30, then to 29 if the
    // folder was among them, and end at 30 with it appended, or at 31 if it was new. `folder` must
    // not refer to an element of the list, since the erasures would change it before it is
    // appended.
    while (recentFiles.size() > kMaxRecentBeforeAdd)
        recentFiles.erase(recentFiles.begin());
    std::erase(recentFiles, folder);
    recentFiles.push_back(folder);
}

} // namespace bh
