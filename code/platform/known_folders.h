#pragma once
// The per-user folders of the XDG base-directory and user-directory rules.
// Every function returns a path without a trailing "/" ("" when none can be
// found) and creates nothing.

#include <string>

namespace bh {

std::string GetHomeFolder();           // $HOME, else the password database
std::string GetLocalAppDataFolder();   // $XDG_DATA_HOME, else ~/.local/share
std::string GetRoamingAppDataFolder(); // $XDG_CONFIG_HOME, else ~/.config
std::string GetCacheFolder();          // $XDG_CACHE_HOME, else ~/.cache
std::string GetTempFolder();           // $TMPDIR, else /tmp

// A user directory from ~/.config/user-dirs.dirs ("DOCUMENTS", "DOWNLOAD",
// "PICTURES", "MUSIC", "VIDEOS", "DESKTOP", "TEMPLATES", "PUBLICSHARE"); the
// usual English default below the home folder when the file names none.
std::string GetUserDirectory(const std::string& key);
// The same for the user whose home and configuration folder are given.
std::string GetUserDirectoryIn(const std::string& home, const std::string& configHome,
                               const std::string& key);
inline std::string GetDocumentsFolder() {
    return GetUserDirectory("DOCUMENTS");
}
inline std::string GetDownloadsFolder() {
    return GetUserDirectory("DOWNLOAD");
}

// Joins a folder and a relative part with one "/".
std::string JoinPath(const std::string& folder, const std::string& relative);

} // namespace bh
