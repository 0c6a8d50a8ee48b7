#include "storage/linux_locations.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_status.h"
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

} // namespace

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
    const std::string H = GetHomeFolder();
    const std::string C = GetRoamingAppDataFolder();
    const std::string D = GetLocalAppDataFolder();
    const std::string K = GetCacheFolder();
    l.Home = H;
    l.ConfigHome = C;
    l.DataHome = D;
    l.CacheHome = K;
    l.TempFolder = GetTempFolder();
    l.Desktop = GetUserDirectory("DESKTOP");
    l.Documents = GetUserDirectory("DOCUMENTS");
    l.Downloads = GetUserDirectory("DOWNLOAD");
    l.Music = GetUserDirectory("MUSIC");
    l.Pictures = GetUserDirectory("PICTURES");
    l.Videos = GetUserDirectory("VIDEOS");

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
