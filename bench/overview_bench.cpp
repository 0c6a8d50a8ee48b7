// brenhavel-overview-bench: the overview's folder walk and file traversal on
// a scan of 1,000,000 files in 50,000 folders built in memory
// (bench/memory_tree.h), with sizes drawn so that every threshold is crossed:
// about 100 files of 1.5 GiB, one file in 499 of 30 MiB (with --dense one in
// 101), the rest below 200 KB, so that the top folders are concentrations.
// The 10 MiB step looks up every file of each folder that holds 10 MiB or
// more: 4 % of the folders, or 20 % with --dense. A saved scan of the
// same tree in which 5 % of the folders changed by about 1 MB is written and
// loaded through TSavedScan: no step finds 7 rows, so every step of the
// ladder runs (256 MiB, 100 MiB, 10 MiB).
//
// Measured against one full traversal of every entry in the same run (best
// and median of 5):
//   - both walks without a saved scan (at most 0.5 x the traversal);
//   - both walks with the saved scan, every ladder step run (at most 3 x);
//   - the resident set's growth over the walks with the saved scan (at most 16 MB);
//   - 8 calculations with the saved scan at once, on 8 threads.
// With --disk [FOLDER], then on the benchmark tree of 1,000,000 files on disk
// (made once, as brenhavel-analysis-bench makes it) with its fixture home,
// no tool on PATH, median of 5:
//   - a full calculation with the real producers (at most 0.5 x the warm scan);
//   - the same against the slowest producer alone plus both walks alone (at
//     most 1.2 x: the producers run beside the walks);
//   - how long a calculation takes to return once its cancellation check turns
//     true at several moments (at most 100 ms).
// The machine's load is printed beside every figure.

#include "analysis_fixture.h"
#include "apps/reclaimable_data_analysis.h"
#include "memory_tree.h"
#include "overview/overview_calculation.h"
#include "overview/overview_changes.h"
#include "overview/overview_folder_file_analysis.h"
#include "platform/directory_enumerator.h"
#include "platform/known_folders.h"
#include "platform/process_memory.h"
#include "platform/thread_pool.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/iis_storage_rows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mimalloc.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
// One file in this many is of 30 MiB.
uint64_t gMediumFileEvery = 499;
constexpr int64_t kGiB = 1073741824;
constexpr int64_t kMiB = 1048576;

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen;
}

double Ms(const std::function<void()>& once) {
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TTimes {
    double Best = 0, Median = 0;
};

TTimes Measure(const std::function<void()>& once, int runs = kRuns) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Ms(once));
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

