/*
 * Finds the folders in which other programs keep caches, backups, site data and cloud files, and
 * adds them to the builder of the matching storage kind. The Rows routines fetch that builder,
 * take the places from the Linux locations or join Windows relative paths to the user's base
 * folders, and hand them to helpers that read a settings file or look folders up in the scan tree.
 * A Stremio, Dropbox or Spotify settings file that cannot be read adds nothing. Calls to the
 * analysis's Check stand between the steps, and the OneDrive routine covers all users in one call.
 */
#include "storage/settings_rows.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"
#include "storage/collected_paths.h"
#include "storage/configured_folders.h"
#include "storage/configured_path.h"
#include "storage/fixed_location_rows.h"
#include "storage/json_settings.h"
#include "storage/onedrive_folders.h"
#include "storage/spotify_settings.h"

namespace bh {

namespace {

// Looked up by name as direct children of a profile folder; other folders of the profile stay out
// of the row.
const char* const kChromiumSiteDataFolders[] = {"IndexedDB",   "Local Storage", "Service Worker",
                                                "File System", "Storage",       "WebStorage"};

// Relative to the user's local application data. Both the "Storage" folder and the "prefs" file
// are sought below it.
constexpr char kSpotifyStorePackage[] = "Packages\\SpotifyAB.SpotifyMusic_zpdnekdrzrea0\\LocalState\\Spotify";

// A location below one of the user's base folders; "" when the base is unknown.
std::string Below(const TConsumerAnalysis& analysis, const std::string& base, const char* relative) {
    // Emptiness carries through a chain: with LocalAppData unknown, the Spotify package folder is
    // "", its "prefs" is "" as well, and AddSpotifyConfiguredStorage stops there. Joining
    // regardless would turn an unknown base into a relative path.
    return base.empty() ? std::string() : analysis.JoinLocation(base, relative);
}

TConsumerStorageBuilder& BuilderOf(const TConsumerAnalysis& analysis, TConsumerStorageKind kind) {
    // The analysis must hold a builder for `kind`, because the pointer is dereferenced without a
    // test.
    return *analysis.FindBuilder(kind);
}

} // namespace

void ReadStremioSettings(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                         TConsumerStorageBuilder& builder, const std::string& settingsFile,
                         const std::string& defaultCache) {
    const std::optional<nlohmann::json> settings =
        ReadJsonObjectFile(settingsFile, TJsonObjectCount::One, analysis.GetCancellationCheck());
    // Without a readable settings file even the default cache is left out; the default counts only
    // when a file was read and names no cacheRoot.
    if (!settings)
        return;
    const std::string cacheRoot = ReadJsonString(settings, "cacheRoot");
    // A cacheRoot that is named replaces the default, whether or not the folder ends up being
    // added. The settings file's own folder goes along as the base for a relative value.
    if (!cacheRoot.empty())
        AddConfiguredFolderIfAllowed(analysis, user, builder, cacheRoot, ExtractFileDir(settingsFile));
    else
        AddKnownFolder(analysis, builder, defaultCache);
}

void ReadDropboxInfo(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                     TConsumerStorageBuilder& builder, const std::string& infoFile) {
    const std::optional<nlohmann::json> info =
        ReadJsonObjectFile(infoFile, TJsonObjectCount::One, analysis.GetCancellationCheck());
    if (!info)
        return;
    // One member per account.
    for (const auto& [name, account] : info->items()) {
        // A member that is not an object holds no account path; it is passed over and the
        // remaining accounts are still read.
        if (!account.is_object())
            continue;
        const std::string folder =
            NormalizeConfiguredPath(ReadJsonString(account, "path"), {}, user.Home, user.Settings);
        // An account whose path is missing or cannot be normalised gives "" and is skipped.
        // Otherwise only the cache below it is added: for "/data/Dropbox" that is
        // "/data/Dropbox/.dropbox.cache", not the synchronised files beside it.
        if (!folder.empty())
            AddKnownFolder(analysis, builder, analysis.JoinLocation(folder, ".dropbox.cache"));
    }
}

void AddAppleDeviceBackups(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                           const std::string& backupFolder) {
    TIndexedFolder* folder = analysis.FindFolder(backupFolder);
    if (!folder)
        return;
    // Set on each call that finds its folder, so when both of a user's backup places were scanned,
    // the path of the later call replaces the earlier one.
    builder.Info().PrimaryPath = folder->GetFullPath();
    // With no child folders the folder is added whole, so files lying directly in it still count.
    // Once there are device folders, only those are added and loose files beside them are not.
    if (folder->GetFolders().empty()) {
        builder.AddFolder(folder);
        return;
    }
    for (TIndexedFolder* device : folder->GetFolders())
        builder.AddFolder(device);
}

void AddFirefoxSiteData(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                        const std::string& profilesFolder) {
    TIndexedFolder* profiles = analysis.FindFolder(profilesFolder);
    if (!profiles)
        return;
    // The profile list of Firefox is not read: each child folder is tried as a profile, whatever
    // its name.
    for (TIndexedFolder* profile : profiles->GetFolders()) {
        analysis.Check();
        builder.AddFolder(analysis.FindChildFolder(profile, "storage"));
    }
}

void AddChromiumSiteData(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                         const std::string& userDataFolder) {
    TIndexedFolder* userData = analysis.FindFolder(userDataFolder);
    if (!userData)
        return;
    // Children are not tested for being profiles. A child such as "Default" can give up to six
    // folders, and one that holds none of the names has nothing to give.
    for (TIndexedFolder* profile : userData->GetFolders()) {
        analysis.Check();
        for (const char* name : kChromiumSiteDataFolders)
            builder.AddFolder(analysis.FindChildFolder(profile, name));
    }
}

// Sorts the configured folder by what it looks like. A recognised cache is dropped, recognised
// offline storage goes to the offline row, and anything else is examined further through its name
// and its "Data" and "Storage" children.
void AddSpotifyConfiguredStorage(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                 const std::string& preferenceFile) {
    std::string configured;
    if (preferenceFile.empty() ||
        !TryReadSpotifyConfiguredStorage(preferenceFile, user.Home, user.Settings, configured))
        return;
    // Both tests run before a builder is touched, so a preference that points at a protected
    // folder or another drive leaves no trace in either row.
    if (IsProtectedFolderPath(analysis, user, configured) || !analysis.IsOnScannedDrive(configured))
        return;
    TConsumerStorageBuilder& offline = BuilderOf(analysis, cskSpotifyOfflineStorage);
    TConsumerStorageBuilder& custom = BuilderOf(analysis, cskSpotifyConfiguredStorage);
    TIndexedFolder* folder = analysis.FindFolder(configured);
    // The two recognised kinds return from inside the switch; the code below it deals with
    // unrecognised folders alone.
    switch (ClassifySpotifyStorageFolder(configured, folder)) {
    case TSpotifyStorageKind::Cache:
        return; // reclaimable data, not storage to review
    case TSpotifyStorageKind::OfflineStorage:
        offline.AddFolder(folder);
        return;
    case TSpotifyStorageKind::Unrecognised:
        break;
    }
    // The preference may name the "Data" folder itself. It is then counted as it stands, without a
    // search for children of the same names inside it.
    if (SameTextAscii(LastPathComponent(configured), "Data")) {
        custom.AddFolder(folder);
        return;
    }
    // For a configured "/music/sp" holding both children, "Storage" goes to the offline row and
    // "Data" to the configured row, each counted separately instead of the parent.
    TIndexedFolder* data = analysis.FindChildFolder(folder, "Data");
    TIndexedFolder* storage = analysis.FindChildFolder(folder, "Storage");
    offline.AddFolder(storage);
    // "Data" is classified on its own, since it can be a cache although its parent was not
    // recognised. Such a cache is left out.
    if (data && ClassifySpotifyStorageFolder(data->GetFullPath(), data) != TSpotifyStorageKind::Cache)
        custom.AddFolder(data);
    // Only when neither child exists is the configured path itself handed on. A "Data" child
    // dropped as a cache still counts as found here, which keeps the cache from coming back in
    // through its parent.
    if (!data && !storage)
        AddScannedFolderPath(analysis, custom, configured);
}

void AddLocallyAvailableFolder(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                               const std::string& folderPath) {
    TIndexedFolder* folder = analysis.FindFolder(folderPath);
    if (!folder)
        return;
    // Both sums start at zero and are filled by the walk over the folder, which takes the
    // cancellation check because a cloud folder can be large.
    int64_t amount = 0, items = 0;
    MeasureLocallyAvailableFiles(folder, amount, items, analysis.GetCancellationCheck());
    // The row receives the measured sums rather than the folder's full size, which would include
    // files that are present in the cloud only.
    builder.AddPathAmount(folder->GetFullPath(), amount, items, 0, TPathOverlaps::Collapse);
}

void AddStremioRows(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    TConsumerStorageBuilder& builder = BuilderOf(analysis, cskStremioCache);
    if (const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations()) {
        ReadStremioSettings(analysis, user, builder, l->StremioSettingsFile, l->StremioDefaultCache);
        return;
    }
    // The Linux case has returned, so the target must be a Windows volume here; its pointer is
    // dereferenced directly.
    const std::string defaultCache =
        analysis.JoinLocation(analysis.GetTarget().GetWindowsVolume()->GetVolumeRoot(), "stremio-cache");
    const char* settings = "stremio\\stremio-server\\server-settings.json";
    // The roaming and the local settings file are both read, and each can contribute. If neither
    // names a cacheRoot, both lead to the same default folder.
    ReadStremioSettings(analysis, user, builder, Below(analysis, user.AppData, settings), defaultCache);
    analysis.Check();
    ReadStremioSettings(analysis, user, builder, Below(analysis, user.LocalAppData, settings), defaultCache);
}

void AddDropboxRows(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    TConsumerStorageBuilder& builder = BuilderOf(analysis, cskDropboxCache);
    if (const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations()) {
        ReadDropboxInfo(analysis, user, builder, l->DropboxInfoFile);
        return;
    }
    // Both places are tried, and finding an info file in the first does not skip the second.
    ReadDropboxInfo(analysis, user, builder, Below(analysis, user.AppData, "Dropbox\\info.json"));
    analysis.Check();
    ReadDropboxInfo(analysis, user, builder, Below(analysis, user.LocalAppData, "Dropbox\\info.json"));
}

void AddAppleDeviceBackupRows(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    // These backups have places on Windows volumes only; on a Linux volume the row receives
    // nothing from here.
    if (!analysis.GetTarget().IsWindowsVolume())
        return;
    TConsumerStorageBuilder& builder = BuilderOf(analysis, cskAppleDeviceBackups);
    AddAppleDeviceBackups(analysis, builder, Below(analysis, user.Home, "Apple\\MobileSync\\Backup"));
    AddAppleDeviceBackups(analysis, builder,
                          Below(analysis, user.AppData, "Apple Computer\\MobileSync\\Backup"));
}

void AddBrowserSiteDataRows(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                            TConsumerStorageKind kind) {
    TConsumerStorageBuilder& builder = BuilderOf(analysis, kind);
    // Null on a Windows volume, and this is what chooses between the two layouts in the cases
    // below.
    const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations();
    switch (kind) {
    case cskFirefoxSiteData:
        // Firefox can have several profile roots on Linux, and each is widened to its sandboxed
        // places. Chrome and Edge start from a single root.
        if (l)
            for (const std::string& place : l->FirefoxProfileRoots)
                for (const std::string& folder : WithSandboxedPlaces(*l, TSandboxedApp::Firefox, place))
                    AddFirefoxSiteData(analysis, builder, folder);
        else
            AddFirefoxSiteData(analysis, builder,
                               Below(analysis, user.AppData, "Mozilla\\Firefox\\Profiles"));
        break;
    case cskChromeSiteData:
        if (l)
            for (const std::string& folder :
                 WithSandboxedPlaces(*l, TSandboxedApp::Chrome, l->ChromeUserData))
                AddChromiumSiteData(analysis, builder, folder);
        else
            AddChromiumSiteData(analysis, builder,
                                Below(analysis, user.LocalAppData, "Google\\Chrome\\User Data"));
        break;
    case cskEdgeSiteData:
        if (l)
            for (const std::string& folder : WithSandboxedPlaces(*l, TSandboxedApp::Edge, l->EdgeUserData))
                AddChromiumSiteData(analysis, builder, folder);
        else
            AddChromiumSiteData(analysis, builder,
                                Below(analysis, user.LocalAppData, "Microsoft\\Edge\\User Data"));
        break;
    default:
        // Another kind adds nothing, yet it too needs a builder, as BuilderOf has already run.
        break;
    }
}

void AddSpotifyRows(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    TConsumerStorageBuilder& offline = BuilderOf(analysis, cskSpotifyOfflineStorage);
    if (const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations()) {
        for (const std::string& folder :
             WithSandboxedPlaces(*l, TSandboxedApp::Spotify, l->SpotifyOfflineStorage))
            AddKnownFolder(analysis, offline, folder);
        // A sandboxed installation has a preference file of its own, so each file is read and may
        // configure a different folder.
        for (const std::string& prefs : WithSandboxedPlaces(*l, TSandboxedApp::Spotify, l->SpotifyPrefsFile))
            AddSpotifyConfiguredStorage(analysis, user, prefs);
        return;
    }
    const std::string package = Below(analysis, user.LocalAppData, kSpotifyStorePackage);
    AddKnownFolder(analysis, offline, Below(analysis, user.LocalAppData, "Spotify\\Storage"));
    // The Store package keeps its storage and preferences apart from the desktop installation, so
    // both sets of places are visited.
    AddKnownFolder(analysis, offline, Below(analysis, package, "Storage"));
    AddSpotifyConfiguredStorage(analysis, user, Below(analysis, user.AppData, "Spotify\\prefs"));
    AddSpotifyConfiguredStorage(analysis, user, Below(analysis, package, "prefs"));
}

void AddICloudRows(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    if (!analysis.GetTarget().IsWindowsVolume())
        return;
    TConsumerStorageBuilder& builder = BuilderOf(analysis, cskCloudStorage);
    // Folders in the profile are measured file by file because part of their content may be in the
    // cloud only. The package folders further down are added as known folders, without that
    // measurement.
    AddLocallyAvailableFolder(analysis, builder, Below(analysis, user.Home, "iCloudDrive"));
    AddLocallyAvailableFolder(analysis, builder, Below(analysis, user.Home, "iCloudPhotos"));
    analysis.Check();
    AddLocallyAvailableFolder(analysis, builder, Below(analysis, user.Pictures, "iCloud Photos"));
    analysis.Check();
    const char* package = "Packages\\AppleInc.iCloud_nzyj5cx40ttqa";
    const std::string packageFolder = Below(analysis, user.LocalAppData, package);
    AddKnownFolder(analysis, builder, Below(analysis, packageFolder, "LocalState"));
    AddKnownFolder(analysis, builder, Below(analysis, packageFolder, "LocalCache"));
}

// Takes no user because it loops over all of them. It belongs once in an analysis; a call for each
// user would add the same folders again.
void AddOneDriveRows(const TConsumerAnalysis& analysis) {
    TSortedPathSet folders(analysis.GetRule());
    for (const TConsumerUser& user : analysis.GetUsers()) {
        // A new list for each user, since the folders are read through that user's own settings
        // context.
        TPathList found(analysis.GetRule());
        ReadOneDriveFolders(found, user.Settings, analysis.GetCancellationCheck());
        for (const std::string& folder : found.Items())
            folders.Add(folder);
    }
    TConsumerStorageBuilder& builder = BuilderOf(analysis, cskOneDriveFiles);
    // Measuring starts only after the folders of all users are gathered, so the order follows the
    // paths and not the users.
    for (const std::string& folder : folders) {
        analysis.Check();
        AddLocallyAvailableFolder(analysis, builder, folder);
    }
}

} // namespace bh
