// brenhavel-analysis-bench: the analyses of a finished scan against the scan
// itself. Scans FOLDER twice (the second, warm scan is the measure), then runs
// every producer of the overview on that tree and prints each one's time and
// its ratio to the warm scan:
//   - the consumer storage analysis (every Linux location of a fixture home,
//     with the development part and its walk of the whole tree),
//   - the IIS rows,
//   - the reclaimable-data catalogue without tools (none on PATH),
//   - the automatic duplicate candidates,
//   - their sum, the whole overview's work on one thread,
//   - the Downloads row alone (a Downloads folder of 100,000 files).
//
//   brenhavel-analysis-bench [FOLDER]
//
// Without FOLDER the benchmark tree of 1,000,000 files is used, made once by
// brenhavel-bench-tree (beside this program) in the temporary folder. The
// fixture home is made once inside the scanned folder ("analysis-home"), and
// HOME and the XDG variables point into it while the analyses run. Each
// figure is the median of three runs; the machine's load is printed with them.

#include "apps/duplicate_candidates.h"
#include "apps/reclaimable_data_analysis.h"
#include "platform/directory_enumerator.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "storage/analysis_target.h"
#include "storage/consumer_storage_service.h"
#include "storage/downloads_review.h"
#include "storage/iis_storage_rows.h"
#include "storage/scan_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDownloadsFiles = 100'000;

double Seconds(const std::function<void()>& once) {
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(int runs, const std::function<void()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Seconds(once));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void Write(const std::string& path, const std::string& bytes, int64_t daysOld = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    if (daysOld) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(::time(nullptr) - daysOld * 86400), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// Every place of the Linux location table, and a Downloads folder of
// 100,000 files of every age.
void MakeFixtureHome(const std::string& H) {
    if (fs::exists(H + "/.complete"))
        return;
    std::printf("making the fixture home in %s ...\n", H.c_str());
    const std::string C = H + "/.config", D = H + "/.local/share", K = H + "/.cache";
    const std::string data(8192, 'x');
    for (int i = 0; i < kDownloadsFiles; ++i)
        Write(H + "/Downloads/batch" + std::to_string(i / 1000) + "/file" + std::to_string(i) +
                  (i % 50 == 0 ? ".part" : ".bin"),
              i % 10 == 0 ? data : std::string(), i % 900);
    Write(C + "/qBittorrent/qBittorrent.conf", "[BitTorrent]\nSession\\DefaultSavePath=" + H +
                                                   "/Torrents\n[Preferences]\nDownloads\\SavePath=" + H +
                                                   "/Downloads/batch1\n");
    for (int i = 0; i < 200; ++i) {
        Write(D + "/qBittorrent/BT_backup/t" + std::to_string(i) + ".fastresume",
              "d9:save_path" + Str(H + "/Torrents/t" + std::to_string(i)) + "e");
        Write(H + "/Torrents/t" + std::to_string(i) + "/payload", data);
    }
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
    Write(H + "/.complete", "");
}

std::unique_ptr<TIndexedRootFolder> Scan(const std::string& folder) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(folder));
    root->CheckInitialize();
    root->WaitToComplete();
    return root;
}

std::string DefaultTree(const char* program) {
    const std::string tree = JoinPath(GetTempFolder(), "brenhavel-analysis-bench-tree");
    if (fs::exists(tree + "/.tree-complete"))
        return tree;
    const std::string generator = (fs::path(program).parent_path() / "brenhavel-bench-tree").string();
    std::printf("making the benchmark tree in %s ...\n", tree.c_str());
    fs::remove_all(tree);
    if (std::system((generator + " " + tree + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "brenhavel-analysis-bench: %s failed\n", generator.c_str());
        std::exit(1);
    }
    Write(tree + "/.tree-complete", "");
    return tree;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: brenhavel-analysis-bench [FOLDER]\n");
        return 2;
    }
    RaiseOpenFileLimit();
    const std::string folder = fs::absolute(argc == 2 ? std::string(argv[1]) : DefaultTree(argv[0])).string();
    const std::string home = folder + "/analysis-home";
    MakeFixtureHome(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    std::unique_ptr<TIndexedRootFolder> root;
    Seconds([&] { root = Scan(folder); });
    const double scan = Seconds([&] { root = Scan(folder); });
    std::printf("load %s\n", Load().c_str());
    std::printf("scan (warm): %lld folders, %lld files, %.3f s\n",
                static_cast<long long>(root->GetTotalFolderNumber()),
                static_cast<long long>(root->GetTotalFileNumber()), scan);

    size_t rows = 0;
    const double consumer =
        Median(3, [&] { rows = TConsumerStorageService::Analyze(root.get(), {}, {}).size(); });
    std::printf("consumer storage analysis: %.3f s, %.3f of the scan; %zu rows\n", consumer, consumer / scan,
                rows);

    std::vector<TConsumerStorageInfo> logRows, deployedRows;
    const double iis = Median(3, [&] { AnalyzeIisStorage(root.get(), {}, logRows, deployedRows); });
    std::printf("IIS rows: %.3f s, %.3f of the scan; %zu rows\n", iis, iis / scan,
                logRows.size() + deployedRows.size());

    // No tool answers: none on PATH, Go's own place cleared.
    std::string noTools = JoinPath(GetTempFolder(), "brenhavel-analysis-bench-path-XXXXXX");
    if (!::mkdtemp(noTools.data())) {
        std::perror("brenhavel-analysis-bench: mkdtemp");
        return 1;
    }
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", noTools.c_str(), 1);
    TLinuxLocations locations = LoadLinuxLocations();
    locations.GoTool.clear();
    const TAnalysisTargetPtr target =
        TAnalysisTarget::Create(*root, {.VolumeRoot = {}, .FileSystemName = {}, .LinuxLocations = locations});
    size_t reclaimableRows = 0;
    const double reclaimable =
        Median(3, [&] { reclaimableRows = AnalyzeReclaimableData(root.get(), *target, {}).size(); });
    ::setenv("PATH", path.c_str(), 1);
    ::rmdir(noTools.c_str());
    std::printf("reclaimable data without tools: %.3f s, %.3f of the scan; %zu rows\n", reclaimable,
                reclaimable / scan, reclaimableRows);

    TAutomaticDuplicateResult duplicates;
    const double candidates =
        Median(3, [&] { duplicates = CalculateAutomaticDuplicateCandidates(root.get(), 56, {}); });
    std::printf("duplicate candidates: %.3f s, %.3f of the scan; %lld eligible files, %zu groups\n",
                candidates, candidates / scan, static_cast<long long>(duplicates.EligibleFileCount),
                duplicates.Groups.size());

    const double all = consumer + iis + reclaimable + candidates;
    std::printf("all producers of the overview: %.3f s, %.3f of the scan\n", all, all / scan);

    TIndexedFolder* downloads = FindFolder(root.get(), home + "/Downloads");
    TIndexedFolder* folders[] = {downloads};
    size_t files = 0;
    const double row = Median(3, [&] {
        TConsumerStorageBuilder builder(cskDownloads, "Downloads", "", "", "");
        BuildDownloadsRow(builder, folders, {});
        files = builder.GetInfo().DownloadReviewFiles.size();
    });
    std::printf("Downloads row: %zu files, %.3f s\n", files, row);
    std::printf("load %s\n", Load().c_str());
    return 0;
}
