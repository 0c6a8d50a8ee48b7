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

class LinuxLocationsTest : public ::testing::Test {
protected:
    LinuxLocationsTest() {
        fEnv.emplace_back("HOME", fHome.Path());
        for (const char* name : kVariables)
            fEnv.emplace_back(name, std::nullopt);
    }
    void Set(const char* name, const std::string& value) { fEnv.emplace_back(name, value); }

    test::TempFolder fHome;
    std::list<ScopedEnv> fEnv;
};

TEST_F(LinuxLocationsTest, DefaultsBelowTheHomeFolder) {
    const std::string H = fHome.Path();
    const std::string C = H + "/.config", D = H + "/.local/share", K = H + "/.cache";
    TLinuxLocations l = LoadLinuxLocations();
    const std::pair<std::string, std::string> single[] = {
        {l.Home, H},
        {l.ConfigHome, C},
        {l.DataHome, D},
        {l.CacheHome, K},
        {l.TempFolder, "/tmp"},
        {l.Downloads, H + "/Downloads"},
        {l.Videos, H + "/Videos"},
        {l.ChromeUserData, C + "/google-chrome"},
        {l.EdgeUserData, C + "/microsoft-edge"},
        {l.SpotifyOfflineStorage, K + "/spotify/Storage"},
        {l.SpotifyPrefsFile, C + "/spotify/prefs"},
        {l.DelugeConfigFolder, C + "/deluge"},
        {l.DelugeCoreConfigFile, C + "/deluge/core.conf"},
        {l.StremioSettingsFile, H + "/.stremio-server/server-settings.json"},
        {l.StremioDefaultCache, H + "/.stremio-server/stremio-cache"},
        {l.QBitTorrentConfigFile, C + "/qBittorrent/qBittorrent.conf"},
        {l.QBitTorrentResumeFolder, D + "/qBittorrent/BT_backup"},
        {l.QBitTorrentDatabase, D + "/qBittorrent/torrents.db"},
        {l.DropboxInfoFile, H + "/.dropbox/info.json"},
        {l.SavedScansFolder, D + "/Tollerbyworks/Brenhavel/Scans"},
        {l.KiroSessions, H + "/.kiro/sessions"},
        {l.KiroLogs, H + "/.kiro/logs"},
        {l.NpmGlobalPrefix, ""},
        {l.NpmConfigFile, H + "/.npmrc"},
        {l.PythonUserLibFolder, H + "/.local/lib"},
        {l.AntigravityLogs, C + "/Antigravity/logs"},
        {l.QoderIndex, C + "/Qoder/SharedClientCache/index"},
        {l.SlackFolder, C + "/Slack"},
        {l.DiscordFolder, C + "/discord"},
        {l.SpotifyCacheData, K + "/spotify/Data"},
        {l.KiroFolder, C + "/Kiro"},
        {l.CursorFolder, C + "/Cursor"},
        {l.AntigravityFolder, C + "/Antigravity"},
        {l.QoderFolder, C + "/Qoder"},
        {l.NpmCacheFromEnvironment, ""},
        {l.NpmDefaultCache, H + "/.npm"},
        {l.NuGetPackagesDefault, H + "/.nuget/packages"},
        {l.NuGetPluginsCacheDefault, D + "/NuGet/plugins-cache"},
        {l.PipCacheFromEnvironment, ""},
        {l.PipDefaultCache, K + "/pip"},
        {l.GoCacheFromEnvironment, ""},
        {l.CondaExecutable, ""},
        {l.DebuggerSymbolCache, K + "/debuginfod_client"},
        {l.DebuggerSymbolCacheMarker, "cache_clean_interval_s"},
        {l.SqlServerConfigFile, "/var/opt/mssql/mssql.conf"},
        {l.SqlServerDefaultDataFolder, "/var/opt/mssql/data"},
        {l.SteamFolder, ""},
    };
    for (const auto& [got, want] : single)
        EXPECT_EQ(got, want);
    const std::pair<Paths, Paths> lists[] = {
        {l.TelegramFolders, {D + "/TelegramDesktop/tdata/user_data", D + "/TelegramDesktop/tdata/temp"}},
        {l.FirefoxProfileRoots, {H + "/.mozilla/firefox", C + "/mozilla/firefox"}},
        {l.DelugeResumeFiles,
         {C + "/deluge/state/torrents.fastresume", C + "/deluge/state/torrents.fastresume.bak",
          C + "/deluge/torrents.fastresume"}},
        {l.PostmanFolders, {C + "/Postman", C + "/PostmanEnterprise"}},
        {l.VsCodeStateDatabases,
         {H + "/.vscode-shared/sharedStorage/state.vscdb", C + "/Code/User/globalStorage/state.vscdb",
          C + "/Code - Insiders/User/globalStorage/state.vscdb"}},
        {l.EdgeCacheUserData, {C + "/microsoft-edge", K + "/microsoft-edge"}},
        {l.ChromeCacheUserData, {C + "/google-chrome", K + "/google-chrome"}},
        {l.FirefoxCacheProfileRoots, {K + "/mozilla/firefox", H + "/.mozilla/firefox"}},
        {l.GpuShaderCaches,
         {K + "/nvidia/GLCache", H + "/.nv/ComputeCache", K + "/mesa_shader_cache",
          K + "/mesa_shader_cache_db"}},
        {l.VsCodeFolders, {C + "/Code", C + "/Code - Insiders"}},
        {l.NuGetHttpCacheDefaults, {D + "/NuGet/http-cache", D + "/NuGet/v3-cache"}},
        {l.PipConfigFiles,
         {C + "/pip/pip.conf", H + "/.pip/pip.conf", "/etc/xdg/pip/pip.conf", "/etc/pip.conf"}},
        {l.CondaPackageFoldersFromEnvironment, {}},
        {l.CondaDefaultPackageFolders,
         {H + "/.conda/pkgs", H + "/anaconda3/pkgs", H + "/miniconda3/pkgs", "/opt/anaconda3/pkgs",
          "/opt/miniconda3/pkgs", "/opt/conda/pkgs"}},
        {l.CrashReportFolders, {"/var/crash", "/var/lib/systemd/coredump"}},
    };
    for (const auto& [got, want] : lists)
        EXPECT_EQ(got, want);
    ASSERT_EQ(l.DockerEngines.size(), 2u);
    EXPECT_EQ(l.DockerEngines[0].DataPath, H + "/.docker/desktop/vms/0/data/Docker.raw");
    EXPECT_EQ(l.DockerEngines[0].Socket, "unix://" + H + "/.docker/desktop/docker.sock");
    EXPECT_EQ(l.DockerEngines[1].DataPath, "/var/lib/docker");
    EXPECT_EQ(l.DockerEngines[1].Socket, "unix:///var/run/docker.sock");
    for (const std::string& folder : {H, C, D, K, H + "/Downloads", H + "/Documents", std::string("/tmp"),
                                      std::string("/var/tmp"), std::string("/")})
        EXPECT_NE(std::find(l.ProtectedFolders.begin(), l.ProtectedFolders.end(), folder),
                  l.ProtectedFolders.end())
            << folder;
}

