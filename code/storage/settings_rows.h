#pragma once
// Rows whose folders other programs' settings or per-profile layouts name:
// Stremio's cache, Dropbox's cache, Apple device backups, the site data of
// Firefox, Chrome and Edge, Spotify's storage, iCloud and OneDrive. Each
// routine counts folders of the scan tree in its row's builder; the "...Rows"
// routines read one user's places in the form of the volume.

#include "storage/consumer_analysis.h"

#include <string>

namespace bh {

// Stremio's server settings: its "cacheRoot" (relative to the settings
// file's folder) unless protected, else the default cache folder
// (stremio-cache at the scanned drive's root on a Windows volume).
void ReadStremioSettings(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                         TConsumerStorageBuilder& builder, const std::string& settingsFile,
                         const std::string& defaultCache);
// Dropbox's info file: the ".dropbox.cache" folder of every account.
void ReadDropboxInfo(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                     TConsumerStorageBuilder& builder, const std::string& infoFile);
// A MobileSync backup folder: one path per device backup (its child
// folders), else the folder itself; the folder becomes the primary path.
void AddAppleDeviceBackups(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                           const std::string& backupFolder);
// The "storage" folder of every profile of a Firefox profiles folder.
void AddFirefoxSiteData(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                        const std::string& profilesFolder);
// The six site-data folders of every child of a Chromium "User Data" folder.
void AddChromiumSiteData(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                         const std::string& userDataFolder);
// The storage folder a Spotify preference file configures, sorted into the
// offline and the configured row by its layout.
void AddSpotifyConfiguredStorage(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                 const std::string& preferenceFile);
// The locally present files of a cloud folder (not recalled on access).
void AddLocallyAvailableFolder(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                               const std::string& folder);

// One user's places, with the checks the analysis asks between them.
void AddStremioRows(const TConsumerAnalysis& analysis, const TConsumerUser& user);
void AddDropboxRows(const TConsumerAnalysis& analysis, const TConsumerUser& user);
void AddAppleDeviceBackupRows(const TConsumerAnalysis& analysis, const TConsumerUser& user);
// Firefox, Chrome or Edge.
void AddBrowserSiteDataRows(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                            TConsumerStorageKind kind);
// The default offline storage, then the configured storage.
void AddSpotifyRows(const TConsumerAnalysis& analysis, const TConsumerUser& user);
// iCloud's folders in the profile, then its package folders.
void AddICloudRows(const TConsumerAnalysis& analysis, const TConsumerUser& user);
// The OneDrive folders of every user, in sorted order, with a check before each.
void AddOneDriveRows(const TConsumerAnalysis& analysis);

} // namespace bh
