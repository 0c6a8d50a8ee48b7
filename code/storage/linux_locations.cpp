#include "storage/linux_locations.h"

#include "foundation/diagnostic_log.h"
#include "platform/acting_user.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"

#include <algorithm>
#include <cstdlib>

namespace bh {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A path below a base folder; "" when the base is unknown.
std::string Under(const std::string& base, const std::string& relative) {
    return base.empty() ? std::string() : JoinPath(base, relative);
}

bool IsRealFolder(const std::string& path) {
    TFileStatus status;
    return !path.empty() && StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkDirectory;
}

bool IsRegularFile(const std::string& path) {
    TFileStatus status;
    return StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkFile;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string::npos)
            end = text.size();
        std::string item = Trim(text.substr(pos, end - pos));
        if (!item.empty())
            items.push_back(std::move(item));
        pos = end + 1;
    }
    return items;
}

void AddUnique(std::vector<std::string>& list, const std::string& path) {
    if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
        list.push_back(path);
}

struct TSandboxIds {
    TSandboxedApp App;
    const char* Flatpak; // the application ID; nullptr without one
    const char* Snap;    // the snap's name; nullptr without one
};

constexpr TSandboxIds kSandboxIds[] = {
    {TSandboxedApp::Firefox, "org.mozilla.firefox", "firefox"},
    {TSandboxedApp::Chrome, "com.google.Chrome", nullptr},
    {TSandboxedApp::Edge, "com.microsoft.Edge", nullptr},
    {TSandboxedApp::Spotify, "com.spotify.Client", "spotify"},
    {TSandboxedApp::Discord, "com.discordapp.Discord", "discord"},
    {TSandboxedApp::Slack, "com.slack.Slack", "slack"},
    {TSandboxedApp::Telegram, "org.telegram.desktop", "telegram-desktop"},
    {TSandboxedApp::QBitTorrent, "org.qbittorrent.qBittorrent", nullptr},
    {TSandboxedApp::Postman, "com.getpostman.Postman", "postman"},
    {TSandboxedApp::VsCode, "com.visualstudio.code", nullptr},
};

// The revision folder of a snap: the plain sibling name that H/snap/S/current
// names; "" for anything else (an absolute or nested target, "." or "..").
std::string SnapRevisionFolder(const std::string& snap) {
    const std::optional<std::string> name = ReadSymbolicLinkText(JoinPath(snap, "current"));
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos)
        return {};
    return JoinPath(snap, *name);
}

std::vector<TLinuxSandbox> FindSandboxes(const std::string& home, const TSandboxIds& ids) {
    std::vector<TLinuxSandbox> sandboxes;
    if (home.empty())
        return sandboxes;
    if (ids.Flatpak) {
        const std::string app = JoinPath(home, std::string(".var/app/") + ids.Flatpak);
        sandboxes.push_back({JoinPath(app, "config"), JoinPath(app, "data"), JoinPath(app, "cache"),
                             JoinPath(app, ".mozilla")});
    }
    if (ids.Snap) {
        const std::string snap = JoinPath(home, std::string("snap/") + ids.Snap);
        const std::string revision = SnapRevisionFolder(snap);
        TLinuxSandbox sandbox;
        if (!revision.empty())
            sandbox = {JoinPath(revision, ".config"), JoinPath(revision, ".local/share"),
                       JoinPath(revision, ".cache"), JoinPath(revision, ".mozilla")};
        // Firefox keeps its profiles and cache where every revision finds them.
        if (ids.App == TSandboxedApp::Firefox) {
            sandbox.Cache = JoinPath(snap, "common/.cache");
            sandbox.Mozilla = JoinPath(snap, "common/.mozilla");
        }
        if (!sandbox.Config.empty() || !sandbox.Mozilla.empty())
            sandboxes.push_back(std::move(sandbox));
    }
    return sandboxes;
}

// `place` below `base` moved below `target`; "" when it does not lie there.
std::string MovedBelow(const std::string& place, const std::string& base, const std::string& target) {
    if (base.empty() || target.empty() || !IsSameOrBelowPath(place, base, TNameComparison::Exact))
        return {};
    return target + place.substr(std::string(TrimTrailingSeparators(base)).size());
}

} // namespace