int64_t CurrentSize(uint64_t seed, int, int) {
    if (seed % 9973 == 0)
        return kGiB + kGiB / 2;
    if (seed % gMediumFileEvery == 0)
        return 30 * kMiB;
    return static_cast<int64_t>((seed * 2654435761u) % 200'000);
}

// One folder in 20 held about 50 KB more per file when the scan was saved.
int64_t SavedSize(uint64_t seed, int top, int folder) {
    return CurrentSize(seed, top, folder) + ((top * 1000 + folder) % 20 == 0 ? 50'000 : 0);
}

uint64_t SettledResident() {
    mi_collect(true);
    return GetProcessResidentBytes();
}

struct TRun {
    size_t Concentrations = 0, LargeFiles = 0, Changed = 0;
    std::string Measurement;
};

TRun Calculate(TIndexedRootFolder* scan, const TSavedScan* reference) {
    TOverviewCalculationState state(scan, {.Reference = reference, .SwapFiles = std::vector<std::string>{}});
    DetermineAnalysisScope(state);
    BuildChangeCaption(state);
    AnalyzeFoldersAndFiles(state);
    return {state.Concentrations.size(), state.LargeFiles.size(), state.Changed.size(),
            state.MeasurementText};
}

// The whole calculation on the benchmark tree on disk with its fixture home.
void MeasureOnDisk(const std::string& folder) {
    bench::UseFixtureHome(folder + "/analysis-home");
    const TLinuxLocations locations = bench::LocationsWithoutTools();
    std::unique_ptr<TIndexedRootFolder> scan = bench::ScanFolder(folder);
    const double warm = Ms([&] { scan = bench::ScanFolder(folder); });
    std::printf("\nOn disk, %s: %lld files, %lld folders; warm scan %.0f ms; load %s\n", folder.c_str(),
                static_cast<long long>(scan->GetTotalFileNumber()),
                static_cast<long long>(scan->GetTotalFolderNumber()), warm, bench::LoadAverages().c_str());
    const TAnalysisTargetOptions targetOptions{.LinuxLocations = locations};
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(*scan, targetOptions);

    // Each of five rounds times every producer alone, both walks alone and the
    // whole calculation, one after the other, so that the load of the moment
    // weighs on all of them alike; the medians are compared.
    const TOverviewCalculationOptions options{.Target = targetOptions,
                                              .SwapFiles = std::vector<std::string>{}};
    std::vector<double> iis, reclaimable, consumer, consumerOnTask, walks, full;
    size_t rows = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<TConsumerStorageInfo> logs, sites;
        iis.push_back(Ms([&] { AnalyzeIisStorage(scan.get(), {}, logs, sites, target); }));
        reclaimable.push_back(Ms([&] { AnalyzeReclaimableData(scan.get(), *target, {}); }));
        consumer.push_back(Ms([&] { TConsumerStorageService::Analyze(scan.get(), {}, {}, target); }));
        // As the calculation runs it: on a task of the shared pool.
        consumerOnTask.push_back(Ms([&] {
            TThreadPool::Default()
                .Run([&] { TConsumerStorageService::Analyze(scan.get(), {}, {}, target); })
                ->Wait();
        }));
        walks.push_back(Ms([&] { Calculate(scan.get(), nullptr); }));
        full.push_back(Ms([&] {
            const TScanOverviewResultPtr result = CalculateOverview({.CurrentScan = scan.get()}, options);
            rows = result ? result->Cleanup.size() + result->ReviewItems.size() +
                                result->Concentrations.size() + result->LargeFiles.size()
                          : 0;
        }));
    }
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double slowest = std::max({median(iis), median(reclaimable), median(consumer)});
    std::printf(
        "Producers alone: IIS %.0f ms, reclaimable data %.0f ms, consumer storage %.0f ms (%.0f ms on a pool "
        "task); both walks alone %.0f ms; load %s\n",
        median(iis), median(reclaimable), median(consumer), median(consumerOnTask), median(walks),
        bench::LoadAverages().c_str());
    std::printf(
        "Full calculation with the real producers: %.0f ms (%zu rows), %.2f x the warm scan (at most 0.5), "
        "%.2f x the slowest producer and both walks (at most 1.2); load %s\n",
        median(full), rows, median(full) / warm, median(full) / (slowest + median(walks)),
        bench::LoadAverages().c_str());

    double longest = 0;
    for (int delay : {5, 50, 200, 500, 1000}) {
        const auto start = Clock::now();
        std::atomic<int64_t> turned{0}; // nanoseconds since start, 0 before
        auto isCancelled = [&] {
            const int64_t now =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            if (now < int64_t{delay} * 1'000'000)
                return false;
            int64_t none = 0;
            turned.compare_exchange_strong(none, now);
            return true;
        };
        const TScanOverviewResultPtr result =
            CalculateOverview({.CurrentScan = scan.get(), .IsCancelled = isCancelled}, options);
        const double returned = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double after = turned ? returned - static_cast<double>(turned) / 1e6 : 0;
        longest = std::max(longest, after);
        std::printf("  cancelled after %d ms: %s, returned %.1f ms after the check turned true\n", delay,
                    result ? "finished first" : "null", after);
    }
    std::printf("A cancelled calculation returns within %.1f ms (at most 100); load %s\n", longest,
                bench::LoadAverages().c_str());
    bench::RestorePath();
}

} // namespace

