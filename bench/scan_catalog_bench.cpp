// brenhavel-catalog-bench: the scan catalog over a saved-scans folder of real
// saved scans, one line per measurement:
//
//   brenhavel-catalog-bench [--scans N] [--keep DIR] TREE
//
//   make: N saved scans of TREE (as the program saves them), spread over the
//         folder, "Automatic/<drive>" and "Scheduled/<schedule>" subfolders
//   first: the first reconciliation into an empty catalog, and the headers it read
//   second: the reconciliation of the unchanged folder, and the headers it read (0)
//   load: LoadScanCatalogHeaders of the unchanged folder, best of five
//
// Without --keep the folder is made below the temporary folder and removed.

#include "platform/directory_path.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string SubfolderOf(int index) {
    switch (index % 4) {
    case 1:
        return "Automatic/-";
    case 2:
        return "Scheduled/Nightly";
    default:
        return "";
    }
}

int Run(int scans, const std::string& tree, const std::string& keep) {
    namespace fs = std::filesystem;
    const std::string folder =
        keep.empty() ? (fs::temp_directory_path() / "brenhavel-catalog-bench").string() : keep;
    fs::remove_all(folder);
    fs::create_directories(folder);

    const std::string path = NormalizeDirectoryPath(tree);
    TIndexedRootFolder root(MakeScanTarget(path));
    root.CheckInitialize();
    auto start = Clock::now();
    for (int i = 0; i < scans; ++i) {
        const std::string subfolder = JoinPath(folder, SubfolderOf(i));
        fs::create_directories(subfolder);
        TSaveScanOptions options;
        options.DisplayName = "Scan " + std::to_string(i);
        TSavedScan::SaveScan(&root, JoinPath(subfolder, "scan-" + std::to_string(i) + ".scan"), options);
    }
    std::printf("make: scans=%d entries=%lld seconds=%.3f\n", scans,
                static_cast<long long>(root.GetTotalFileNumber() + root.GetTotalFolderNumber()),
                MillisecondsSince(start) / 1000);

    std::atomic<int> reads{0};
    TScanCatalogOptions counting{.ReadHeader = [&reads](const std::string& fileName) {
        ++reads;
        return TSavedScan::GetHeader(fileName);
    }};
    start = Clock::now();
    TScanCatalogStore(folder, counting).Reconcile();
    std::printf("first: ms=%.1f header_reads=%d\n", MillisecondsSince(start), reads.load());

    reads = 0;
    start = Clock::now();
    TScanCatalogStore(folder, counting).Reconcile();
    std::printf("second: ms=%.1f header_reads=%d\n", MillisecondsSince(start), reads.load());

    double best = 1e9;
    size_t headers = 0;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        headers = LoadScanCatalogHeaders(folder).size();
        best = std::min(best, MillisecondsSince(start));
    }
    std::printf("load: ms=%.1f headers=%zu\n", best, headers);
    if (keep.empty())
        fs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int scans = 500;
    std::string keep;
    std::string tree;
    bool valid = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scans" && i + 1 < argc)
            scans = std::atoi(argv[++i]);
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && tree.empty())
            tree = arg;
        else
            valid = false;
    }
    if (!valid || tree.empty() || scans < 1) {
        std::fprintf(stderr, "usage: brenhavel-catalog-bench [--scans N] [--keep DIR] TREE\n");
        return 2;
    }
    try {
        return Run(scans, tree, keep);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenhavel-catalog-bench: %s\n", e.what());
        return 1;
    }
}
