#pragma once
// Games installed through the Steam client and the Epic Games launcher, read
// from the launchers' own records. Each game folder on the scanned drive that
// is attributable and not claimed yet becomes one record, is claimed and is
// appended to the list.
//
// Steam: on a Windows volume the "SteamPath" of each profile's hive; on a
// Linux volume the Steam folder of the location table. Epic: only on a
// Windows volume, the launcher's manifests below its ProgramData.

#include "apps/installed_app_types.h"

#include <optional>
#include <string>
#include <vector>

namespace bh {

class TClaimedPaths;
class TInstalledAppVolume;

void ReadSteamLibraries(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                        const TInstalledAppVolume& volume, const TInstalledAppCancellationCheck& isCancelled);

void ReadEpicManifests(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                       const TInstalledAppVolume& volume, const TInstalledAppCancellationCheck& isCancelled);

// The icon of the desktop entry that handles "x-scheme-handler/steam", from
// the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS; "" when none.
std::string FindSteamDesktopIcon();

// A manifest's text as UTF-8: a UTF-8 signature dropped, UTF-16 with its
// signature converted; text without a signature is taken as UTF-8.
std::string DecodeManifestText(const std::string& bytes);

// What an Epic Games launcher manifest (".item") says of its game; numbers
// and truth values are taken as their text, anything else as "".
struct TEpicManifest {
    std::string InstallLocation;
    std::string DisplayName;
    std::string LaunchExecutable;
    std::string Id; // "AppName", else "CatalogItemId"
};
// Nothing when the bytes hold no JSON object.
std::optional<TEpicManifest> ReadEpicManifest(const std::string& bytes);

} // namespace bh