int main(int argc, char** argv) {
    bool disk = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dense") {
            gMediumFileEvery = 101;
        } else if (arg == "--disk") {
            disk = true;
            if (i + 1 < argc && argv[i + 1][0] != '-')
                folder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: brenhavel-overview-bench [--dense] [--disk [FOLDER]]\n");
            return 2;
        }
    }
    const auto built = Clock::now();
    std::unique_ptr<TIndexedRootFolder> scan = bench::MakeMemoryScan({.FileSize = CurrentSize});
    std::printf("Scan tree: %lld files, %lld folders, %.1f GiB, built in %.0f ms; %u threads; %s\n",
                static_cast<long long>(scan->GetTotalFileNumber()),
                static_cast<long long>(scan->GetTotalFolderNumber()),
                static_cast<double>(scan->GetTotalAllocatedFolderSize()) / kGiB,
                std::chrono::duration<double, std::milli>(Clock::now() - built).count(),
                std::thread::hardware_concurrency(), Load().c_str());

    TSavedScan reference;
    {
        const std::string file =
            JoinPath(GetTempFolder(), "brenhavel-overview-bench-" + std::to_string(::getpid()) + ".scan");
        std::unique_ptr<TIndexedRootFolder> saved = bench::MakeMemoryScan({.FileSize = SavedSize});
        const double save = Ms([&] { TSavedScan::SaveScan(saved.get(), file, {}); });
        const double load = Ms([&] { reference.LoadScan(file); });
        std::remove(file.c_str());
        std::printf("Saved scan with 5 %% of the folders changed: saved in %.0f ms, loaded in %.0f ms; %s\n",
                    save, load, Load().c_str());
    }

    int64_t sum = 0;
    const TTimes walk = Measure([&] {
        TIndexedTreeTraversal traversal(scan.get(), {itekEnterFolder, itekFile}, itcaDirect);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event))
            sum += event.Kind == itekFile ? event.Entry->GetDisplayAllocatedSize() : 1;
    });
    std::printf("One traversal of every entry: best %.1f ms, median %.1f ms; %s\n", walk.Best, walk.Median,
                Load().c_str());

    TRun alone;
    const TTimes without = Measure([&] { alone = Calculate(scan.get(), nullptr); });
    std::printf(
        "Both walks without a saved scan: best %.1f ms, median %.1f ms, %.2f x the traversal (at most "
        "0.5); %zu concentrations, %zu large files; %s\n",
        without.Best, without.Median, without.Median / walk.Median, alone.Concentrations, alone.LargeFiles,
        Load().c_str());

    // The resident growth over the first run, which also caches the folders' paths.
    const uint64_t before = SettledResident();
    TRun compared = Calculate(scan.get(), &reference);
    const uint64_t after = SettledResident();
    const TTimes with = Measure([&] { compared = Calculate(scan.get(), &reference); });
    const bool everyStep = compared.Measurement.find("Threshold 10.0 MB") != std::string::npos;
    std::printf(
        "Both walks with the saved scan%s: best %.1f ms, median %.1f ms, %.2f x the traversal (at most "
        "3); %zu changed rows; %s\n",
        everyStep ? ", every ladder step run" : " (NOT every ladder step)", with.Best, with.Median,
        with.Median / walk.Median, compared.Changed, Load().c_str());
    std::printf("Resident growth over the walks with the saved scan: %.1f MB (at most 16); %s\n",
                (after > before ? static_cast<double>(after - before) : 0.0) / 1e6, Load().c_str());
    std::printf("  %s\n", compared.Measurement.c_str());

    const double parallel = Ms([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] { Calculate(scan.get(), &reference); });
        for (std::thread& thread : threads)
            thread.join();
    });
    std::printf("8 calculations with the saved scan at once on 8 threads: %.1f ms, %.2f x one; %s\n",
                parallel, parallel / with.Median, Load().c_str());
    if (disk) {
        scan.reset();
        RaiseOpenFileLimit();
        MeasureOnDisk(
            std::filesystem::absolute(folder.empty() ? bench::DefaultAnalysisTree(argv[0]) : folder));
    }
    return sum == 0;
}
