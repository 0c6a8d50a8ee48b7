/*
 * Works out where applications and developer tools on Linux keep their data and gathers the paths
 * in one TLinuxLocations. LoadLinuxLocations starts from the acting user's home, config, data and
 * cache folders, adds environment variables and the mount table, and looks at the disk only to
 * choose between a few alternatives. Other functions then use the filled structure: SandboxedPlace
 * and WithSandboxedPlaces translate an ordinary path into its Flatpak or Snap counterpart, while
 * the npm and Downloads checks compare a folder with ProtectedFolders. An unknown place is an
 * empty string.
 */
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

// An unset variable and one set to nothing both read as empty, so callers treat them alike.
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

// Items are trimmed and empty ones dropped, so "/a, ,/b" gives "/a" and "/b". The loop also runs
// at pos equal to the size, which is harmless for a text ending in a separator because the last
// item is empty.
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

// Keeps the order of first insertion. Paths are compared as exact text, so two spellings of one
// folder both stay.
void AddUnique(std::vector<std::string>& list, const std::string& path) {
    if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
        list.push_back(path);
}

// Ties an application to the names its sandboxed packages go by; these names are also the folder
// names below the user's home.
struct TSandboxIds {
    TSandboxedApp App;
    const char* Flatpak; // the application ID; nullptr without one
    const char* Snap;    // the snap's name; nullptr without one
};

// Each App value doubles as an index into TLinuxLocations::Sandboxes, so an application may appear
// only once here: a second entry would overwrite the first one's sandboxes.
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
    // The link's text is used instead of its resolved target, so the result is a direct child of
    // the snap's folder. With "current" naming "123" it is the folder 123 beside the link.
    const std::optional<std::string> name = ReadSymbolicLinkText(JoinPath(snap, "current"));
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos)
        return {};
    return JoinPath(snap, *name);
}

// Builds the folders from names alone. A Flatpak entry is returned even when the application is
// not installed, so callers must expect places that do not exist; a snap needs a usable "current"
// link, except for Firefox.
std::vector<TLinuxSandbox> FindSandboxes(const std::string& home, const TSandboxIds& ids) {
    std::vector<TLinuxSandbox> sandboxes;
    if (home.empty())
        return sandboxes;
    if (ids.Flatpak) {
        const std::string app = JoinPath(home, std::string(".var/app/") + ids.Flatpak);
        // The values go in by position: config, data, cache, then the Mozilla folder.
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
            // These two replace the revision's folders and are set even without a revision. Config
            // and Data are then empty, and SandboxedPlace gives an empty string for places below
            // them.
            sandbox.Cache = JoinPath(snap, "common/.cache");
            sandbox.Mozilla = JoinPath(snap, "common/.mozilla");
        }
        // Without a revision only Firefox has anything to offer; for other applications the entry
        // would be entirely empty.
        if (!sandbox.Config.empty() || !sandbox.Mozilla.empty())
            sandboxes.push_back(std::move(sandbox));
    }
    return sandboxes;
}

// `place` below `base` moved below `target`; "" when it does not lie there.
std::string MovedBelow(const std::string& place, const std::string& base, const std::string& target) {
    if (base.empty() || target.empty() || !IsSameOrBelowPath(place, base, TNameComparison::Exact))
        return {};
    // Cuts the base off the front and puts the target there: /home/u/.config/spotify/prefs with
    // the base /home/u/.config and a target T becomes T/spotify/prefs. Trailing separators of the
    // base are trimmed first so that the remainder keeps its leading slash.
    return target + place.substr(std::string(TrimTrailingSeparators(base)).size());
}

} // namespace

// Translates an ordinary place into the same place inside one sandbox. The result is empty when
// the place lies below none of the four bases, or when the sandbox has no folder for the base that
// was chosen.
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
    // Comparing lengths is enough, since every matching base is a leading part of the same path.
    // With the cache folder at /home/u/.config/cache, a place below it also matches
    // /home/u/.config, and the longer cache base wins.
    for (const auto& base : bases)
        if (!base.first.empty() && IsSameOrBelowPath(place, base.first, TNameComparison::Exact) &&
            (!best || base.first.size() > best->first.size()))
            best = &base;
    return best ? MovedBelow(place, best->first, *best->second) : std::string();
}

// The ordinary place comes first, followed by its sandboxed counterparts without duplicates or
// empty strings. Without an application only the ordinary place is returned, and an empty place
// gives an empty list.
std::vector<std::string> WithSandboxedPlaces(const TLinuxLocations& l, std::optional<TSandboxedApp> app,
                                             const std::string& place) {
    std::vector<std::string> places;
    AddUnique(places, place);
    if (app && !place.empty())
        for (const TLinuxSandbox& sandbox : l.Sandboxes[static_cast<size_t>(*app)])
            AddUnique(places, SandboxedPlace(l, sandbox, place));
    return places;
}

