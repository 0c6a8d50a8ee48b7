/*
 * Turns the records that game launchers keep on a volume into installed app entries, one for each
 * game folder. ReadSteamLibraries goes from the Steam folders to the libraries they list and on to
 * the app manifests in each library, while ReadEpicManifests reads JSON manifests from a single
 * folder. Values from these records are checked before they are used, and a record that fails is
 * skipped without ending the run. Both readers share the claimed paths, so whichever reaches a
 * folder first gets it. Cancelling keeps the entries added so far.
 */
#include "apps/game_libraries.h"

#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "apps/steam_vdf.h"
#include "foundation/wildcard_match.h"
#include "platform/known_folders.h"
#include "platform/small_file.h"
#include "platform/text.h"
#include "platform/uri_scheme_handler.h"
#include "storage/analysis_paths.h"
#include "storage/windows_environment.h"
#include "storage/windows_volume_context.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

namespace bh {

namespace {

// Size limits passed to ReadSmallFile: 4 MiB for launcher records and 256 KiB for desktop entries.
// A file that it fails to read is skipped.
constexpr int64_t kMaxManifestSize = int64_t{4} << 20;
constexpr int64_t kMaxDesktopEntrySize = int64_t{256} << 10;

struct TSteamInstallation {
    std::string Folder;   // tree path
    std::string IconPath; // steam.exe in it, or the desktop entry's icon
};

// A library folder (tree path) and the Steam installation that lists it.
using TSteamLibraries = std::map<std::string, const TSteamInstallation*, TPathLess>;

// Whether a path of a launcher's record steps up a folder ("..") anywhere: a
// relative one would leave the game's folder, and the volume, by it.
bool HasParentStep(std::string_view path) {
    size_t start = 0;
    // With "<=" an empty last part after a closing separator is looked at too; the step to end + 1
    // then ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        // Whole parts are compared: "a\..\b" splits into "a", ".." and "b" and is caught, while a
        // folder named "..data" or "a..b" passes.
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// A path value of a Steam record as a tree path; "" when it names nothing here.
std::string LibraryPath(const TInstalledAppVolume& volume, const std::string& value) {
    // Trailing separators go so that the same library written with and without one becomes a
    // single map key.
    return std::string(TrimTrailingSeparators(volume.ToTreePath(volume.NormalizeRegistryPath(value))));
}

std::vector<TSteamInstallation> FindSteamInstallations(const TInstalledAppVolume& volume) {
    std::vector<TSteamInstallation> installations;
    if (const TWindowsVolumeContext* windows = volume.GetWindows()) {
        for (const TWindowsProfile& profile : windows->GetProfiles()) {
            TWindowsHiveKey key;
            std::string value;
            // A profile whose hive has no such key or value is passed over; the other profiles are
            // still read.
            if (windows->OpenUserKey(profile, "Software\\Valve\\Steam", key) != ERROR_SUCCESS ||
                key.GetString("SteamPath", value) != ERROR_SUCCESS)
                continue;
            const std::string windowsFolder = volume.NormalizeRegistryPath(value, &profile);
            const std::string folder = std::string(TrimTrailingSeparators(volume.ToTreePath(windowsFolder)));
            if (!windowsFolder.empty() && !folder.empty())
                installations.push_back({folder, volume.GetTarget().JoinLocation(folder, "steam.exe")});
        }
    } else if (const TLinuxLocations* linux = volume.GetTarget().GetLinuxLocations()) {
        // The icon path stays empty here, as ReadSteamLibraries uses the desktop entry's icon on
        // such a volume.
        if (!linux->SteamFolder.empty())
            installations.push_back({linux->SteamFolder, {}});
    }
    return installations;
}

bool MatchesMask(const std::string& name, const char* prefix, const char* suffix) {
    const std::string_view n(name), p(prefix), s(suffix);
    // The length test keeps prefix and suffix from overlapping and the second substr position from
    // wrapping below zero. "appmanifest_.acf", with 12 + 4 characters and nothing between, is the
    // shortest name that fits its mask.
    return n.size() >= p.size() + s.size() && SameTextAscii(n.substr(0, p.size()), p) &&
           SameTextAscii(n.substr(n.size() - s.size()), s);
}

std::string JsonText(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // The number 42 becomes "42" and true becomes "true", so an id written without quotes still
    // counts. Null, arrays and objects end as "".
    if (it->is_number() || it->is_boolean())
        return it->dump();
    return {};
}

// The "Icon" of a desktop entry whose "MimeType" lists the steam: scheme.
std::string ReadSteamHandlerIcon(std::string_view text) {
    bool inEntry = false, handlesSteam = false;
    std::string icon;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line.front() == '[') {
            // Any other group header switches reading off, so the "Icon" of a desktop action does
            // not replace that of the entry itself.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, equals));
        const std::string value = Trim(std::string_view(line).substr(equals + 1));
        // The key has to match exactly, which leaves out translated forms such as "Icon[de]".
        if (key == "Icon")
            icon = value;
        else if (key == "MimeType")
            for (size_t from = 0; from <= value.size();) {
                // Compares the list item by item: "text/html;x-scheme-handler/steam;" gives
                // "text/html", the wanted scheme and an empty item. A longer name that merely
                // begins with the scheme does not match.
                size_t to = value.find(';', from);
                if (to == std::string::npos)
                    to = value.size();
                if (value.compare(from, to - from, "x-scheme-handler/steam") == 0)
                    handlesSteam = true;
                from = to + 1;
            }
    }
    // Decided only after the whole text, since "Icon" and "MimeType" may come in either order.
    return handlesSteam ? icon : std::string();
}

// A game's record: one folder, counted and refreshed.
TInstalledAppInfo GameRecord(TInstalledAppKind kind, std::string actionId, std::string displayName,
                             const char* publisher, const std::string& folder, std::string manageCommand) {
    TInstalledAppInfo app;
    app.Kind = kind;
    app.ActionId = std::move(actionId);
    app.DisplayName = std::move(displayName);
    app.Publisher = publisher;
    app.PrimaryPath = folder;
    app.SizePaths = {folder};
    app.RefreshPaths = {folder};
    app.ManageCommand = std::move(manageCommand);
    return app;
}

bool IsRootedWindowsPath(std::string_view path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        return true;
    // A colon in second place is enough, so "D:\game.exe" and also "D:game.exe" are not joined
    // below the game folder.
    return path.size() >= 2 && path[1] == ':';
}

} // namespace

std::string DecodeManifestText(const std::string& bytes) {
    const std::string_view b(bytes);
    if (b.substr(0, 3) == "\xEF\xBB\xBF")
        return bytes.substr(3);
    const bool littleEndian = b.substr(0, 2) == "\xFF\xFE";
    if (littleEndian || b.substr(0, 2) == "\xFE\xFF") {
        // The two signature bytes are left out and an odd last byte is dropped: 7 bytes give (7 -
        // 2) / 2 = 2 units.
        std::u16string units((b.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            // The cast to an unsigned byte matters: a negative char would spread its sign bits
            // over the other half of the unit.
            const auto first = static_cast<uint8_t>(b[2 + 2 * i]);
            const auto second = static_cast<uint8_t>(b[3 + 2 * i]);
            // The shift binds before the "|". After FF FE the bytes 41 00 give 0x41 | 0x00 << 8 =
            // 0x0041, and after FE FF the bytes 00 41 give the same unit.
            units[i] = static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second);
        }
        return Utf16ToUtf8(units);
    }
    return bytes;
}

std::optional<TEpicManifest> ReadEpicManifest(const std::string& bytes) {
    // The last argument turns exceptions off: broken JSON yields a discarded value, which is no
    // object and so ends in nullopt below.
    const nlohmann::json root = nlohmann::json::parse(DecodeManifestText(bytes), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    TEpicManifest manifest{.InstallLocation = JsonText(root, "InstallLocation"),
                           .DisplayName = JsonText(root, "DisplayName"),
                           .LaunchExecutable = JsonText(root, "LaunchExecutable"),
                           .Id = JsonText(root, "AppName")};
    // When this is empty too, ReadEpicManifests falls back to the manifest's file name.
    if (manifest.Id.empty())
        manifest.Id = JsonText(root, "CatalogItemId");
    return manifest;
}

std::string FindSteamDesktopIcon() {
    std::vector<std::string> files, folders;
    for (const std::string& folder : GetApplicationFolders()) {
        if (!ListFolder(folder, files, folders))
            continue;
        // Sorted so that, with several matching entries in a folder, the choice does not depend on
        // the order of the listing. Folders are tried in the order given, and the first icon found
        // ends the search.
        std::sort(files.begin(), files.end());
        for (const std::string& name : files) {
            std::string text;
            if (!MatchesMask(name, "", ".desktop") ||
                ReadSmallFile(JoinPath(folder, name), kMaxDesktopEntrySize, text) != ERROR_SUCCESS)
                continue;
            const std::string icon = ReadSteamHandlerIcon(text);
            if (!icon.empty())
                return icon;
        }
    }
    return {};
}

void ReadSteamLibraries(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                        const TInstalledAppVolume& volume,
                        const TInstalledAppCancellationCheck& isCancelled) {
    const std::vector<TSteamInstallation> installations = FindSteamInstallations(volume);
    if (installations.empty())
        return;
    const TAnalysisTarget& target = volume.GetTarget();
    // Keys compare by the volume's own path rule, so spellings that it holds equal become one
    // library.
    TSteamLibraries libraries(TPathLess{volume.GetRule()});
    for (const TSteamInstallation& steam : installations) {
        // The Steam folder is itself a library, even when its list cannot be read. The map keeps
        // pointers into installations, so that vector must not grow from here on. As emplace
        // leaves an existing key alone, a library listed by two installations stays with the
        // first.
        libraries.emplace(steam.Folder, &steam);
        std::string text;
        if (ReadSmallFile(target.JoinLocation(steam.Folder, "steamapps/libraryfolders.vdf"), kMaxManifestSize,
                          text) != ERROR_SUCCESS)
            continue;
        for (const std::string& value : ReadVdfTextValues(text, "path")) {
            const std::string library = LibraryPath(volume, value);
            if (!library.empty())
                libraries.emplace(library, &steam);
        }
    }
    std::string desktopIcon;
    // Set from the start on a Windows volume, where the icon comes from steam.exe. Elsewhere the
    // desktop entries are searched once, when the first game is accepted, and an empty result is
    // not looked for again.
    bool desktopIconRead = volume.IsWindowsVolume();
    std::vector<std::string> files, folders;
    for (const auto& [library, steam] : libraries) {
        if (isCancelled && isCancelled())
            return;
        const std::string steamApps = target.JoinLocation(library, "steamapps");
        // A listed library without a readable "steamapps" folder is passed over.
        if (!ListFolder(steamApps, files, folders))
            continue;
        for (const std::string& name : files) {
            if (isCancelled && isCancelled())
                return;
            if (!MatchesMask(name, "appmanifest_", ".acf"))
                continue;
            const std::string manifest = JoinPath(steamApps, name);
            std::string text;
            if (ReadSmallFile(manifest, kMaxManifestSize, text) != ERROR_SUCCESS)
                continue;
            const std::string appId = ReadVdfTextValue(text, "appid");
            const std::string displayName = ReadVdfTextValue(text, "name");
            const std::string installDir = ReadVdfTextValue(text, "installdir");
            // The id goes into steam:// addresses and the folder name below
            // "common": anything else would point them elsewhere.
            if (!IsSteamAppId(appId) || displayName.empty() || !IsPlainFolderName(installDir))
                continue;
            const std::string gameFolder = target.JoinLocation(steamApps, "common/" + installDir);
            if (!volume.IsAttributableFolder(gameFolder) || claims.IsClaimed(gameFolder))
                continue;
            if (!desktopIconRead) {
                desktopIcon = FindSteamDesktopIcon();
                desktopIconRead = true;
            }
            TInstalledAppInfo app = GameRecord(iakSteam, "steam:" + appId, displayName, "Steam", gameFolder,
                                               "steam://nav/games/details/" + appId);
            app.UninstallCommand = "steam://uninstall/" + appId;
            // The manifest's own path is kept with the app as its uninstall state.
            app.UninstallStatePath = manifest;
            app.IconPath = volume.IsWindowsVolume() ? steam->IconPath : desktopIcon;
            // Claimed at once, so a second manifest that names the same folder is refused by the
            // test above.
            claims.Claim(gameFolder);
            apps.push_back(std::move(app));
        }
    }
}

void ReadEpicManifests(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                       const TInstalledAppVolume& volume, const TInstalledAppCancellationCheck& isCancelled) {
    const TWindowsVolumeContext* windows = volume.GetWindows();
    // Without a Windows context there is no ProgramData to look in, so the list stays as it is.
    if (!windows)
        return;
    const std::string programData = windows->GetSystemEnvironment().Get("ProgramData").value_or("");
    const std::string folder =
        volume.ToTreePath(JoinWindowsPath(programData, "Epic\\EpicGamesLauncher\\Data\\Manifests"));
    std::vector<std::string> files, folders;
    if (!volume.IsExistingDirectory(folder) || !ListFolder(folder, files, folders))
        return;
    for (const std::string& name : files) {
        if (isCancelled && isCancelled())
            return;
        if (!MatchesMask(name, "", ".item"))
            continue;
        std::string bytes;
        if (ReadSmallFile(JoinPath(folder, name), kMaxManifestSize, bytes) != ERROR_SUCCESS)
            continue;
        const std::optional<TEpicManifest> manifest = ReadEpicManifest(bytes);
        // Refused as a Steam "installdir" that is no plain name is.
        if (!manifest || HasParentStep(manifest->InstallLocation) ||
            HasParentStep(manifest->LaunchExecutable))
            continue;
        // Normalised only after the ".." test, which has to see the path as the manifest wrote it.
        const std::string location = volume.NormalizeRegistryPath(manifest->InstallLocation);
        const std::string& displayName = manifest->DisplayName;
        const std::string& launchExecutable = manifest->LaunchExecutable;
        const std::string gameFolder = std::string(TrimTrailingSeparators(volume.ToTreePath(location)));
        // A manifest without a name or a usable folder makes no entry, nor does a folder claimed
        // before, for instance by a Steam game.
        if (displayName.empty() || gameFolder.empty() || !volume.IsAttributableFolder(gameFolder) ||
            claims.IsClaimed(gameFolder))
            continue;
        // The mask guarantees the five characters of ".item" at the end, so the substr cannot
        // wrap: "ab12.item" gives the id "ab12".
        const std::string id = manifest->Id.empty() ? name.substr(0, name.size() - 5) : manifest->Id;
        TInstalledAppInfo app = GameRecord(iakEpic, "epic:" + id, displayName, "Epic Games", gameFolder,
                                           "com.epicgames.launcher://library/");
        // The executable only supplies the icon. When it is not named or does not exist, the game
        // is still listed, just without one.
        if (!launchExecutable.empty()) {
            const std::string executable =
                IsRootedWindowsPath(launchExecutable)
                    ? volume.ToTreePath(launchExecutable)
                    : volume.GetTarget().JoinLocation(gameFolder, launchExecutable);
            if (volume.IsExistingFile(executable))
                app.IconPath = executable;
        }
        // Claimed only after each test has passed, so a refused manifest does not block the folder
        // for another record.
        claims.Claim(gameFolder);
        apps.push_back(std::move(app));
    }
}

} // namespace bh
