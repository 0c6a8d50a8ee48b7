// brenhavel-export-bench [--level6] [--skip-openpyxl] [FOLDER]: the scan-data
// export of a file tree of 1,000,000 files (1,050,051 rows, ten columns),
// built in memory, written into FOLDER (default: the current folder).
//
// Measured in one run, with the machine's load before and after:
//   the row source alone (rows pulled and dropped), the CSV writer alone
//   (into an existing file, emptied untimed) and the CSV export, in five
//   interleaved rounds, the best of each and its ratio to the row source;
//   the XLSX export, best of 2 (with --level6 also at Deflate level 6);
//   openpyxl's write-only mode writing the same cells (/usr/bin/python3),
//   set against the XLSX export;
//   the resident set's growth while each export runs (sampled every 5 ms);
//   the HTML report of 8 sections of 56 rows, best of 20.

#include "memory_tree.h"
#include "overview/csv_export.h"
#include "overview/export_row_source.h"
#include "overview/overview_report.h"
#include "overview/scan_data_export.h"
#include "overview/xlsx_export.h"
#include "platform/file_system.h"
#include "platform/process_memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mimalloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Mib(uint64_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

// The largest resident set seen while `work` runs, over the one before it.
struct TMeasured {
    double Seconds = 0;
    double GrowthMib = 0;
    double UserSeconds = 0; // processor time of the process meanwhile
    double SystemSeconds = 0;
};

void ProcessTimes(double& user, double& system) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

