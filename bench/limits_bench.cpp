// brenhavel-limits-bench: the costs near the limit, each beside its yardstick
// measured in the same run (the counter "x_scan" is the ratio to a warm scan
// of the same files):
//   - WarmScan: the scan of 100,000 files in 100 folders (the yardstick);
//   - ReviewPreparation: the deletion review's preparation pass (every
//     file's identity and the running sums) over the same files;
//   - SaveScan, SaveDelta (unchanged tree against a base with 8-byte keys:
//     the base is read as keys and stored fields, no tree) and LoadScan of
//     that scan, each with the entries saved; on the 1,000,000-file tree of
//     brenhavel-bench-tree (BH_LIMITS_TREE) a delta should take at most 0.4
//     and a load at most 0.3 of the warm scan;
//   - Duplicates: the duplicate search by content over the same files (each
//     file opened once and read);
//   - NameTable: 1,000,000 names into the NTFS name table sized from the
//     record count, against copying the same names into one string.
//
//   brenhavel-limits-bench [benchmark options]
//
// The files are made once in $BH_LIMITS_DIR (default: the temporary
// folder's brenhavel-limits-bench); BH_LIMITS_TREE names another folder to
// scan and save (the tree of brenhavel-bench-tree, say). The machine's load
// is printed in the context and after the run.

#include "foundation/memory_stream.h"
#include "foundation/silent_progress_callback.h"
#include "platform/directory_path.h"
#include "platform/known_folders.h"
#include "savedscans/saved_scan.h"
#include "scan/duplicate_match.h"
#include "scan/file_chunk_hasher.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "ui/review_sort_context.h"
#include "volume/ntfs_name_table.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bh;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 100;
constexpr int kFiles = 100'000;

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string BenchFolder() {
    const char* given = std::getenv("BH_LIMITS_DIR");
    return given && *given ? given : JoinPath(GetTempFolder(), "brenhavel-limits-bench");
}

std::string FilesFolder() {
    const std::string folder = BenchFolder() + "/files";
    if (fs::exists(folder + "/.complete"))
        return folder;
    fs::remove_all(folder);
    for (int i = 0; i < kFiles; ++i) {
        const std::string sub = folder + "/" + std::to_string(i % kFolders);
        if (i < kFolders)
            fs::create_directories(sub);
        std::ofstream(sub + "/file" + std::to_string(i) + ".bin") << i;
    }
    std::ofstream(folder + "/.complete");
    return folder;
}

std::string ScannedFolder() {
    const char* tree = std::getenv("BH_LIMITS_TREE");
    return tree && *tree ? NormalizeDirectoryPath(tree) : FilesFolder();
}

std::unique_ptr<TIndexedRootFolder> Scan(const std::string& folder) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(folder));
    root->CheckInitialize();
    root->WaitToComplete();
    return root;
}

