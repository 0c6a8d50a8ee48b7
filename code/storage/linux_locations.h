#pragma once
// Where the analyses look when the scanned volume is not a Windows volume:
// the folders of our user (platform/acting_user.h: the user who elevated
// us, else our own; home H, $XDG_CONFIG_HOME C, $XDG_DATA_HOME D,
// $XDG_CACHE_HOME K, the XDG user directories) and the overrides each
// category names. Every path is absolute, without a trailing "/". Where a
// category's place depends on the content of a file, the table names the
// file and the category's reader reads it; an override from the environment
// is given as it stands, for the category's own normalisation.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// The applications whose Flatpak and snap packages keep their data in a
// sandbox of their own.
enum class TSandboxedApp : uint8_t {
    Firefox,
    Chrome,
    Edge,
    Spotify,
    Discord,
    Slack,
    Telegram,
    QBitTorrent,
    Postman,
    VsCode,
};
inline constexpr size_t kSandboxedAppCount = 10;

// Where one package's sandbox keeps what lies under C, D, K and H/.mozilla
// outside it ("" where it has no such place).
struct TLinuxSandbox {
    std::string Config;
    std::string Data;
    std::string Cache;
    std::string Mozilla;
};

struct TLinuxDockerEngine {
    std::string DataPath; // the data disk file or folder the engine reports for
    std::string Socket;   // "unix://..." address of the engine
};

struct TLinuxLocations {
    // Bases.
    std::string Home;
    std::string ConfigHome;
    std::string DataHome;
    std::string CacheHome;
    std::string TempFolder;
    // XDG user directories.
    std::string Desktop;
    std::string Documents;
    std::string Downloads;
    std::string Music;
    std::string Pictures;
    std::string Videos;

    // Consumer kinds, by kind number.
    std::vector<std::string> TelegramFolders;     // 14
    std::vector<std::string> FirefoxProfileRoots; // 15
    std::string ChromeUserData;                   // 16
    std::string EdgeUserData;                     // 17
    std::string SpotifyOfflineStorage;            // 18, the default offline storage
    std::string SpotifyPrefsFile;                 // 19, and the configured cache of the Spotify cache
    std::string DelugeConfigFolder;               // 20
    std::vector<std::string> DelugeResumeFiles;
    std::string DelugeCoreConfigFile;
    std::string StremioSettingsFile;     // 21
    std::string StremioDefaultCache;     // without cacheRoot in the settings
    std::string QBitTorrentConfigFile;   // 22
    std::string QBitTorrentResumeFolder; // its *.fastresume files
    std::string QBitTorrentDatabase;
    std::string DropboxInfoFile;             // 25
    std::string SavedScansFolder;            // 26
    std::string KiroSessions;                // 43
    std::string KiroLogs;                    // 44
    std::vector<std::string> PostmanFolders; // 49, and the Postman cache
    // 50: $npm_config_prefix, else $NPM_CONFIG_PREFIX, when accepted
    // (AcceptNpmGlobalPrefix); else "prefix=" of NpmConfigFile.
    std::string NpmGlobalPrefix;
    std::string NpmConfigFile;
    // 51: the python3.* folders of $PYTHONUSERBASE/lib, else of H/.local/lib.
    std::string PythonUserLibFolder;
    std::string AntigravityLogs; // 52
    std::string QoderIndex;      // 53
    std::vector<std::string> VsCodeStateDatabases;
    // Never measured as a cache: H, C, D, K, the six user directories,
    // $TMPDIR, /tmp, /var/tmp, "/" and every mount root.
    std::vector<std::string> ProtectedFolders;
    // The sandboxes of each application's Flatpak and snap packages.
    std::array<std::vector<TLinuxSandbox>, kSandboxedAppCount> Sandboxes;

