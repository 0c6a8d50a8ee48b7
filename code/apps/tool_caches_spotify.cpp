/*
 * Adds the storage folder set in Spotify's prefs file to a reclaimable row, when it holds a cache.
 * The configured path is read for a Linux home or one Windows profile, turned down if it is a
 * protected place or off the scanned drive, and then looked up in the scan. Every failed test
 * leaves the builder as it was.
 */
#include "apps/tool_caches_spotify.h"

#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"
#include "storage/scan_lookup.h"
#include "storage/spotify_settings.h"

namespace bh {

namespace {

// The settings readers' view of a profile of a Windows volume.
TSettingsReadContext MakeProfileReadContext(const TWindowsVolumeContext& windows,
                                            const TWindowsProfile& profile) {
    // The lambdas hold references to the profile and the volume, so the context must not outlive
    // them.
    TSettingsReadContext context;
    context.Target = TSettingsTarget::WindowsVolume;
    context.LookupEnvironment = [&profile](const std::string& name) { return profile.Environment.Get(name); };
    context.MapWindowsPath = [&windows](const std::string& path) { return windows.ToTreePath(path); };
    context.PathComparison = TNameComparison::CaseInsensitive;
    return context;
}

} // namespace

bool IsProtectedSpotifyLocation(const std::string& path, const TAnalysisTarget& target,
                                const TWindowsProfile* profile) {
    const TNameComparison rule = target.GetRule();
    const std::string_view folder = TrimTrailingSeparators(path);
    // Only the folder itself is compared, not its contents: with /home/u protected, /home/u/music
    // still passes that test. An empty other never matches, so a variable that is not set protects
    // nothing.
    auto same = [&](const std::string& other) {
        return !other.empty() && SameNames(folder, TrimTrailingSeparators(other), rule);
    };
    if (const TLinuxLocations* locations = target.GetLinuxLocations()) {
        for (const std::string& protectedFolder : locations->ProtectedFolders)
            if (same(protectedFolder))
                return true;
        for (const TMountEntry& mount : target.GetMounts())
            if (same(mount.MountPoint))
                return true;
        return false;
    }
    const TWindowsVolumeContext& windows = *target.GetWindowsVolume();
    if (same(windows.GetVolumeRoot()))
        return true;
    // Without a profile only the volume root can be checked.
    if (!profile)
        return false;
    if (same(profile->Folder) || same(windows.ToTreePath(profile->KnownFolders.LocalAppData)) ||
        same(windows.ToTreePath(profile->KnownFolders.AppData)))
        return true;
    for (const char* variable : {"TEMP", "TMP"})
        if (same(windows.ToTreePath(profile->Environment.Get(variable).value_or(""))))
            return true;
    return false;
}

void AddSpotifyConfiguredCache(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                               const TAnalysisTarget& target, const std::string& prefsPath,
                               const TWindowsProfile* profile) {
    if (prefsPath.empty())
        return;
    std::string folder;
    bool read = false;
    if (const TWindowsVolumeContext* windows = target.GetWindowsVolume()) {
        if (!profile)
            return;
        read = TryReadSpotifyConfiguredStorage(prefsPath, profile->Folder,
                                               MakeProfileReadContext(*windows, *profile), folder);
    } else {
        read = TryReadSpotifyConfiguredStorage(prefsPath, target.GetLinuxLocations()->Home,
                                               MakeLinuxSettingsReadContext(), folder);
    }
    // The configured folder is tested before Data is added; with the extra component it would no
    // longer equal a protected folder.
    if (!read || folder.empty() || IsProtectedSpotifyLocation(folder, target, profile) ||
        !target.IsOnScannedDrive(folder))
        return;
    // /mnt/x/spotify becomes /mnt/x/spotify/Data, while /mnt/x/Data stays as it is.
    const std::string candidate = SameTextAscii(LastPathComponent(TrimTrailingSeparators(folder)), "Data")
                                      ? std::string(TrimTrailingSeparators(folder))
                                      : target.JoinLocation(folder, "Data");
    TIndexedFolder* cache = FindFolder(scan, candidate);
    // A folder called Data is not enough; it must be in the scan and be classified as a cache.
    if (cache && ClassifySpotifyStorageFolder(candidate, cache) == TSpotifyStorageKind::Cache)
        builder.AddFolder(cache);
}

} // namespace bh