double SecondsOf(const std::function<void()>& once) {
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of three warm scans of the folder, in seconds.
double WarmScanSeconds(const std::string& folder) {
    static std::string measured;
    static double seconds = 0;
    if (measured == folder)
        return seconds;
    Scan(folder);
    std::vector<double> times;
    for (int i = 0; i < 3; ++i)
        times.push_back(SecondsOf([&] { Scan(folder); }));
    std::sort(times.begin(), times.end());
    measured = folder;
    seconds = times[1];
    return seconds;
}

// Runs `once` timed per iteration and reports its median (wall and processor
// time of the whole process) against the warm scan.
void MeasureAgainstScan(benchmark::State& state, const std::string& folder,
                        const std::function<void()>& once) {
    const double scan = WarmScanSeconds(folder);
    std::vector<double> times, processor;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const double seconds = SecondsOf(once);
        processor.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    state.counters["cpu_ms"] = processor[processor.size() / 2] * 1000;
    state.counters["scan_ms"] = scan * 1000;
    state.counters["x_scan"] = times[times.size() / 2] / scan;
    state.SetLabel("load " + LoadAverages());
}

void WarmScan(benchmark::State& state) {
    const std::string folder = ScannedFolder();
    int64_t entries = 0;
    MeasureAgainstScan(state, folder, [&] {
        auto root = Scan(folder);
        entries = root->GetTotalFileNumber() + root->GetTotalFolderNumber();
    });
    state.counters["entries"] = static_cast<double>(entries);
}

void ReviewPreparation(benchmark::State& state) {
    const std::string folder = FilesFolder();
    auto files = std::make_shared<std::vector<TDownloadReviewFile>>();
    std::vector<int32_t> indexes;
    // Listed folder by folder, as the reviews list them.
    for (int f = 0; f < kFolders; ++f)
        for (int i = f; i < kFiles; i += kFolders) {
            TDownloadReviewFile file;
            file.Folder = folder + "/" + std::to_string(f);
            file.Name = "file" + std::to_string(i) + ".bin";
            file.Path = file.Folder + "/" + file.Name;
            file.AllocatedSize = 4096;
            indexes.push_back(static_cast<int32_t>(files->size()));
            files->push_back(std::move(file));
        }
    MeasureAgainstScan(state, folder, [&] {
        TReviewSortContext context;
        context.Files = files;
        context.Indexes = indexes;
        context.CaptureIdentity = true;
        context.Execute();
    });
    size_t captured = 0;
    for (const TDownloadReviewFile& file : *files)
        captured += file.IdentityAvailable ? 1 : 0;
    state.counters["captured"] = static_cast<double>(captured);
}

struct TSaved {
    std::unique_ptr<TIndexedRootFolder> Root;
    std::string Base;
};

TSaved& Saved() {
    static TSaved saved = [] {
        TSaved made{Scan(ScannedFolder()), BenchFolder() + "/base.scan"};
        TSavedScan::SaveScan(made.Root.get(), made.Base, {.ForceFullHash = true});
        return made;
    }();
    return saved;
}

void CountSavedEntries(benchmark::State& state) {
    const TIndexedRootFolder& root = *Saved().Root;
    state.counters["entries"] =
        static_cast<double>(root.GetTotalFolderNumber() + root.GetTotalFileNumber() + 1);
}

void SaveScan(benchmark::State& state) {
    TSaved& saved = Saved();
    const std::string file = BenchFolder() + "/full.scan";
    MeasureAgainstScan(state, ScannedFolder(), [&] { TSavedScan::SaveScan(saved.Root.get(), file, {}); });
    CountSavedEntries(state);
}

void SaveDelta(benchmark::State& state) {
    TSaved& saved = Saved();
    const std::string file = BenchFolder() + "/same.diff";
    bool written = false;
    MeasureAgainstScan(state, ScannedFolder(), [&] {
        std::string reason;
        written = TSavedScan::TrySaveDelta(saved.Root.get(), saved.Base, file, {}, {}, reason);
    });
    if (!written)
        state.SkipWithError("no delta written");
    CountSavedEntries(state);
}

void LoadScan(benchmark::State& state) {
    TSaved& saved = Saved();
    MeasureAgainstScan(state, ScannedFolder(), [&] {
        TSavedScan scan;
        scan.LoadScan(saved.Base);
    });
    CountSavedEntries(state);
}

// Every file of the same folders opened and its one chunk hashed: sets of
// up to 90,000 files of one size, whose contents all differ.
void Duplicates(benchmark::State& state) {
    TSaved& saved = Saved();
    int64_t opened = 0;
    MeasureAgainstScan(state, ScannedFolder(), [&] {
        TChunkReadCounters counters;
        int32_t skipped = 0;
        saved.Root->FindDuplicates({dmContent}, "", std::make_shared<TSilentProgressCallback>(), skipped,
                                   &counters);
        opened = counters.FilesOpened.load();
    });
    state.counters["opened"] = static_cast<double>(opened);
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < 1'000'000; ++i)
        names.push_back("document " + std::to_string(int64_t{i} * 7919 % 1'000'003) + ".txt");
    return names;
}

void NameTable(benchmark::State& state) {
    static const std::vector<std::string> names = Names();
    // The yardstick: the names' bytes copied once, as the table keeps them.
    std::vector<double> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back(SecondsOf([&] {
            std::string text;
            text.reserve(names.size() * 24);
            for (const std::string& name : names)
                text.append(name);
            benchmark::DoNotOptimize(text.data());
        }));
    std::sort(copies.begin(), copies.end());
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = SecondsOf([&] {
            TNtfsNameTable table(names.size());
            for (const std::string& name : names)
                benchmark::DoNotOptimize(table.Intern(name));
        });
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    state.counters["copy_ms"] = copies[1] * 1000;
    state.counters["x_copy"] = times[times.size() / 2] / copies[1];
    state.SetLabel("load " + LoadAverages());
}

BENCHMARK(WarmScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReviewPreparation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SaveScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SaveDelta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LoadScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Duplicates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NameTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("load", LoadAverages());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load after the run: %s\n", LoadAverages().c_str());
    return 0;
}