std::string SandboxedPlace(const TLinuxLocations& l, const TLinuxSandbox& sandbox, const std::string& place) {
    if (place.empty())
        return {};
    const std::pair<std::string, const std::string*> bases[] = {
        {l.ConfigHome, &sandbox.Config},
        {l.DataHome, &sandbox.Data},
        {l.CacheHome, &sandbox.Cache},
        {JoinPath(l.Home, ".mozilla"), &sandbox.Mozilla}};
    // The longest base the place lies in decides (C, D and K lie in H; one may lie in another).
    const std::pair<std::string, const std::string*>* best = nullptr;
    for (const auto& base : bases)
        if (!base.first.empty() && IsSameOrBelowPath(place, base.first, TNameComparison::Exact) &&
            (!best || base.first.size() > best->first.size()))
            best = &base;
    return best ? MovedBelow(place, best->first, *best->second) : std::string();
}

std::vector<std::string> WithSandboxedPlaces(const TLinuxLocations& l, std::optional<TSandboxedApp> app,
                                             const std::string& place) {
    std::vector<std::string> places;
    AddUnique(places, place);
    if (app && !place.empty())
        for (const TLinuxSandbox& sandbox : l.Sandboxes[static_cast<size_t>(*app)])
            AddUnique(places, SandboxedPlace(l, sandbox, place));
    return places;
}

std::string FindProtectedFolderInDownloads(const TLinuxLocations& l) {
    const std::string& downloads = l.Downloads;
    if (downloads.empty())
        return {};
    // The folders the Downloads folder must not be; its own entry in the list is no reason.
    const std::string named[] = {l.Home,      l.ConfigHome, l.DataHome, l.CacheHome, l.Desktop,
                                 l.Documents, l.Music,      l.Pictures, l.Videos,    l.TempFolder,
                                 "/tmp",      "/var/tmp",   "/"};
    for (const std::string& folder : l.ProtectedFolders) {
        if (folder == downloads && std::find(std::begin(named), std::end(named), folder) == std::end(named))
            continue;
        if (IsPathWithin(folder, downloads, TNameComparison::Exact))
            return folder;
    }
    return {};
}

std::string NpmGlobalPackagesFolder(const TLinuxLocations& l, const std::string& prefix) {
    if (prefix.empty())
        return {};
    const std::string packages = JoinPath(prefix, "lib/node_modules");
    for (const std::string& folder : l.ProtectedFolders)
        if (IsPathWithin(folder, packages, TNameComparison::Exact))
            return {};
    return packages;
}

std::string AcceptNpmGlobalPrefix(const std::string& prefix, const std::string& home) {
    std::string path = Trim(prefix);
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = home + path.substr(1);
    path = std::string(TrimTrailingSeparators(path));
    if (home.empty() || path.empty() || path[0] != '/')
        return {};
    if (!IsPathWithin(path, home, TNameComparison::Exact) || SameNames(path, home, TNameComparison::Exact))
        return {};
    return path;
}

bool IsPythonUserSiteFolderName(const std::string& name) {
    return name.size() > 8 && SameTextAscii(name.substr(0, 8), "python3.");
}

