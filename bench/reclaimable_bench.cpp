// brenhavel-reclaimable-bench: the reclaimable-data catalogue and the
// automatic duplicate candidates on scanned trees (brenhavel-bench-tree's),
// one line per measurement:
//
//   brenhavel-reclaimable-bench [--threads N] LARGE SMALL
//
//   scan: the second of two scans of LARGE (warm)
//   catalogue: AnalyzeReclaimableData without tools, the home and XDG
//              folders pointing into the scanned tree, median of 21 runs,
//              over LARGE and over SMALL
//   tools: the catalogue over LARGE with three stub tools (go 300 ms,
//          conda 500 ms, docker 200 ms before they answer), run as user
//          nobody when we are root; its wall time against the slowest tool
//          run alone
//   duplicates: CalculateAutomaticDuplicateCandidates over LARGE with 2,000
//               planted groups, median of 5 runs, against the warm scan

#include "apps/duplicate_candidates.h"
#include "apps/reclaimable_data_analysis.h"
#include "apps/tool_caches_run.h"
#include "platform/directory_path.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"
#include "scan/scan_target.h"
#include "storage/analysis_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<TIndexedRootFolder> Scan(const std::string& path, int32_t threads, double& ms) {
    const auto start = Clock::now();
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(NormalizeDirectoryPath(path)));
    root->SetNumAllowedThreads(threads);
    root->CheckInitialize();
    ms = Milliseconds(Clock::now() - start);
    return root;
}

// Our user's table with the home folder at the scan root, as in a scan of a home.
TLinuxLocations HomeAt(const std::string& root) {
    ::setenv("HOME", root.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GOCACHE", "GOMODCACHE", "CONDA_PKGS_DIRS",
                             "CONDA_EXE", "DEBUGINFOD_CACHE_PATH"})
        ::unsetenv(name);
    TLinuxLocations locations = LoadLinuxLocations();
    locations.GoTool.clear();
    return locations;
}

double CatalogueMs(TIndexedRootFolder& root, const TLinuxLocations& locations, int runs) {
    TAnalysisTargetPtr target =
        TAnalysisTarget::Create(root.GetFullPath(), TNameComparison::Exact,
                                {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        AnalyzeReclaimableData(&root, *target, {});
        times.push_back(Milliseconds(Clock::now() - start));
    }
    return Median(times);
}

std::string WriteTool(const std::string& folder, const std::string& name, const std::string& script) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script;
    ::chmod(path.c_str(), 0755);
    return path;
}

// The catalogue with stub tools, in a child that is not root.
void MeasureTools(TIndexedRootFolder& root, TLinuxLocations locations, const std::string& dataDisk) {
    char pattern[] = "/tmp/i27-reclaimable-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    ::chmod(folder.c_str(), 0777);
    const std::string go = WriteTool(folder, "go", "/bin/sleep 0.3\necho /tmp/go-build\necho /tmp/mod\n");
    const std::string conda =
        WriteTool(folder, "conda", "/bin/sleep 0.5\necho '{\"pkgs_dirs\": [\"/tmp/pkgs\"]}'\n");
    const std::string docker =
        WriteTool(folder, "docker", "/bin/sleep 0.2\necho 'Images|2.3GB (45%)'\necho 'Build Cache|1GB'\n");
    locations.DockerEngines = {{dataDisk, "unix://" + folder + "/docker.sock"}};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(1);
        ::setenv("PATH", folder.c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        double slowest = 0;
        for (const std::string& tool : {go, conda, docker}) {
            std::string output;
            const auto start = Clock::now();
            RunToolAndCapture(tool, {}, kToolRunTimeoutMs, {}, output);
            slowest = std::max(slowest, Milliseconds(Clock::now() - start));
        }
        const double wall = CatalogueMs(root, locations, 5);
        std::printf("tools: wall_ms=%.1f slowest_tool_ms=%.1f over_slowest_ms=%.1f\n", wall, slowest,
                    wall - slowest);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(folder);
}

// 2,000 groups of two equal large files, each pair in two folders of the tree.
void PlantGroups(TIndexedRootFolder& root, int groups) {
    std::vector<TIndexedFolder*> folders;
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            folders.push_back(folder);
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
    for (int i = 0; i < groups; ++i) {
        const int64_t size = kDuplicateCandidateMinimumBytes + int64_t{i} * 4096;
        const std::string name = "planted-" + std::to_string(i) + ".iso";
        for (int copy = 0; copy < 2; ++copy)
            test::AddFile(folders[(size_t(i) * 2 + copy) * 7 % folders.size()], name, size, size);
    }
}

std::string FirstFile(TIndexedRootFolder& root) {
    std::string path;
    WalkIndexedTree(
        &root, nullptr,
        [&](TIndexedFile* file, int32_t) {
            path = file->GetFullPath();
            return itwaStop;
        },
        nullptr, nullptr, itcaDirect);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    int32_t threads = 8;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            paths.push_back(arg);
    }
    if (paths.size() != 2 || threads < 1) {
        std::fprintf(stderr, "usage: brenhavel-reclaimable-bench [--threads N] LARGE SMALL\n");
        return 2;
    }
    char logs[] = "/tmp/i27-reclaimable-logs-XXXXXX";
    ::setenv("XDG_DATA_HOME", ::mkdtemp(logs), 1);

    double coldMs = 0;
    double warmMs = 0;
    Scan(paths[0], threads, coldMs);
    auto large = Scan(paths[0], threads, warmMs);
    std::printf("scan: files=%lld cold_ms=%.1f warm_ms=%.1f\n",
                static_cast<long long>(large->GetTotalFileNumber()), coldMs, warmMs);
    double smallMs = 0;
    auto small = Scan(paths[1], threads, smallMs);

    // No tool: none found on PATH, Go's own place cleared.
    char empty[] = "/tmp/i27-reclaimable-path-XXXXXX";
    ::setenv("PATH", ::mkdtemp(empty), 1);
    const double largeMs = CatalogueMs(*large, HomeAt(large->GetFullPath()), 21);
    const double smallCatalogueMs = CatalogueMs(*small, HomeAt(small->GetFullPath()), 21);
    std::printf("catalogue: large_ms=%.2f small_ms=%.2f ratio=%.2f\n", largeMs, smallCatalogueMs,
                largeMs / smallCatalogueMs);
    ::rmdir(empty);

    MeasureTools(*large, HomeAt(large->GetFullPath()), FirstFile(*large));

    PlantGroups(*large, 2000);
    std::vector<double> times;
    TAutomaticDuplicateResult result;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        result = CalculateAutomaticDuplicateCandidates(large.get(), 56, {});
        times.push_back(Milliseconds(Clock::now() - start));
    }
    const double duplicatesMs = Median(times);
    std::printf("duplicates: ms=%.1f of_warm_scan=%.2f scanned=%lld eligible=%lld candidates=%d groups=%zu\n",
                duplicatesMs, duplicatesMs / warmMs, static_cast<long long>(result.ScannedFileCount),
                static_cast<long long>(result.EligibleFileCount), result.CandidateGroupCount,
                result.Groups.size());
    std::filesystem::remove_all(logs);
    return 0;
}