TEST_F(LinuxLocationsTest, XdgFoldersAndOverrides) {
    const std::string H = fHome.Path();
    const std::string C = fHome.MakeFolder("cfg"), D = fHome.MakeFolder("data"),
                      K = fHome.MakeFolder("cache");
    Set("XDG_CONFIG_HOME", C + "/");
    Set("XDG_DATA_HOME", D);
    Set("XDG_CACHE_HOME", K);
    Set("TMPDIR", "/var/tmp/mine");
    fHome.WriteFile("cfg/user-dirs.dirs",
                    "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
    Set("npm_config_prefix", "~/.npm-global/");
    Set("NPM_CONFIG_PREFIX", "/ignored");
    Set("PYTHONUSERBASE", "/opt/pyuser/");
    Set("NPM_CONFIG_CACHE", "/srv/npm-cache");
    Set("NUGET_PACKAGES", "/srv/nuget");
    Set("PIP_CACHE_DIR", "\"/srv/pip\"");
    Set("GOCACHE", "/srv/go");
    Set("GOMODCACHE", "/srv/gomod");
    Set("CONDA_PKGS_DIRS", "/a/pkgs, /b/pkgs,,");
    Set("CONDA_EXE", "/opt/conda/bin/conda");
    Set("DEBUGINFOD_CACHE_PATH", "/srv/debuginfod");
    TLinuxLocations l = LoadLinuxLocations();
    EXPECT_EQ(l.ConfigHome, C);
    EXPECT_EQ(l.DataHome, D);
    EXPECT_EQ(l.CacheHome, K);
    EXPECT_EQ(l.TempFolder, "/var/tmp/mine");
    EXPECT_EQ(l.Downloads, H + "/Fetched");
    EXPECT_EQ(l.Music, "/srv/music");
    EXPECT_EQ(l.Pictures, H + "/Pictures");
    EXPECT_EQ(l.ChromeUserData, C + "/google-chrome");
    EXPECT_EQ(l.TelegramFolders[0], D + "/TelegramDesktop/tdata/user_data");
    EXPECT_EQ(l.SpotifyOfflineStorage, K + "/spotify/Storage");
    EXPECT_EQ(l.SavedScansFolder, D + "/Tollerbyworks/Brenhavel/Scans");
    EXPECT_EQ(l.NpmGlobalPrefix, H + "/.npm-global");
    EXPECT_EQ(l.PythonUserLibFolder, "/opt/pyuser/lib");
    EXPECT_EQ(l.NpmCacheFromEnvironment, "/srv/npm-cache");
    EXPECT_EQ(l.NuGetPackagesFromEnvironment, "/srv/nuget");
    EXPECT_EQ(l.PipCacheFromEnvironment, "\"/srv/pip\""); // as it stands, for the category's normalisation
    EXPECT_EQ(l.GoCacheFromEnvironment, "/srv/go");
    EXPECT_EQ(l.GoModCacheFromEnvironment, "/srv/gomod");
    EXPECT_EQ(l.CondaPackageFoldersFromEnvironment, (Paths{"/a/pkgs", "/b/pkgs"}));
    EXPECT_EQ(l.CondaExecutable, "/opt/conda/bin/conda");
    EXPECT_EQ(l.DebuggerSymbolCache, "/srv/debuginfod");
    for (const std::string& folder :
         {C, D, K, std::string("/var/tmp/mine"), H + "/Fetched", std::string("/srv/music")})
        EXPECT_NE(std::find(l.ProtectedFolders.begin(), l.ProtectedFolders.end(), folder),
                  l.ProtectedFolders.end())
            << folder;
}

TEST_F(LinuxLocationsTest, PlacesChosenByWhatExists) {
    const std::string H = fHome.Path();
    // The old debuginfod cache when only it exists.
    fHome.MakeFolder(".debuginfod_client_cache");
    // Steam: a symbolic link is no real folder; the next place that is one wins.
    fHome.MakeFolder("elsewhere");
    fHome.MakeFolder(".local/share");
    std::filesystem::create_directory_symlink(H + "/elsewhere", H + "/.local/share/Steam");
    fHome.MakeFolder(".steam/debian-installation");
    TLinuxLocations l = LoadLinuxLocations();
    EXPECT_EQ(l.DebuggerSymbolCache, H + "/.debuginfod_client_cache");
    EXPECT_EQ(l.SteamFolder, H + "/.steam/debian-installation");
    // Both debuginfod caches: the XDG one.
    fHome.MakeFolder(".cache/debuginfod_client");
    EXPECT_EQ(LoadLinuxLocations().DebuggerSymbolCache, H + "/.cache/debuginfod_client");
}

TEST(LinuxLocationRulesTest, NpmPrefixAndPythonFolders) {
    const std::string home = "/home/ann";
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann/.npm-global", home), "/home/ann/.npm-global");
    EXPECT_EQ(AcceptNpmGlobalPrefix("~/.npm/", home), "/home/ann/.npm");
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("~", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/anna/.npm", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("/usr/local", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("relative", home), "");
    EXPECT_EQ(AcceptNpmGlobalPrefix("/home/ann/x", ""), "");
    EXPECT_TRUE(IsPythonUserSiteFolderName("python3.11"));
    EXPECT_TRUE(IsPythonUserSiteFolderName("Python3.9"));
    EXPECT_FALSE(IsPythonUserSiteFolderName("python3."));
    EXPECT_FALSE(IsPythonUserSiteFolderName("python2.7"));
}

} // namespace
} // namespace bh
