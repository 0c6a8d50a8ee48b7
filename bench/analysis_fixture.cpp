/*
 * Builds the disk trees, environment and finished scans that the analysis benches run on. Each
 * tree is made once: a marker file written last tells a later run that the tree is whole, and
 * without it the tree is written again. The environment functions change the whole process, so
 * they belong before the code that reads HOME, the XDG variables or PATH. LocationsWithoutTools
 * and RestorePath work as a pair over two shared strings, the saved PATH and the empty folder that
 * replaces it.
 */
#include "analysis_fixture.h"

#include "foundation/scan_target.h"
#include "platform/known_folders.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::bench {

namespace {

namespace fs = std::filesystem;

constexpr int kDownloadsFiles = 100'000;

// The PATH to put back; meaningful only while gNoTools is not empty.
std::string gPath;
std::string gNoTools;

// The stream is a temporary, so the file is closed before its time is set and no later write can
// renew it. UTIME_OMIT leaves the access time alone; daysOld 0 keeps the time of writing.
void Write(const std::string& path, const std::string& bytes, int64_t daysOld = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    if (daysOld) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(::time(nullptr) - daysOld * 86400), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// A bencoded string: the length in bytes, a colon, the text. "/tmp/a" becomes "6:/tmp/a".
std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// Every place of the Linux location table, and a Downloads folder of
// 100,000 files of every age.
void MakeFixtureHome(const std::string& H) {
    // A run that stopped halfway left no marker, so the next one writes every file again over the
    // old ones.
    if (fs::exists(H + "/.complete"))
        return;
    std::printf("making the fixture home in %s ...\n", H.c_str());
    const std::string C = H + "/.config", D = H + "/.local/share", K = H + "/.cache";
    const std::string data(8192, 'x');
    // 100 batch folders of 1,000 files. Every tenth file has 8,192 bytes and the others are empty;
    // every fiftieth is a ".part", so all of those have data. Ages run from 0 to 899 days and then
    // repeat.
    for (int i = 0; i < kDownloadsFiles; ++i)
        Write(H + "/Downloads/batch" + std::to_string(i / 1000) + "/file" + std::to_string(i) +
                  (i % 50 == 0 ? ".part" : ".bin"),
              i % 10 == 0 ? data : std::string(), i % 900);
    Write(C + "/qBittorrent/qBittorrent.conf", "[BitTorrent]\nSession\\DefaultSavePath=" + H +
                                                   "/Torrents\n[Preferences]\nDownloads\\SavePath=" + H +
                                                   "/Downloads/batch1\n");
    for (int i = 0; i < 200; ++i) {
        // The length prefix has to match the path that follows, so Str computes it from the real
        // home.
        Write(D + "/qBittorrent/BT_backup/t" + std::to_string(i) + ".fastresume",
              "d9:save_path" + Str(H + "/Torrents/t" + std::to_string(i)) + "e");
        Write(H + "/Torrents/t" + std::to_string(i) + "/payload", data);
    }
    // Bencode inside bencode: the value under the 40-byte key is itself a string holding a whole
    // dictionary, so Str is applied twice, first to the path and then to that dictionary.
    Write(C + "/deluge/state/torrents.fastresume", "d40:0123456789012345678901234567890123456789" +
                                                       Str("d9:save_path" + Str(H + "/Deluge") + "e") + "e");
    Write(H + "/Deluge/payload", data);
    Write(H + "/.stremio-server/server-settings.json", "{\"cacheRoot\": \"" + H + "/StremioCache\"}");
    Write(H + "/StremioCache/piece", data);
    Write(H + "/.dropbox/info.json", "{\"personal\": {\"path\": \"" + H + "/Dropbox\"}}");
    Write(H + "/Dropbox/.dropbox.cache/a", data);
    Write(K + "/spotify/Storage/track", data);
    Write(C + "/spotify/prefs", "storage.location=\"" + H + "/SpotifyCustom\"\n");
    Write(H + "/SpotifyCustom/Storage/offline", data);
    for (const char* profile : {"a.default", "b.work"})
        Write(H + "/.mozilla/firefox/" + profile + "/storage/default/site", data);
    for (const char* profile : {"Default", "Profile 1"})
        for (const char* folder : {"IndexedDB", "Local Storage", "Service Worker"})
            Write(C + "/google-chrome/" + profile + "/" + folder + "/x", data);
    Write(C + "/microsoft-edge/Default/IndexedDB/x", data);
    Write(D + "/TelegramDesktop/tdata/user_data/media", data);
    Write(H + "/.kiro/sessions/s", data);
    for (int i = 0; i < 20; ++i)
        Write(H + "/.kiro/logs/run" + std::to_string(i) + "/main.log", data, i * 3);
    Write(C + "/Postman/Partitions/p", data);
    Write(C + "/PostmanEnterprise/storage/s", data);
    Write(H + "/.npmrc", "prefix=~/.npm-global\n");
    Write(H + "/.npm-global/lib/node_modules/pkg/index.js", data);
    Write(H + "/.local/lib/python3.11/site-packages/mod.py", data);
    Write(C + "/Antigravity/logs/run/main.log", data, 60);
    Write(C + "/Qoder/SharedClientCache/index/i", data);
    Write(D + "/Tollerbyworks/Brenhavel/Scans/one.scan", data);
    // Must stay the last write, as it vouches for everything above.
    Write(H + "/.complete", "");
}

} // namespace

std::string DefaultAnalysisTree(const char* program) {
    const std::string tree = JoinPath(GetTempFolder(), "brenhavel-analysis-bench-tree");
    if (fs::exists(tree + "/.tree-complete"))
        return tree;
    const std::string generator = (fs::path(program).parent_path() / "brenhavel-bench-tree").string();
    std::printf("making the benchmark tree in %s ...\n", tree.c_str());
    // The generator refuses a target that is not empty, so the remains of an unfinished tree must
    // go first.
    fs::remove_all(tree);
    if (std::system((generator + " " + tree + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", generator.c_str());
        std::exit(1);
    }
    Write(tree + "/.tree-complete", "");
    return tree;
}

void UseFixtureHome(const std::string& home) {
    MakeFixtureHome(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
}

std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& folder) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(folder));
    root->CheckInitialize();
    root->WaitToComplete();
    return root;
}

TLinuxLocations LocationsWithoutTools() {
    // PATH is saved on the first call only; a second call before RestorePath would otherwise save
    // the empty folder as the original.
    if (gNoTools.empty()) {
        gNoTools = JoinPath(GetTempFolder(), "brenhavel-analysis-bench-path-XXXXXX");
        if (!::mkdtemp(gNoTools.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        gPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    }
    ::setenv("PATH", gNoTools.c_str(), 1);
    TLinuxLocations locations = LoadLinuxLocations();
    locations.GoTool.clear();
    return locations;
}

void RestorePath() {
    if (gNoTools.empty())
        return;
    ::setenv("PATH", gPath.c_str(), 1);
    ::rmdir(gNoTools.c_str());
    // Makes a second RestorePath do nothing and lets the next LocationsWithoutTools make a new
    // folder.
    gNoTools.clear();
}

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace bh::bench
