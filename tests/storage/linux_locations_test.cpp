/*
 * Checks the table of places that LoadLinuxLocations fills from the environment, the user's
 * settings and the folders that exist. One test takes the defaults of an empty home, one moves
 * nearly everything through variables, and one lets folders on the disk decide. The table is a
 * snapshot made at the time of the call, so variables and folders have to be in place before it.
 * The rules for npm prefixes and Python folder names are plain functions and are tested without
 * the fixture.
 */
#include "storage/linux_locations.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <list>
#include <optional>

namespace bh {
namespace {

using test::ScopedEnv;
using Paths = std::vector<std::string>;

// Every variable the table reads, unset unless the test sets it.
const char* const kVariables[] = {"XDG_CONFIG_HOME",
                                  "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME",
                                  "TMPDIR",
                                  "npm_config_prefix",
                                  "NPM_CONFIG_PREFIX",
                                  "PYTHONUSERBASE",
                                  "npm_config_cache",
                                  "NPM_CONFIG_CACHE",
                                  "NUGET_PACKAGES",
                                  "NUGET_HTTP_CACHE_PATH",
                                  "NUGET_PLUGINS_CACHE_PATH",
                                  "PIP_CACHE_DIR",
                                  "GOCACHE",
                                  "GOMODCACHE",
                                  "CONDA_PKGS_DIRS",
                                  "CONDA_EXE",
                                  "DEBUGINFOD_CACHE_PATH"};

// Points HOME at an empty temporary folder and unsets the variables listed above, so that the
// settings of the machine running the tests cannot reach the results. A variable that the table
// starts to read belongs in that list too, or the defaults will depend on the machine.
class LinuxLocationsTest : public ::testing::Test {
protected:
    LinuxLocationsTest() {
        fEnv.emplace_back("HOME", fHome.Path());
        for (const char* name : kVariables)
            fEnv.emplace_back(name, std::nullopt);
    }
    // Adds a further entry on top of the one the constructor made for the same name. Call it
    // before LoadLinuxLocations, since a table already loaded does not change.
    void Set(const char* name, const std::string& value) { fEnv.emplace_back(name, value); }

