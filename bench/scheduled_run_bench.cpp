// brenhavel-scheduled-run-bench: one scheduled run on a tree on disk (by
// default the benchmark tree of brenhavel-bench-tree), warm, against its
// parts measured alone in the same process:
//
//   brenhavel-scheduled-run-bench TREE
//
//   parts:  the scan (the run's own builder), the full save with 8-byte path
//           hashes, the delta against it, LoadScan of the full result as the
//           run loads it for an overview report (its sizes alone), the
//           overview calculation against it, and the report
//   runs:   a first run (full result and report) and a second run of the
//           unchanged tree (delta, previous result loaded, report), each with
//           its wall time against the sum of its parts
//   size:   the second run's .diff against its base
//   memory: the peak resident size of a process that only scans, and of one
//           that makes a whole second run, each a fresh process that reads
//           its own peak
//
// The user folders and the results go to a temporary folder.

#include "main/scheduled_scan_root.h"
#include "overview/overview_report.h"
#include "platform/file_system.h"
#include "platform/process_memory.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "schedule/last_run_file.h"
#include "schedule/scheduled_scan_reports.h"
#include "schedule/scheduled_scan_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %u processors)\n", when, load[0], load[1],
                    load[2], std::thread::hardware_concurrency());
}

const std::string kId = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

std::unique_ptr<TIndexedRootFolder> Scan(const std::string& tree) {
    bool direct = false;
    return ScanScheduledRoot(tree, direct, {});
}

// The arguments of this bench's runs.
TScheduledScanArguments RunArguments(const std::string& tree, const std::string& output) {
    TScheduledScanArguments arguments;
    arguments.ScheduleId = kId;
    arguments.Name = "Bench";
    arguments.ScanPath = tree;
    arguments.OutputDirectory = output;
    arguments.SaveOverviewReport = true;
    return arguments;
}

TScheduledScanRunServices RunServices() {
    TScheduledScanRunServices services;
    services.ScanRoot = ScanScheduledRoot;
    return services;
}

// This process's own peak resident size in KiB (VmHWM), which exec starts
// afresh, unlike getrusage's, which keeps the high-water mark of the process
// it was forked from.
long OwnPeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A child's last words: its peak, on the standard output its parent reads.
int ReportPeak(bool succeeded) {
    std::printf("peak-kib %ld\n", OwnPeakKiB());
    return succeeded ? 0 : 1;
}