TMeasured Measure(const std::function<void()>& work) {
    mi_collect(true);
    const uint64_t before = GetProcessResidentBytes();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max<uint64_t>(peak, GetProcessResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    TMeasured measured;
    double user = 0, system = 0, userAfter = 0, systemAfter = 0;
    ProcessTimes(user, system);
    measured.Seconds = Seconds(work);
    ProcessTimes(userAfter, systemAfter);
    measured.UserSeconds = userAfter - user;
    measured.SystemSeconds = systemAfter - system;
    done = true;
    sampler.join();
    measured.GrowthMib = Mib(peak - before);
    return measured;
}

// Wall time and processor time (user and system), each also as a multiple of the row source's.
void Report(const char* what, const TMeasured& m, const TMeasured& source) {
    const double cpu = m.UserSeconds + m.SystemSeconds;
    const double sourceCpu = source.UserSeconds + source.SystemSeconds;
    std::printf("%-18s %6.2f s wall (%4.2f x), %6.2f s processor (%4.2f x; %.2f s system)\n", what, m.Seconds,
                m.Seconds / source.Seconds, cpu, cpu / sourceCpu, m.SystemSeconds);
}

TMeasured Best(int runs, const std::function<void()>& work) {
    TMeasured best{1e30, 0};
    for (int i = 0; i < runs; ++i) {
        const TMeasured run = Measure(work);
        if (run.Seconds < best.Seconds) {
            best.Seconds = run.Seconds;
            best.UserSeconds = run.UserSeconds;
            best.SystemSeconds = run.SystemSeconds;
        }
        best.GrowthMib = std::max(best.GrowthMib, run.GrowthMib);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    bool level6 = false;
    bool openpyxl = true;
    std::string folder = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--level6")
            level6 = true;
        else if (arg == "--skip-openpyxl")
            openpyxl = false;
        else
            folder = arg;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("load before: %s (the machine is shared)\n", Load().c_str());

    std::unique_ptr<TIndexedRootFolder> scan = bench::MakeMemoryScan();
    TScanDataExportOptions options;
    options.Kind = dekFileTree;
    options.Root = scan.get();
    options.SheetName = "File Tree";
    options.TreeColumns = {fteName,     fteSize, fteAllocatedSize, fteFiles, fteFolders, ftePercentOfParent,
                           fteModified, fteType, ftePath};
    options.TreeSortColumn = fteSize;
    options.TreeSortDescending = true;
    const int64_t rows = scan->GetTotalFileNumber() + scan->GetTotalFolderNumber() + 1;
    std::printf("tree: %lld rows, %zu columns, resident %.0f MiB\n", static_cast<long long>(rows),
                options.TreeColumns.size() + 1, Mib(GetProcessResidentBytes()));

    auto pullRows = [&] {
        IExportRowSourcePtr rowSource = CreateExportRowSource(options, nullptr);
        std::vector<TExportCell> row;
        int64_t count = 0;
        while (rowSource->MoveNext(row))
            ++count;
        if (count != rows)
            std::printf("  unexpected row count %lld\n", static_cast<long long>(count));
    };
    const std::string plain = folder + "/export-bench-plain.csv";
    // The file is emptied before each run, untimed: freeing the last run's
    // 168 MB is the system's work, not the writer's.
    auto emptyPlain = [&] { std::fclose(std::fopen(plain.c_str(), "w")); };
    auto writeCsv = [&] {
        IExportRowSourcePtr rowSource = CreateExportRowSource(options, nullptr);
        WriteCsvExport(plain, *rowSource, nullptr);
    };
    options.Format = defCsv;
    options.FileName = folder + "/export-bench.csv";
    auto exportCsv = [&] { ExportScanData(options, nullptr); };
    // Interleaved, so that a change of the machine's load meets all three alike.
    TMeasured source{1e30}, csvWriter{1e30}, csv{1e30};
    auto keepBest = [](TMeasured& best, const TMeasured& run) {
        const double growth = std::max(best.GrowthMib, run.GrowthMib);
        if (run.Seconds < best.Seconds)
            best = run;
        best.GrowthMib = growth;
    };
    // Each round's processor time too: the best run by wall time carries
    // whatever the page cache's writeback charged it, the median less so.
    std::vector<double> sourceCpu, csvWriterCpu, csvCpu;
    auto cpuOf = [](const TMeasured& m) { return m.UserSeconds + m.SystemSeconds; };
    for (int round = 0; round < 5; ++round) {
        const TMeasured sourceRun = Measure(pullRows);
        emptyPlain();
        const TMeasured csvWriterRun = Measure(writeCsv);
        const TMeasured csvRun = Measure(exportCsv);
        keepBest(source, sourceRun);
        keepBest(csvWriter, csvWriterRun);
        keepBest(csv, csvRun);
        sourceCpu.push_back(cpuOf(sourceRun));
        csvWriterCpu.push_back(cpuOf(csvWriterRun));
        csvCpu.push_back(cpuOf(csvRun));
    }
    std::remove(plain.c_str());
    Report("row source alone", source, source);
    Report("CSV writer alone", csvWriter, source);
    std::printf("  (into an existing file: no temporary file, no flush to the disk)\n");
    Report("CSV export", csv, source);
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("  median processor time of the rounds: row source %.3f s, CSV writer %.3f s (%4.2f x), "
                "CSV export %.3f s (%4.2f x)\n",
                median(sourceCpu), median(csvWriterCpu), median(csvWriterCpu) / median(sourceCpu),
                median(csvCpu), median(csvCpu) / median(sourceCpu));
    std::printf("  %.0f MB, resident growth %.1f MiB\n", GetFileSizeFromPath(options.FileName) / 1e6,
                csv.GrowthMib);

    options.Format = defXlsx;
    options.FileName = folder + "/export-bench.xlsx";
    const TMeasured xlsx = Best(2, [&] { ExportScanData(options, nullptr); });
    Report("XLSX export", xlsx, source);
    std::printf("  %.0f MB, resident growth %.1f MiB\n", GetFileSizeFromPath(options.FileName) / 1e6,
                xlsx.GrowthMib);

    if (level6) {
        const std::string path = folder + "/export-bench-6.xlsx";
        const TMeasured six = Measure([&] {
            std::fclose(std::fopen(path.c_str(), "w"));
            IExportRowSourcePtr rowSource = CreateExportRowSource(options, nullptr);
            WriteXlsxExport(path, "File Tree", *rowSource, nullptr, {.DeflateLevel = 6});
        });
        std::printf("XLSX at level 6:    %6.2f s  (%.0f MB)\n", six.Seconds, GetFileSizeFromPath(path) / 1e6);
        std::remove(path.c_str());
    }

    if (openpyxl) {
        const std::string target = folder + "/export-bench-openpyxl.xlsx";
        const std::string command = "/usr/bin/python3 -W ignore " BH_BENCH_DIR "/openpyxl_write.py '" +
                                    folder + "/export-bench.csv' '" + target + "'";
        double read = 0, total = 0;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf %lf", &read, &total) != 2)
                total = 0;
            ::pclose(pipe);
        }
        if (total > 0)
            std::printf("openpyxl write-only: %6.2f s  (of %.2f s, less %.2f s reading the CSV back); "
                        "XLSX export %.1f x faster\n",
                        total - read, total, read, (total - read) / xlsx.Seconds);
        else
            std::printf("openpyxl write-only: not run (%s failed)\n", command.c_str());
        std::remove(target.c_str());
    }
    TOverviewReportData report{.Title = "/bench overview",
                               .UsageText = "1.2 TB used of 2.0 TB\r\n800.0 GB free",
                               .GeneratedAt = 45000.5};
    for (int section = 0; section < 8; ++section) {
        TOverviewReportSection rows{.Title = "SECTION " + std::to_string(section), .Visible = true};
        for (int i = 0; i < 56; ++i)
            rows.Entries.push_back({.Kind = oekFolder,
                                    .Path = "/bench/top_folder_001/folder_" + std::to_string(i) + " & <more>",
                                    .Caption = "top_folder_001/folder_" + std::to_string(i),
                                    .Detail = "12,345 files",
                                    .Amount = (56 - i) * 1'000'000'000LL,
                                    .BarValue = (56 - i) * 1'000'000'000LL,
                                    .HelpTitle = "About this folder",
                                    .HelpText = "It is large.\r\nLook inside.",
                                    .Locations = {{.Caption = "a", .Path = "/bench/a", .Amount = 1},
                                                  {.Caption = "b", .Path = "/bench/b", .Amount = 2}}});
        report.Sections.push_back(std::move(rows));
    }
    double reportBest = 1e30;
    size_t reportSize = 0;
    for (int run = 0; run < 20; ++run)
        reportBest =
            std::min(reportBest, Seconds([&] { reportSize = BuildOverviewReportDocument(report).size(); }));
    std::printf("HTML report:        %6.2f ms (8 sections of 56 rows, %zu KB)\n", reportBest * 1000,
                reportSize / 1024);

    std::remove((folder + "/export-bench.csv").c_str());
    std::remove((folder + "/export-bench.xlsx").c_str());
    std::printf("load after: %s\n", Load().c_str());
    return 0;
}