    test::TempFolder fHome;
    // A list builds its elements in place and never moves them, so ScopedEnv need not be movable.
    std::list<ScopedEnv> fEnv;
};

TEST_F(LinuxLocationsTest, DefaultsBelowTheHomeFolder) {
    const std::string h = fHome.Path();
    // Short names for the config, data and cache folders that apply while the XDG variables are
    // unset.
    const std::string c = h + "/.config", d = h + "/.local/share", k = h + "/.cache";
    TLinuxLocations l = LoadLinuxLocations();
    // Each pair holds the value found and the value wanted. An empty wanted text marks a place
    // without a default: it comes from a variable, or, like the Steam folder, from a folder that
    // exists, and this home has none.
    const std::pair<std::string, std::string> single[] = {
        {l.Home, h},
        {l.ConfigHome, c},
        {l.DataHome, d},
        {l.CacheHome, k},
        {l.TempFolder, "/tmp"},
        {l.Downloads, h + "/Downloads"},
        {l.Videos, h + "/Videos"},
        {l.ChromeUserData, c + "/google-chrome"},
        {l.EdgeUserData, c + "/microsoft-edge"},
        {l.SpotifyOfflineStorage, k + "/spotify/Storage"},
        {l.SpotifyPrefsFile, c + "/spotify/prefs"},
        {l.DelugeConfigFolder, c + "/deluge"},
        {l.DelugeCoreConfigFile, c + "/deluge/core.conf"},
        {l.StremioSettingsFile, h + "/.stremio-server/server-settings.json"},
        {l.StremioDefaultCache, h + "/.stremio-server/stremio-cache"},
        {l.QBitTorrentConfigFile, c + "/qBittorrent/qBittorrent.conf"},
        {l.QBitTorrentResumeFolder, d + "/qBittorrent/BT_backup"},
        {l.QBitTorrentDatabase, d + "/qBittorrent/torrents.db"},
        {l.DropboxInfoFile, h + "/.dropbox/info.json"},
        {l.SavedScansFolder, d + "/Tollerbyworks/Brenhavel/Scans"},
        {l.KiroSessions, h + "/.kiro/sessions"},
        {l.KiroLogs, h + "/.kiro/logs"},
        {l.NpmGlobalPrefix, ""},
        {l.NpmConfigFile, h + "/.npmrc"},
        {l.PythonUserLibFolder, h + "/.local/lib"},
        {l.AntigravityLogs, c + "/Antigravity/logs"},
        {l.QoderIndex, c + "/Qoder/SharedClientCache/index"},
        {l.SlackFolder, c + "/Slack"},
        {l.DiscordFolder, c + "/discord"},
        {l.SpotifyCacheData, k + "/spotify/Data"},
        {l.KiroFolder, c + "/Kiro"},
        {l.CursorFolder, c + "/Cursor"},
        {l.AntigravityFolder, c + "/Antigravity"},
        {l.QoderFolder, c + "/Qoder"},
        {l.NpmCacheFromEnvironment, ""},
        {l.NpmDefaultCache, h + "/.npm"},
        {l.NuGetPackagesDefault, h + "/.nuget/packages"},
        {l.NuGetPluginsCacheDefault, d + "/NuGet/plugins-cache"},
        {l.PipCacheFromEnvironment, ""},
        {l.PipDefaultCache, k + "/pip"},
        {l.GoCacheFromEnvironment, ""},
        {l.CondaExecutable, ""},
        {l.DebuggerSymbolCache, k + "/debuginfod_client"},
        {l.DebuggerSymbolCacheMarker, "cache_clean_interval_s"},
        {l.SqlServerConfigFile, "/var/opt/mssql/mssql.conf"},
        {l.SqlServerDefaultDataFolder, "/var/opt/mssql/data"},
        {l.SteamFolder, ""},
    };
    for (const auto& [got, want] : single)
        EXPECT_EQ(got, want);
    // Vectors compare element by element, so the order counts as well as the content. It differs
    // between entries: the cache folder comes second for Chrome and Edge but first for Firefox.
    const std::pair<Paths, Paths> lists[] = {
        {l.TelegramFolders, {d + "/TelegramDesktop/tdata/user_data", d + "/TelegramDesktop/tdata/temp"}},
        {l.FirefoxProfileRoots, {h + "/.mozilla/firefox", c + "/mozilla/firefox"}},
        {l.DelugeResumeFiles,
         {c + "/deluge/state/torrents.fastresume", c + "/deluge/state/torrents.fastresume.bak",
          c + "/deluge/torrents.fastresume"}},
        {l.PostmanFolders, {c + "/Postman", c + "/PostmanEnterprise"}},
        {l.VsCodeStateDatabases,
         {h + "/.vscode-shared/sharedStorage/state.vscdb", c + "/Code/User/globalStorage/state.vscdb",
          c + "/Code - Insiders/User/globalStorage/state.vscdb"}},
        {l.EdgeCacheUserData, {c + "/microsoft-edge", k + "/microsoft-edge"}},
        {l.ChromeCacheUserData, {c + "/google-chrome", k + "/google-chrome"}},
        {l.FirefoxCacheProfileRoots, {k + "/mozilla/firefox", h + "/.mozilla/firefox"}},
        {l.GpuShaderCaches,
         {k + "/nvidia/GLCache", h + "/.nv/ComputeCache", k + "/mesa_shader_cache",
          k + "/mesa_shader_cache_db"}},
        {l.VsCodeFolders, {c + "/Code", c + "/Code - Insiders"}},
        {l.NuGetHttpCacheDefaults, {d + "/NuGet/http-cache", d + "/NuGet/v3-cache"}},
        {l.PipConfigFiles,
         {c + "/pip/pip.conf", h + "/.pip/pip.conf", "/etc/xdg/pip/pip.conf", "/etc/pip.conf"}},
        {l.CondaPackageFoldersFromEnvironment, {}},
        {l.CondaDefaultPackageFolders,
         {h + "/.conda/pkgs", h + "/anaconda3/pkgs", h + "/miniconda3/pkgs", "/opt/anaconda3/pkgs",
          "/opt/miniconda3/pkgs", "/opt/conda/pkgs"}},
        {l.CrashReportFolders, {"/var/crash", "/var/lib/systemd/coredump"}},
    };
    for (const auto& [got, want] : lists)
        EXPECT_EQ(got, want);
    // An engine pairs its data with the socket that serves it: first the desktop one below the
    // home, then the system-wide one. The size is asserted first because the next lines index into
    // the list.
    ASSERT_EQ(l.DockerEngines.size(), 2u);
    EXPECT_EQ(l.DockerEngines[0].DataPath, h + "/.docker/desktop/vms/0/data/Docker.raw");
    EXPECT_EQ(l.DockerEngines[0].Socket, "unix://" + h + "/.docker/desktop/docker.sock");
    EXPECT_EQ(l.DockerEngines[1].DataPath, "/var/lib/docker");
    EXPECT_EQ(l.DockerEngines[1].Socket, "unix:///var/run/docker.sock");
    // Just membership is checked, so further protected folders do no harm here. The literals are
    // wrapped in std::string because a braced list in a range-for needs elements of a single type.
    for (const std::string& folder : {h, c, d, k, h + "/Downloads", h + "/Documents", std::string("/tmp"),
                                      std::string("/var/tmp"), std::string("/")})
        EXPECT_NE(std::find(l.ProtectedFolders.begin(), l.ProtectedFolders.end(), folder),
                  l.ProtectedFolders.end())
            << folder;
}

TEST_F(LinuxLocationsTest, XdgFoldersAndOverrides) {
    const std::string h = fHome.Path();
    const std::string c = fHome.MakeFolder("cfg"), d = fHome.MakeFolder("data"),
                      k = fHome.MakeFolder("cache");
    // The trailing slash must be gone from ConfigHome, or the paths built on it would hold two
    // slashes.
    Set("XDG_CONFIG_HOME", c + "/");
    Set("XDG_DATA_HOME", d);
    Set("XDG_CACHE_HOME", k);
    Set("TMPDIR", "/var/tmp/mine");
    // Written to the new config folder, as the file is looked for there and not in ~/.config. Of
    // its two entries one is relative to the home and one is a full path; Pictures has none and
    // keeps its default.
    fHome.WriteFile("cfg/user-dirs.dirs",
                    "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
    // With both spellings set the lower-case one wins. Its ~ is resolved and its last slash
    // dropped, which gives .npm-global below the home.
    Set("npm_config_prefix", "~/.npm-global/");
    Set("NPM_CONFIG_PREFIX", "/ignored");
    Set("PYTHONUSERBASE", "/opt/pyuser/");
    // Here the upper-case spelling stands alone and is used.
    Set("NPM_CONFIG_CACHE", "/srv/npm-cache");
    Set("NUGET_PACKAGES", "/srv/nuget");
    Set("PIP_CACHE_DIR", "\"/srv/pip\"");
    Set("GOCACHE", "/srv/go");
    Set("GOMODCACHE", "/srv/gomod");
    // The list is split at commas, blanks around a path are trimmed and empty parts are skipped,
    // so two folders remain.
    Set("CONDA_PKGS_DIRS", "/a/pkgs, /b/pkgs,,");
    Set("CONDA_EXE", "/opt/conda/bin/conda");
    Set("DEBUGINFOD_CACHE_PATH", "/srv/debuginfod");
    TLinuxLocations l = LoadLinuxLocations();
    EXPECT_EQ(l.ConfigHome, c);
    EXPECT_EQ(l.DataHome, d);
    EXPECT_EQ(l.CacheHome, k);
    EXPECT_EQ(l.TempFolder, "/var/tmp/mine");
    EXPECT_EQ(l.Downloads, h + "/Fetched");
    EXPECT_EQ(l.Music, "/srv/music");
    EXPECT_EQ(l.Pictures, h + "/Pictures");
    EXPECT_EQ(l.ChromeUserData, c + "/google-chrome");
    EXPECT_EQ(l.TelegramFolders[0], d + "/TelegramDesktop/tdata/user_data");
    EXPECT_EQ(l.SpotifyOfflineStorage, k + "/spotify/Storage");
    EXPECT_EQ(l.SavedScansFolder, d + "/Tollerbyworks/Brenhavel/Scans");
    EXPECT_EQ(l.NpmGlobalPrefix, h + "/.npm-global");
    EXPECT_EQ(l.PythonUserLibFolder, "/opt/pyuser/lib");
    EXPECT_EQ(l.NpmCacheFromEnvironment, "/srv/npm-cache");
    EXPECT_EQ(l.NuGetPackagesFromEnvironment, "/srv/nuget");
    EXPECT_EQ(l.PipCacheFromEnvironment, "\"/srv/pip\""); // as it stands, for the category's normalisation
    EXPECT_EQ(l.GoCacheFromEnvironment, "/srv/go");
    EXPECT_EQ(l.GoModCacheFromEnvironment, "/srv/gomod");
    EXPECT_EQ(l.CondaPackageFoldersFromEnvironment, (Paths{"/a/pkgs", "/b/pkgs"}));
    EXPECT_EQ(l.CondaExecutable, "/opt/conda/bin/conda");
    EXPECT_EQ(l.DebuggerSymbolCache, "/srv/debuginfod");
    // Protection follows the settings: the folders named by variables and by user-dirs.dirs are
    // protected in their new places.
    for (const std::string& folder :
         {c, d, k, std::string("/var/tmp/mine"), h + "/Fetched", std::string("/srv/music")})
        EXPECT_NE(std::find(l.ProtectedFolders.begin(), l.ProtectedFolders.end(), folder),
                  l.ProtectedFolders.end())
            << folder;
}

TEST_F(LinuxLocationsTest, PlacesChosenByWhatExists) {
    const std::string h = fHome.Path();
    // The old debuginfod cache when only it exists.
    fHome.MakeFolder(".debuginfod_client_cache");
    // Steam: a symbolic link is no real folder; the next place that is one wins.
    fHome.MakeFolder("elsewhere");
    fHome.MakeFolder(".local/share");
    // The link leads to a real folder, so a check that followed links would accept it and stop
    // here. The parent folder has to exist first, or creating the link would throw.
    std::filesystem::create_directory_symlink(h + "/elsewhere", h + "/.local/share/Steam");
    fHome.MakeFolder(".steam/debian-installation");
    TLinuxLocations l = LoadLinuxLocations();
    EXPECT_EQ(l.DebuggerSymbolCache, h + "/.debuginfod_client_cache");
    EXPECT_EQ(l.SteamFolder, h + "/.steam/debian-installation");
    // Both debuginfod caches: the XDG one.
    fHome.MakeFolder(".cache/debuginfod_client");
    // The XDG place wins as soon as it exists. It is also the answer when neither folder exists,
    // as the defaults test shows, so the old place is used just when it stands alone.
    EXPECT_EQ(LoadLinuxLocations().DebuggerSymbolCache, h + "/.cache/debuginfod_client");
}

TEST(LinuxLocationRulesTest, NpmPrefixAndPythonFolders) {
    const std::string home = "/home/ann";
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann/.npm-global", home), "/home/ann/.npm-global");
    EXPECT_EQ(AcceptNpmGlobalPrefix("~/.npm/", home), "/home/ann/.npm");
    // A prefix has to lie below the home, so the home itself is refused, whether written in full
    // or as ~.
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("~", home), "");
    // This path begins with the same characters as the home but belongs to another folder, so
    // comparing the text alone would accept it wrongly.
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/anna/.npm", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("/usr/local", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("relative", home), "");
    // Without a known home nothing can lie below it, and even a full path is refused.
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann/x", ""), "");
    EXPECT_TRUE(IsPythonUserSiteFolderName("python3.11"));
    EXPECT_TRUE(IsPythonUserSiteFolderName("Python3.9"));
    // At least one digit has to follow the dot, and the major version must be 3; upper and lower
    // case are the same.
    EXPECT_FALSE(IsPythonUserSiteFolderName("python3."));
    EXPECT_FALSE(IsPythonUserSiteFolderName("python2.7"));
}

} // namespace
} // namespace bh