// The peak resident size (MiB) of this bench started again with `arguments`
// in a fresh process, as a scheduled run is: the child measures itself.
double ChildPeakMiB(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const size_t at = text.rfind("peak-kib ");
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 9, nullptr) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    // The children of the memory figures.
    if (argc == 3 && std::string(argv[1]) == "--peak-scan")
        return ReportPeak(Scan(argv[2]) != nullptr);
    if (argc == 4 && std::string(argv[1]) == "--stages") {
        // A second run's parts one after another, with the resident size
        // and the peak so far after each: what the run's peak is made of.
        auto stage = [](const char* name) {
            std::printf("  %-26s resident %4.0f MiB, peak so far %4.0f MiB\n", name,
                        static_cast<double>(GetProcessResidentBytes()) / 1048576.0, OwnPeakKiB() / 1024.0);
        };
        const std::string base = argv[3];
        stage("start");
        std::unique_ptr<TIndexedRootFolder> root = Scan(argv[2]);
        stage("scan");
        std::string reason;
        TSaveDeltaOptions delta;
        delta.Flags = kScanFlagScheduled;
        const std::string diff = base + ".stages.diff";
        // The base is a run's result: the delta belongs to its schedule, or it is refused.
        TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
        artifact.ScheduleId = TSavedScan::GetHeader(base).ScheduleId;
        const bool written = TSavedScan::TrySaveDelta(root.get(), base, diff, artifact, delta, reason);
        std::remove(diff.c_str());
        stage(written ? "delta written" : "delta refused");
        TSavedScan previous;
        previous.LoadScan(base, TLoadScanOptions{.Content = GetScheduledReferenceContent(ssrdNone)});
        previous.ConfigureComparison(root->GetFullPath(), root->GetVolumeSerialNumber(),
                                     root->GetVolumeRoot());
        stage("previous result loaded");
        const TScanOverviewResult overview = CalculateScheduledOverview(root.get(), &previous);
        stage("overview");
        BuildOverviewReportDocument(
            BuildScheduledOverviewReportData(root.get(), &previous, overview, NowLocal()));
        stage("report");
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--peak-run")
        return ReportPeak(RunScheduledScan(RunArguments(argv[2], argv[3]), RunServices()) ==
                          kScheduledExitSuccess);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TREE\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string tree = argv[1];
    char folder[] = "/tmp/bh-scheduled-run-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string work = folder;
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    PrintLoad("before");

    // Warm the file system's caches.
    {
        auto warm = Scan(tree);
        std::printf("entries: %lld files, %lld folders\n", static_cast<long long>(warm->GetTotalFileNumber()),
                    static_cast<long long>(warm->GetTotalFolderNumber()));
    }

    // ---- The parts alone ----
    Clock::time_point start = Clock::now();
    std::unique_ptr<TIndexedRootFolder> root = Scan(tree);
    const double scanMs = Ms(start);
    const std::string base = work + "/base.scan";
    TSaveScanOptions full;
    full.ForceFullHash = true;
    full.Flags = kScanFlagScheduled;
    start = Clock::now();
    TSavedScan::SaveScan(root.get(), base, CreateScanArtifactMetadata(), full);
    const double fullMs = Ms(start);
    TSaveDeltaOptions delta;
    delta.Flags = kScanFlagScheduled;
    std::string reason;
    start = Clock::now();
    const bool deltaWritten = TSavedScan::TrySaveDelta(root.get(), base, work + "/delta.diff",
                                                       CreateScanArtifactMetadata(), delta, reason);
    const double deltaMs = Ms(start);
    start = Clock::now();
    TSavedScan previous;
    previous.LoadScan(base, TLoadScanOptions{.Content = GetScheduledReferenceContent(ssrdNone)});
    previous.ConfigureComparison(root->GetFullPath(), root->GetVolumeSerialNumber(), root->GetVolumeRoot());
    const double loadMs = Ms(start);
    start = Clock::now();
    const TScanOverviewResult overview = CalculateScheduledOverview(root.get(), &previous);
    const double calcMs = Ms(start);
    start = Clock::now();
    WriteReportFileAtomically(work + "/report.html",
                              BuildOverviewReportDocument(BuildScheduledOverviewReportData(
                                  root.get(), &previous, overview, NowLocal())));
    const double reportMs = Ms(start);
    start = Clock::now();
    const TScanOverviewResult firstOverview = CalculateScheduledOverview(root.get(), nullptr);
    const double calcFirstMs = Ms(start);
    std::printf("parts: scan %.0f ms, full save %.0f ms, delta %.0f ms%s, load %.0f ms, overview %.0f ms "
                "(without a previous result %.0f ms), report %.0f ms\n",
                scanMs, fullMs, deltaMs, deltaWritten ? "" : " (not written)", loadMs, calcMs, calcFirstMs,
                reportMs);
    root.reset();

    // ---- Whole runs ----
    const TScheduledScanArguments arguments = RunArguments(tree, work + "/out");
    const TScheduledScanRunServices services = RunServices();
    start = Clock::now();
    const int first = RunScheduledScan(arguments, services);
    const double firstMs = Ms(start);
    TLastRunRecord record;
    ReadLastRunFile(arguments.OutputDirectory, record);
    const std::string firstResult = record.Result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    start = Clock::now();
    const int second = RunScheduledScan(arguments, services);
    const double secondMs = Ms(start);
    ReadLastRunFile(arguments.OutputDirectory, record);
    const double firstParts = scanMs + fullMs + calcFirstMs + reportMs;
    const double secondParts = scanMs + deltaMs + loadMs + calcMs + reportMs;
    std::printf("run 1 (full, report): exit %d, %.0f ms; its parts %.0f ms; ratio %.2f\n", first, firstMs,
                firstParts, firstMs / firstParts);
    std::printf("run 2 (delta, previous, report): exit %d, %.0f ms; its parts %.0f ms; ratio %.2f\n", second,
                secondMs, secondParts, secondMs / secondParts);
    const int64_t baseSize = GetFileSizeFromPath(firstResult);
    const int64_t diffSize = GetFileSizeFromPath(record.Result);
    std::printf("size: %s %lld bytes against its base %lld bytes: %.2f %%\n",
                ExtractFileName(record.Result).c_str(), static_cast<long long>(diffSize),
                static_cast<long long>(baseSize),
                baseSize > 0 ? 100.0 * static_cast<double>(diffSize) / static_cast<double>(baseSize) : 0.0);

    // ---- Memory ----
    const std::string self = argv[0];
    const double scanPeak = ChildPeakMiB({self, "--peak-scan", tree});
    const double runPeak = ChildPeakMiB({self, "--peak-run", tree, arguments.OutputDirectory});
    std::printf("memory of a second run's parts, one after another in a fresh process:\n");
    std::fflush(stdout);
    {
        const std::string stages[] = {self, "--stages", tree, firstResult};
        pid_t pid = -1;
        std::vector<char*> stageArgv;
        for (const std::string& argument : stages)
            stageArgv.push_back(const_cast<char*>(argument.c_str()));
        stageArgv.push_back(nullptr);
        int status = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, stageArgv.data(), environ) == 0)
            waitpid(pid, &status, 0);
    }
    std::printf("memory: peak resident of a scan %.0f MiB, of a whole second run %.0f MiB: ratio %.2f\n",
                scanPeak, runPeak, runPeak / scanPeak);
    PrintLoad("after");
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return 0;
}