    // Reclaimable categories, by catalogue number.
    std::vector<std::string> EdgeCacheUserData;        // 6
    std::vector<std::string> ChromeCacheUserData;      // 7
    std::vector<std::string> FirefoxCacheProfileRoots; // 8
    std::vector<std::string> GpuShaderCaches;          // 9
    std::string SlackFolder;                           // 11
    std::string DiscordFolder;                         // 12
    std::string SpotifyCacheData;                      // 13
    std::vector<std::string> VsCodeFolders;            // 15
    std::string KiroFolder;                            // 18
    std::string CursorFolder;                          // 19
    std::string AntigravityFolder;                     // 20
    std::string QoderFolder;                           // 21
    // 25: $npm_config_cache or $NPM_CONFIG_CACHE, else "cache=" of
    // NpmConfigFile, else NpmDefaultCache.
    std::string NpmCacheFromEnvironment;
    std::string NpmDefaultCache;
    // 26: each override from the environment, else its defaults.
    std::string NuGetPackagesFromEnvironment;
    std::string NuGetPackagesDefault;
    std::string NuGetHttpCacheFromEnvironment;
    std::vector<std::string> NuGetHttpCacheDefaults;
    std::string NuGetPluginsCacheFromEnvironment;
    std::string NuGetPluginsCacheDefault;
    // 27: $PIP_CACHE_DIR, else "cache-dir" of [global] in the first of
    // PipConfigFiles that exists, else PipDefaultCache.
    std::string PipCacheFromEnvironment;
    std::vector<std::string> PipConfigFiles;
    std::string PipDefaultCache;
    // 28, 29: /usr/local/go/bin/go when it exists, else "" for go on PATH;
    // then $GOCACHE and $GOMODCACHE.
    std::string GoTool;
    std::string GoCacheFromEnvironment;
    std::string GoModCacheFromEnvironment;
    // 30: $CONDA_PKGS_DIRS split at ","; else $CONDA_EXE (or conda on PATH);
    // else the default package folders.
    std::vector<std::string> CondaPackageFoldersFromEnvironment;
    std::string CondaExecutable;
    std::vector<std::string> CondaDefaultPackageFolders;
    // 33 to 35: the Docker Desktop disk first, then the system engine.
    std::vector<TLinuxDockerEngine> DockerEngines;
    // 36: $DEBUGINFOD_CACHE_PATH, else the first existing of K/debuginfod_client
    // and H/.debuginfod_client_cache, else K/debuginfod_client.
    std::string DebuggerSymbolCache;
    std::string DebuggerSymbolCacheMarker;       // the marker file's name
    std::vector<std::string> CrashReportFolders; // 38

    // Other sources.
    std::string SqlServerConfigFile; // [filelocation] of instance "MSSQLSERVER"
    std::string SqlServerDefaultDataFolder;
    std::string SteamFolder; // the first real folder of the three places; "" when none
};

// Reads our user's folders and the environment now.
TLinuxLocations LoadLinuxLocations();

// A place of the table under C, D, K or H/.mozilla as it lies in the
// sandbox; "" for any other place or where the sandbox has no such folder.
std::string SandboxedPlace(const TLinuxLocations& l, const TLinuxSandbox& sandbox, const std::string& place);
// The place itself, then the same place in each sandbox of the application
// that has it (no place twice); only the place without an application.
std::vector<std::string> WithSandboxedPlaces(const TLinuxLocations& l, std::optional<TSandboxedApp> app,
                                             const std::string& place);

// The protected folder, other than its own entry, that the Downloads folder
// is or contains; "" when there is none. xdg-user-dirs resets a missing
// folder to the home folder, which must not become the Downloads row.
std::string FindProtectedFolderInDownloads(const TLinuxLocations& l);

// The npm prefix's package folder P/lib/node_modules, when it is no
// protected folder and holds none; "" otherwise.
std::string NpmGlobalPackagesFolder(const TLinuxLocations& l, const std::string& prefix);

// An npm prefix is taken only inside the home folder and not the home folder
// itself; the accepted form of `prefix` ("~/" expanded, no trailing "/"), else "".
std::string AcceptNpmGlobalPrefix(const std::string& prefix, const std::string& home);

// A folder name of the form python3.* (ASCII case folded).
bool IsPythonUserSiteFolderName(const std::string& name);

} // namespace bh
