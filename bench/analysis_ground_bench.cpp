// The analysis ground against its speed targets:
//  - 100,000 distinct folders (10% nested) counted by one storage row, then
//    its finished row (ToInfo), under the Linux and the NTFS name rule;
//  - the context of a Windows volume with 5 profiles and a 100 MiB SOFTWARE
//    hive (made once in the temporary folder, then read warm).
//
//   brenhavel-analysis-ground-bench [--keep FOLDER]
//
// Each figure is the median and the best of several runs, in milliseconds.

#include "platform/known_folders.h"
#include "storage/analysis_target.h"
#include "storage/consumer_storage_builder.h"
#include "support/hive_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

// Wall time, and the processor time of this (single-threaded) program, which
// a busy machine changes less.
struct TFigure {
    // All three are in milliseconds; Median and Best are wall times.
    double Median = 0;
    double Best = 0;
    double Cpu = 0; // median
};

// Needs at least one run, since the results are read by index. The median is the element at size /
// 2 after sorting: the third of 5 runs, the fourth of 7, and the upper of the two middle ones for
// an even number.
TFigure Measure(int runs, const std::function<void()>& once) {
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // std::clock counts the processor time of the whole process, so work on other threads
        // would be added in too.
        std::clock_t cpuStart = std::clock();
        once();
        cpu.push_back(1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], times.front(), cpu[cpu.size() / 2]};
}

// 90,000 folders spread over a realistic depth, and 10,000 nested ones: half
// inside a folder counted earlier (ignored), half above a group of counted
// folders (they replace the group).
std::vector<std::string> MakeFolderPaths() {
    std::vector<std::string> paths;
    char buffer[160];
    // Two neighbouring values of i share a project number but not a group: 0 gives
    // group_000/project_00000/target/build_0, and 1 gives group_001/project_00000/target/build_1.
    // The counter makes each path distinct.
    for (int i = 0; i < 90000; ++i) {
        std::snprintf(buffer, sizeof buffer, "/home/ann/projects/group_%03d/project_%05d/target/build_%d",
                      i % 450, i / 2, i % 2);
        paths.push_back(buffer);
    }
    // The fixed seed gives every run and both name rules the same paths in the same order, so
    // their times can be compared.
    std::mt19937 random(1234);
    std::shuffle(paths.begin(), paths.end(), random);
    // The list grows while it is drawn from, so a nested folder can land inside an earlier nested
    // one. The name is formatted from the stored string, never from the buffer being written.
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s/nested_%d", paths[random() % paths.size()].c_str(), i);
        paths.push_back(buffer);
    }
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(buffer, sizeof buffer, "/home/ann/projects/group_%03d/project_%05d/target", i % 450,
                      static_cast<int>(random() % 45000));
        paths.push_back(buffer);
    }
    // Only the tail is shuffled: the 90,000 base folders stay in front, so the nested ones meet a
    // builder that already holds them.
    std::shuffle(paths.begin() + 90000, paths.end(), random);
    return paths;
}

// Paths are made once, outside the timing. Adding needs a new builder in each run, because a used
// one already holds the folders; ToInfo is timed on one filled builder that all its runs share.
void BenchBuilder(TNameComparison rule, const char* name) {
    const std::vector<std::string> paths = MakeFolderPaths();
    TFigure add = Measure(5, [&] {
        TConsumerStorageBuilder builder(cskGitRepositories, "Git repositories", "", "", "", rule);
        // The amounts cycle from 0 to 49 * 4096 = 200,704, so every fiftieth folder adds a zero
        // amount.
        for (size_t i = 0; i < paths.size(); ++i)
            builder.AddPathAmount(paths[i], 4096 * int64_t(i % 50), 3, int64_t(i), TPathOverlaps::Collapse);
    });
    TConsumerStorageBuilder builder(cskGitRepositories, "Git repositories", "", "", "", rule);
    for (size_t i = 0; i < paths.size(); ++i)
        builder.AddPathAmount(paths[i], 4096 * int64_t(i % 50), 3, int64_t(i), TPathOverlaps::Collapse);
    // The highest index is 1,999 * 7 = 13,993, well inside the first 90,000 paths, so each
    // exclusion lies below a base folder.
    for (int i = 0; i < 2000; ++i)
        builder.AddExcludedPath(paths[i * 7] + "/excluded");
    size_t rows = 0;
    TFigure info = Measure(5, [&] { rows = builder.ToInfo().Breakdowns.size(); });
    std::printf(
        "builder (%s rule): %zu folders added in %.1f ms (best %.1f, processor %.1f); %d counted; ToInfo "
        "with %zu sub-rows in %.1f ms (best %.1f, processor %.1f)\n",
        name, paths.size(), add.Median, add.Best, add.Cpu, builder.GetPathCount(), rows, info.Median,
        info.Best, info.Cpu);
}