// Returns the first protected folder that makes Downloads unfit to be treated as a plain download
// folder, or an empty string when there is none. A mount point at Downloads/usb is such a folder,
// and so is the home folder when Downloads is set to it.
std::string FindProtectedFolderInDownloads(const TLinuxLocations& l) {
    const std::string& downloads = l.Downloads;
    if (downloads.empty())
        return {};
    // The folders the Downloads folder must not be; its own entry in the list is no reason.
    const std::string named[] = {l.Home,      l.ConfigHome, l.DataHome, l.CacheHome, l.Desktop,
                                 l.Documents, l.Music,      l.Pictures, l.Videos,    l.TempFolder,
                                 "/tmp",      "/var/tmp",   "/"};
    for (const std::string& folder : l.ProtectedFolders) {
        // LoadLinuxLocations puts Downloads itself into ProtectedFolders, so without this
        // exception every Downloads folder would be reported. The exception does not hold when the
        // same path also serves as one of the named folders.
        if (folder == downloads && std::find(std::begin(named), std::end(named), folder) == std::end(named))
            continue;
        if (IsPathWithin(folder, downloads, TNameComparison::Exact))
            return folder;
    }
    return {};
}

// Gives the lib/node_modules folder below the prefix, or an empty string when a protected folder,
// such as a mount point, lies in it.
std::string NpmGlobalPackagesFolder(const TLinuxLocations& l, const std::string& prefix) {
    if (prefix.empty())
        return {};
    const std::string packages = JoinPath(prefix, "lib/node_modules");
    for (const std::string& folder : l.ProtectedFolders)
        if (IsPathWithin(folder, packages, TNameComparison::Exact))
            return {};
    return packages;
}

// Normalizes a configured prefix and accepts it only strictly below the home folder. With the home
// /home/u, "~/.npm-global/" gives /home/u/.npm-global, while /usr/local, a relative path and the
// home folder itself give an empty string.
std::string AcceptNpmGlobalPrefix(const std::string& prefix, const std::string& home) {
    std::string path = Trim(prefix);
    // Only the user's own "~" is expanded. A form such as "~name/x" stays as it is and fails the
    // test for a leading slash.
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = home + path.substr(1);
    path = std::string(TrimTrailingSeparators(path));
    // The test for an empty home matters after the expansion above, which would have turned "~/x"
    // into the absolute path "/x".
    if (home.empty() || path.empty() || path[0] != '/')
        return {};
    if (!IsPathWithin(path, home, TNameComparison::Exact) || SameNames(path, home, TNameComparison::Exact))
        return {};
    return path;
}

// The prefix has 8 characters and at least one more must follow: "python3.11" matches and
// "python3." does not. What follows the dot is not examined.
bool IsPythonUserSiteFolderName(const std::string& name) {
    return name.size() > 8 && SameTextAscii(name.substr(0, 8), "python3.");
}