TLinuxLocations LoadLinuxLocations() {
    TLinuxLocations l;
    const TActingUser user = GetActingUser();
    const std::string H = user.Home;
    const std::string C = user.ConfigHome;
    const std::string D = user.DataHome;
    const std::string K = user.CacheHome;
    l.Home = H;
    l.ConfigHome = C;
    l.DataHome = D;
    l.CacheHome = K;
    l.TempFolder = GetTempFolder();
    l.Desktop = user.GetUserDirectory("DESKTOP");
    l.Documents = user.GetUserDirectory("DOCUMENTS");
    l.Downloads = user.GetUserDirectory("DOWNLOAD");
    l.Music = user.GetUserDirectory("MUSIC");
    l.Pictures = user.GetUserDirectory("PICTURES");
    l.Videos = user.GetUserDirectory("VIDEOS");

    // Consumer kinds.
    l.TelegramFolders = {Under(D, "TelegramDesktop/tdata/user_data"), Under(D, "TelegramDesktop/tdata/temp")};
    l.FirefoxProfileRoots = {Under(H, ".mozilla/firefox"), Under(C, "mozilla/firefox")};
    l.ChromeUserData = Under(C, "google-chrome");
    l.EdgeUserData = Under(C, "microsoft-edge");
    l.SpotifyOfflineStorage = Under(K, "spotify/Storage");
    l.SpotifyPrefsFile = Under(C, "spotify/prefs");
    l.DelugeConfigFolder = Under(C, "deluge");
    l.DelugeResumeFiles = {Under(l.DelugeConfigFolder, "state/torrents.fastresume"),
                           Under(l.DelugeConfigFolder, "state/torrents.fastresume.bak"),
                           Under(l.DelugeConfigFolder, "torrents.fastresume")};
    l.DelugeCoreConfigFile = Under(l.DelugeConfigFolder, "core.conf");
    l.StremioSettingsFile = Under(H, ".stremio-server/server-settings.json");
    l.StremioDefaultCache = Under(H, ".stremio-server/stremio-cache");
    l.QBitTorrentConfigFile = Under(C, "qBittorrent/qBittorrent.conf");
    l.QBitTorrentResumeFolder = Under(D, "qBittorrent/BT_backup");
    l.QBitTorrentDatabase = Under(D, "qBittorrent/torrents.db");
    l.DropboxInfoFile = Under(H, ".dropbox/info.json");
    l.SavedScansFolder = GetSavedScansFolder();
    l.KiroSessions = Under(H, ".kiro/sessions");
    l.KiroLogs = Under(H, ".kiro/logs");
    l.PostmanFolders = {Under(C, "Postman"), Under(C, "PostmanEnterprise")};
    l.NpmConfigFile = Under(H, ".npmrc");
    for (const char* name : {"npm_config_prefix", "NPM_CONFIG_PREFIX"}) {
        const std::string value = Environment(name);
        if (!value.empty()) {
            l.NpmGlobalPrefix = AcceptNpmGlobalPrefix(value, H);
            break;
        }
    }
    const std::string userBase = Environment("PYTHONUSERBASE");
    l.PythonUserLibFolder = !userBase.empty() && userBase[0] == '/'
                                ? Under(std::string(TrimTrailingSeparators(userBase)), "lib")
                                : Under(H, ".local/lib");
    l.AntigravityLogs = Under(C, "Antigravity/logs");
    l.QoderIndex = Under(C, "Qoder/SharedClientCache/index");
    l.VsCodeStateDatabases = {Under(H, ".vscode-shared/sharedStorage/state.vscdb"),
                              Under(C, "Code/User/globalStorage/state.vscdb"),
                              Under(C, "Code - Insiders/User/globalStorage/state.vscdb")};
    for (const std::string& folder :
         {H, C, D, K, l.Desktop, l.Documents, l.Downloads, l.Music, l.Pictures, l.Videos, l.TempFolder,
          std::string("/tmp"), std::string("/var/tmp"), std::string("/")})
        AddUnique(l.ProtectedFolders, folder);
    for (const TMountEntry& mount : ReadMountTable())
        AddUnique(l.ProtectedFolders, mount.MountPoint);
    for (const TSandboxIds& ids : kSandboxIds)
        l.Sandboxes[static_cast<size_t>(ids.App)] = FindSandboxes(H, ids);

    // Reclaimable categories.
    l.EdgeCacheUserData = {Under(C, "microsoft-edge"), Under(K, "microsoft-edge")};
    l.ChromeCacheUserData = {Under(C, "google-chrome"), Under(K, "google-chrome")};
    l.FirefoxCacheProfileRoots = {Under(K, "mozilla/firefox"), Under(H, ".mozilla/firefox")};
    // AMD's drivers on Linux are Mesa's.
    l.GpuShaderCaches = {Under(K, "nvidia/GLCache"), Under(H, ".nv/ComputeCache"),
                         Under(K, "mesa_shader_cache"), Under(K, "mesa_shader_cache_db")};
    l.SlackFolder = Under(C, "Slack");
    l.DiscordFolder = Under(C, "discord");
    l.SpotifyCacheData = Under(K, "spotify/Data");
    l.VsCodeFolders = {Under(C, "Code"), Under(C, "Code - Insiders")};
    l.KiroFolder = Under(C, "Kiro");
    l.CursorFolder = Under(C, "Cursor");
    l.AntigravityFolder = Under(C, "Antigravity");
    l.QoderFolder = Under(C, "Qoder");
    l.NpmCacheFromEnvironment = Environment("npm_config_cache");
    if (l.NpmCacheFromEnvironment.empty())
        l.NpmCacheFromEnvironment = Environment("NPM_CONFIG_CACHE");
    l.NpmDefaultCache = Under(H, ".npm");
    l.NuGetPackagesFromEnvironment = Environment("NUGET_PACKAGES");
    l.NuGetPackagesDefault = Under(H, ".nuget/packages");
    l.NuGetHttpCacheFromEnvironment = Environment("NUGET_HTTP_CACHE_PATH");
    l.NuGetHttpCacheDefaults = {Under(D, "NuGet/http-cache"), Under(D, "NuGet/v3-cache")};
    l.NuGetPluginsCacheFromEnvironment = Environment("NUGET_PLUGINS_CACHE_PATH");
    l.NuGetPluginsCacheDefault = Under(D, "NuGet/plugins-cache");
    l.PipCacheFromEnvironment = Environment("PIP_CACHE_DIR");
    l.PipConfigFiles = {Under(C, "pip/pip.conf"), Under(H, ".pip/pip.conf"), "/etc/xdg/pip/pip.conf",
                        "/etc/pip.conf"};
    l.PipDefaultCache = Under(K, "pip");
    if (IsRegularFile("/usr/local/go/bin/go"))
        l.GoTool = "/usr/local/go/bin/go";
    l.GoCacheFromEnvironment = Environment("GOCACHE");
    l.GoModCacheFromEnvironment = Environment("GOMODCACHE");
    l.CondaPackageFoldersFromEnvironment = SplitList(Environment("CONDA_PKGS_DIRS"), ',');
    l.CondaExecutable = Environment("CONDA_EXE");
    l.CondaDefaultPackageFolders = {Under(H, ".conda/pkgs"),     Under(H, "anaconda3/pkgs"),
                                    Under(H, "miniconda3/pkgs"), "/opt/anaconda3/pkgs",
                                    "/opt/miniconda3/pkgs",      "/opt/conda/pkgs"};
    l.DockerEngines = {{Under(H, ".docker/desktop/vms/0/data/Docker.raw"),
                        "unix://" + Under(H, ".docker/desktop/docker.sock")},
                       {"/var/lib/docker", "unix:///var/run/docker.sock"}};
    l.DebuggerSymbolCache = Environment("DEBUGINFOD_CACHE_PATH");
    if (l.DebuggerSymbolCache.empty()) {
        const std::string xdg = Under(K, "debuginfod_client");
        const std::string legacy = Under(H, ".debuginfod_client_cache");
        l.DebuggerSymbolCache = !IsRealFolder(xdg) && IsRealFolder(legacy) ? legacy : xdg;
    }
    l.DebuggerSymbolCacheMarker = "cache_clean_interval_s";
    l.CrashReportFolders = {"/var/crash", "/var/lib/systemd/coredump"};

    // Other sources.
    l.SqlServerConfigFile = "/var/opt/mssql/mssql.conf";
    l.SqlServerDefaultDataFolder = "/var/opt/mssql/data";
    for (const std::string& candidate : {Under(D, "Steam"), Under(H, ".steam/debian-installation"),
                                         Under(H, ".var/app/com.valvesoftware.Steam/.local/share/Steam")})
        if (IsRealFolder(candidate)) {
            l.SteamFolder = candidate;
            break;
        }
    return l;
}

} // namespace bh