// A SOFTWARE hive of about 100 MiB: the keys the context reads and many keys
// of values around them, as installed programs leave them.
void MakeSoftwareHive(const std::string& path, int profiles) {
    // The size comes from the loops at the end: 112 * 140 = 15,680 keys of 24 values are 376,320
    // values. Each text has 93 or 94 characters at two bytes each, about 70 million bytes before
    // names and the hive's own structures.
    test::HiveWriter writer(path);
    const std::string current = "Microsoft\\Windows NT\\CurrentVersion";
    writer.SetString(current, "SystemRoot", "C:\\Windows");
    writer.SetExpandString(current + "\\ProfileList", "ProgramData", "%SystemDrive%\\ProgramData");
    for (int p = 0; p < profiles; ++p)
        writer.SetExpandString(current + "\\ProfileList\\S-1-5-21-1-100" + std::to_string(p),
                               "ProfileImagePath", "%SystemDrive%\\Users\\user" + std::to_string(p));
    std::vector<test::HiveWriter::Value> values;
    for (int v = 0; v < 24; ++v)
        values.push_back({"Value name " + std::to_string(v), 1,
                          test::HiveWriter::Utf16Data("C:\\Program Files\\Vendor\\Product\\" +
                                                      std::string(60, 'x') + std::to_string(v))});
    for (int vendor = 0; vendor < 112; ++vendor)
        for (int product = 0; product < 140; ++product)
            writer.SetValues(
                "Classes\\Vendor" + std::to_string(vendor) + "\\Product" + std::to_string(product), values);
    writer.Commit();
}

// Every profile gets the same content, since the paths go through %USERPROFILE% instead of a user
// name. One folder is placed on D:, away from the profile.
void MakeUserHive(const std::string& path) {
    test::HiveWriter writer(path);
    const char* shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    writer.SetExpandString(shellFolders, "AppData", "%USERPROFILE%\\AppData\\Roaming");
    writer.SetExpandString(shellFolders, "Local AppData", "%USERPROFILE%\\AppData\\Local");
    writer.SetString(shellFolders, "{374DE290-123F-4565-9164-39C4925E467B}", "D:\\Downloads");
    writer.SetExpandString("Environment", "TEMP", "%USERPROFILE%\\AppData\\Local\\Temp");
    std::vector<test::HiveWriter::Value> values;
    for (int v = 0; v < 20; ++v)
        values.push_back(
            {"Setting " + std::to_string(v), 1, test::HiveWriter::Utf16Data(std::string(100, 's'))});
    // 600 keys, 20 under each of 30 applications: key 45 becomes Application2\Key45. With 20
    // values of 200 bytes of text each, that is about 2.4 million bytes.
    for (int key = 0; key < 600; ++key)
        writer.SetValues("Software\\Application" + std::to_string(key / 20) + "\\Key" + std::to_string(key),
                         values);
    writer.Commit();
}

void BenchWindowsVolume(const std::string& volume) {
    namespace fs = std::filesystem;
    const int profiles = 5;
    const std::string software = volume + "/Windows/System32/config/SOFTWARE";
    // An existing SOFTWARE hive means the volume is reused, so after a change to the hive makers a
    // kept folder must be deleted to take effect.
    if (!fs::exists(software)) {
        std::printf("making the volume in %s ...\n", volume.c_str());
        fs::create_directories(volume + "/Windows/System32/config");
        auto start = Clock::now();
        MakeSoftwareHive(software, profiles);
        // A hive without any keys of its own: the volume has the file, but nothing in it.
        test::HiveWriter(volume + "/Windows/System32/config/SYSTEM").Commit();
        for (int p = 0; p < profiles; ++p) {
            const std::string folder = volume + "/Users/user" + std::to_string(p);
            fs::create_directories(folder + "/AppData/Roaming");
            fs::create_directories(folder + "/AppData/Local");
            MakeUserHive(folder + "/NTUSER.DAT");
        }
        std::printf("made in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("SOFTWARE hive: %.1f MiB; NTUSER.DAT: %.1f MiB each\n", fs::file_size(software) / 1048576.0,
                fs::file_size(volume + "/Users/user0/NTUSER.DAT") / 1048576.0);
    size_t found = 0;
    TFigure load = Measure(7, [&] {
        // The target is created anew in each run, so the reading of the hives is part of every
        // figure. The profile count is printed to show that the hives were really read; the volume
        // made here has 5.
        TAnalysisTargetPtr target = TAnalysisTarget::Create(volume, TNameComparison::Exact, {volume, "NTFS"});
        found = target->GetWindowsVolume()->GetProfiles().size();
    });
    std::printf("Windows volume context (%zu profiles): %.1f ms (best %.1f, processor %.1f)\n", found,
                load.Median, load.Best, load.Cpu);
}

} // namespace

int main(int argc, char** argv) {
    std::string volume;
    bool keep = false;
    // Only exactly "--keep FOLDER" is recognised; other arguments are ignored and the default
    // folder is used.
    if (argc == 3 && std::string(argv[1]) == "--keep") {
        volume = argv[2];
        keep = true;
    } else {
        volume = JoinPath(GetTempFolder(), "brenhavel-analysis-ground-bench");
    }
    BenchBuilder(TNameComparison::Exact, "Linux");
    BenchBuilder(TNameComparison::CaseInsensitive, "NTFS");
    BenchWindowsVolume(volume);
    // Without --keep the hives are made again on every start. A folder named by the user is never
    // removed.
    if (!keep)
        std::filesystem::remove_all(volume);
    return 0;
}