// Fills the structure from top to bottom, and some steps read fields set earlier: the Deluge files
// need DelugeConfigFolder, and ProtectedFolders needs the user directories and the temp folder.
// Paths built with Under are empty when their base is unknown, so the lists may hold empty
// strings.
TLinuxLocations LoadLinuxLocations() {
    TLinuxLocations l;
    const TActingUser user = GetActingUser();
    const std::string h = user.Home;
    const std::string c = user.ConfigHome;
    const std::string d = user.DataHome;
    const std::string k = user.CacheHome;
    l.Home = h;
    l.ConfigHome = c;
    l.DataHome = d;
    l.CacheHome = k;
    l.TempFolder = GetTempFolder();
    // The keys are the middle part of the XDG user directory names, such as XDG_DOWNLOAD_DIR,
    // which is why DOWNLOAD is singular.
    l.Desktop = user.GetUserDirectory("DESKTOP");
    l.Documents = user.GetUserDirectory("DOCUMENTS");
    l.Downloads = user.GetUserDirectory("DOWNLOAD");
    l.Music = user.GetUserDirectory("MUSIC");
    l.Pictures = user.GetUserDirectory("PICTURES");
    l.Videos = user.GetUserDirectory("VIDEOS");

    // Consumer kinds.
    l.TelegramFolders = {Under(d, "TelegramDesktop/tdata/user_data"), Under(d, "TelegramDesktop/tdata/temp")};
    l.FirefoxProfileRoots = {Under(h, ".mozilla/firefox"), Under(c, "mozilla/firefox")};
    l.ChromeUserData = Under(c, "google-chrome");
    l.EdgeUserData = Under(c, "microsoft-edge");
    l.SpotifyOfflineStorage = Under(k, "spotify/Storage");
    l.SpotifyPrefsFile = Under(c, "spotify/prefs");
    l.DelugeConfigFolder = Under(c, "deluge");
    l.DelugeResumeFiles = {Under(l.DelugeConfigFolder, "state/torrents.fastresume"),
                           Under(l.DelugeConfigFolder, "state/torrents.fastresume.bak"),
                           Under(l.DelugeConfigFolder, "torrents.fastresume")};
    l.DelugeCoreConfigFile = Under(l.DelugeConfigFolder, "core.conf");
    l.StremioSettingsFile = Under(h, ".stremio-server/server-settings.json");
    l.StremioDefaultCache = Under(h, ".stremio-server/stremio-cache");
    l.QBitTorrentConfigFile = Under(c, "qBittorrent/qBittorrent.conf");
    l.QBitTorrentResumeFolder = Under(d, "qBittorrent/BT_backup");
    l.QBitTorrentDatabase = Under(d, "qBittorrent/torrents.db");
    l.DropboxInfoFile = Under(h, ".dropbox/info.json");
    l.SavedScansFolder = GetSavedScansFolder();
    l.KiroSessions = Under(h, ".kiro/sessions");
    l.KiroLogs = Under(h, ".kiro/logs");
    l.PostmanFolders = {Under(c, "Postman"), Under(c, "PostmanEnterprise")};
    l.NpmConfigFile = Under(h, ".npmrc");
    // The first variable that is not empty decides, even when its value is refused: the prefix
    // then stays empty and the upper-case name is not tried.
    for (const char* name : {"npm_config_prefix", "NPM_CONFIG_PREFIX"}) {
        const std::string value = Environment(name);
        if (!value.empty()) {
            l.NpmGlobalPrefix = AcceptNpmGlobalPrefix(value, h);
            break;
        }
    }
    const std::string userBase = Environment("PYTHONUSERBASE");
    // Only an absolute PYTHONUSERBASE is used; a relative value or one starting with "~" falls
    // back to .local/lib in the home folder.
    l.PythonUserLibFolder = !userBase.empty() && userBase[0] == '/'
                                ? Under(std::string(TrimTrailingSeparators(userBase)), "lib")
                                : Under(h, ".local/lib");
    l.AntigravityLogs = Under(c, "Antigravity/logs");
    l.QoderIndex = Under(c, "Qoder/SharedClientCache/index");
    l.VsCodeStateDatabases = {Under(h, ".vscode-shared/sharedStorage/state.vscdb"),
                              Under(c, "Code/User/globalStorage/state.vscdb"),
                              Under(c, "Code - Insiders/User/globalStorage/state.vscdb")};
    // Gathers the folders that the checks above measure against. AddUnique leaves out unknown ones
    // and repeats, so a temp folder of /tmp is listed once.
    for (const std::string& folder :
         {h, c, d, k, l.Desktop, l.Documents, l.Downloads, l.Music, l.Pictures, l.Videos, l.TempFolder,
          std::string("/tmp"), std::string("/var/tmp"), std::string("/")})
        AddUnique(l.ProtectedFolders, folder);
    // Mount points join the list so that a file system mounted inside Downloads or the npm
    // packages folder is noticed.
    for (const TMountEntry& mount : ReadMountTable())
        AddUnique(l.ProtectedFolders, mount.MountPoint);
    // Sandboxes hang off the home folder itself, not off the config, data or cache folder, so
    // moving those through the environment does not move them.
    for (const TSandboxIds& ids : kSandboxIds)
        l.Sandboxes[static_cast<size_t>(ids.App)] = FindSandboxes(h, ids);

    // Reclaimable categories.
    l.EdgeCacheUserData = {Under(c, "microsoft-edge"), Under(k, "microsoft-edge")};
    l.ChromeCacheUserData = {Under(c, "google-chrome"), Under(k, "google-chrome")};
    l.FirefoxCacheProfileRoots = {Under(k, "mozilla/firefox"), Under(h, ".mozilla/firefox")};
    // AMD's drivers on Linux are Mesa's.
    l.GpuShaderCaches = {Under(k, "nvidia/GLCache"), Under(h, ".nv/ComputeCache"),
                         Under(k, "mesa_shader_cache"), Under(k, "mesa_shader_cache_db")};
    l.SlackFolder = Under(c, "Slack");
    l.DiscordFolder = Under(c, "discord");
    l.SpotifyCacheData = Under(k, "spotify/Data");
    l.VsCodeFolders = {Under(c, "Code"), Under(c, "Code - Insiders")};
    l.KiroFolder = Under(c, "Kiro");
    l.CursorFolder = Under(c, "Cursor");
    l.AntigravityFolder = Under(c, "Antigravity");
    l.QoderFolder = Under(c, "Qoder");
    l.NpmCacheFromEnvironment = Environment("npm_config_cache");
    // The lower-case name takes precedence; the upper-case one is read only when the first is
    // unset or empty.
    if (l.NpmCacheFromEnvironment.empty())
        l.NpmCacheFromEnvironment = Environment("NPM_CONFIG_CACHE");
    l.NpmDefaultCache = Under(h, ".npm");
    // Values from the environment and the defaults are kept in separate fields, so the choice
    // between them is left to the code that reads them.
    l.NuGetPackagesFromEnvironment = Environment("NUGET_PACKAGES");
    l.NuGetPackagesDefault = Under(h, ".nuget/packages");
    l.NuGetHttpCacheFromEnvironment = Environment("NUGET_HTTP_CACHE_PATH");
    l.NuGetHttpCacheDefaults = {Under(d, "NuGet/http-cache"), Under(d, "NuGet/v3-cache")};
    l.NuGetPluginsCacheFromEnvironment = Environment("NUGET_PLUGINS_CACHE_PATH");
    l.NuGetPluginsCacheDefault = Under(d, "NuGet/plugins-cache");
    l.PipCacheFromEnvironment = Environment("PIP_CACHE_DIR");
    l.PipConfigFiles = {Under(c, "pip/pip.conf"), Under(h, ".pip/pip.conf"), "/etc/xdg/pip/pip.conf",
                        "/etc/pip.conf"};
    l.PipDefaultCache = Under(k, "pip");
    // Only this fixed place is tried and PATH is not searched; without a regular file there GoTool
    // keeps its initial value.
    if (IsRegularFile("/usr/local/go/bin/go"))
        l.GoTool = "/usr/local/go/bin/go";
    l.GoCacheFromEnvironment = Environment("GOCACHE");
    l.GoModCacheFromEnvironment = Environment("GOMODCACHE");
    // Several folders may be given, separated by commas: "/a/pkgs,/b/pkgs" gives two entries.
    l.CondaPackageFoldersFromEnvironment = SplitList(Environment("CONDA_PKGS_DIRS"), ',');
    l.CondaExecutable = Environment("CONDA_EXE");
    l.CondaDefaultPackageFolders = {Under(h, ".conda/pkgs"),     Under(h, "anaconda3/pkgs"),
                                    Under(h, "miniconda3/pkgs"), "/opt/anaconda3/pkgs",
                                    "/opt/miniconda3/pkgs",      "/opt/conda/pkgs"};
    // Each engine pairs the place of its data with the socket address it is reached at: Docker
    // Desktop's disk image in the user's home first, then the system-wide engine.
    l.DockerEngines = {{Under(h, ".docker/desktop/vms/0/data/Docker.raw"),
                        "unix://" + Under(h, ".docker/desktop/docker.sock")},
                       {"/var/lib/docker", "unix:///var/run/docker.sock"}};
    l.DebuggerSymbolCache = Environment("DEBUGINFOD_CACHE_PATH");
    if (l.DebuggerSymbolCache.empty()) {
        const std::string xdg = Under(k, "debuginfod_client");
        const std::string legacy = Under(h, ".debuginfod_client_cache");
        // The older folder is taken only when it exists and the newer one does not. With both or
        // neither present the newer path is used, so the field can name a folder that does not
        // exist yet.
        l.DebuggerSymbolCache = !IsRealFolder(xdg) && IsRealFolder(legacy) ? legacy : xdg;
    }
    l.DebuggerSymbolCacheMarker = "cache_clean_interval_s";
    l.CrashReportFolders = {"/var/crash", "/var/lib/systemd/coredump"};

    // Other sources.
    l.SqlServerConfigFile = "/var/opt/mssql/mssql.conf";
    l.SqlServerDefaultDataFolder = "/var/opt/mssql/data";
    // The first candidate that exists wins, so with several Steam folders only one is recorded:
    // the data folder comes before the Debian package's folder and the Flatpak's. SteamFolder
    // keeps its initial value when none exists.
    for (const std::string& candidate : {Under(d, "Steam"), Under(h, ".steam/debian-installation"),
                                         Under(h, ".var/app/com.valvesoftware.Steam/.local/share/Steam")})
        if (IsRealFolder(candidate)) {
            l.SteamFolder = candidate;
            break;
        }
    return l;
}

} // namespace bh
