/*
 * Times single pieces of work, gathers the milliseconds and prints their spread, and builds
 * made-up rows to fill an overview with. A caller hands what Measure returns to Add, run by run,
 * and calls Print after the last one. The load printed beside the figures is read at that moment,
 * not during the runs.
 */
#pragma once
// What the overview's window benchmarks share: the machine's load, times of
// repeated runs with their median, 99th percentile and worst, and rows of
// three lines with an action and help, 56 to a section.

#include "overview/overview_entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bh::bench {

constexpr int kRowsPerSection = 56;

inline std::string Load() {
    std::ifstream in("/proc/loadavg");
    // If the file can't be read, the three stay empty and the result is just two spaces.
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct TOverviewTimes {
    std::vector<double> Values;
    void Add(double ms) { Values.push_back(ms); }
    // Needs at least one value added before. It sorts a copy, so Values keeps the order of the
    // runs.
    void Print(const char* what, double target) const {
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // With 200 values this is index 198, the second largest; with 100 or fewer it is the worst
        // value itself.
        const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        std::printf("  %-52s median %6.2f ms, p99 %6.2f ms, worst %6.2f ms (target %.0f ms)  load %s\n", what,
                    median, p99, sorted.back(), target, Load().c_str());
    }
};

// Milliseconds the work took.
inline double Measure(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// kRowsPerSection rows "<prefix> folder <i>" of falling sizes (multiples of scale).
inline std::vector<TOverviewEntry> OverviewRows(TOverviewEntryKind kind, const std::string& prefix,
                                                int64_t scale) {
    std::vector<TOverviewEntry> rows;
    for (int i = 0; i < kRowsPerSection; ++i) {
        // With a scale of 1 << 20 the rows fall from 56 MiB to 1 MiB, so none is zero and no two
        // are equal.
        const int64_t size = (kRowsPerSection - i) * scale;
        TOverviewEntry row{.Kind = kind,
                           .ChangeKind = kind == oekChange ? ockFolderGrew : ockNone,
                           .Path = "/home/user/" + prefix + " folder " + std::to_string(i),
                           .Caption = prefix + " folder " + std::to_string(i),
                           .Detail = "Files not opened for 90 days",
                           .Amount = size,
                           .BarValue = size,
                           .Action = oaCleanCache,
                           .ActionData = std::to_string(i),
                           .HelpTitle = "What this is",
                           .HelpText = "Space that is rebuilt when needed."};
        // The division drops the remainder: a row of 1048576 bytes gets three lines of 349525, one
        // byte less in all.
        for (int line = 0; line < 3; ++line)
            row.Locations.push_back({.Caption = "part " + std::to_string(line),
                                     .Path = row.Path + "/part " + std::to_string(line),
                                     .Amount = size / 3});
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace bh::bench
