// brenhavel-git-inspection-bench: the Git repository inspection, warm,
// against plain Git on the same repository, runs interleaved, each run's
// ratio with the machine's load then, the median and the worst, in one run
// on four repositories: 50,000 tracked files,
// clean; the same with 200,000 reflog entries; 4 GB of untracked and ignored
// data (sparse files); and 30,000 filter sections in its configuration.
//
//   brenhavel-git-inspection-bench [--runs N]     (N >= 5, 5 by default)
//
//   plain:      git status --ignored, as its owner runs it (with the reflog
//               entries, followed by git rev-list --count --all --reflog
//               --not --remotes)
//   inspection: InspectGitRepository (the checks and walks before Git runs,
//               the configuration read, the copied index and reflogs, every
//               Git call, the work tree's disk state read beside them, the
//               parsing, the state token and the JSON object)
//   removal:    a removal from the review to the verdict at the removal: the
//               review's inspection, then the disk state read again from
//               the inspection's time, which must give the review's
// Targets: inspection <= 2 x plain (the clean repository's in its worst
// run); with the reflog entries, inspection <= 2 x plain and removal
// <= 2.5 x plain; the 4 GB within 2 s (Git's status reads none of that data,
// and neither does the inspection).

#include "cleanup/git_disk_state.h"
#include "cleanup/git_inspection.h"
#include "platform/clock_pair.h"
#include "platform/directory_enumerator.h"
#include "platform/thread_pool.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr int kFilterSections = 30000;
constexpr int kReflogEntries = 200000;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

double Load() {
    double load[3] = {0, 0, 0};
    return getloadavg(load, 3) >= 1 ? load[0] : -1;
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %d processors)\n", when, load[0], load[1],
                    load[2], GetLogicalProcessorCount());
}

bool Git(const std::string& repository, std::vector<std::string> arguments) {
    std::vector<std::string> argv{"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.com",
                                  // no packing behind the measures' back
                                  "-c", "gc.auto=0", "-C", repository};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test::ToolResult result = test::RunTool(argv);
    if (result.ExitCode != 0)
        std::fprintf(stderr, "git %s: %s\n", arguments.front().c_str(), result.Output.c_str());
    return result.ExitCode == 0;
}

// The plain Git calls against the inspection (and, asked, the removal's
// inspections) on one repository, warm, interleaved; false when the
// inspection does not succeed.
struct TMeasure {
    const char* Name;
    std::vector<std::vector<std::string>> Plain; // the calls plain Git makes, one after another
    bool WithRemoval = false;
    const char* Target = "<= 2 x plain";
};

// A removal's cost after the review's inspection: the disk state read
// again, which must give the review's; where the review's read could not
// tell or the clock was set since, a second inspection, as the removal runs
// it. False when the verdict at the removal is not the review's.
bool VerdictAtRemoval(const std::string& repository, const TGitRepositoryPreflight& review,
                      const TGitInspectionOptions& options, int& inspections) {
    inspections = 1;
    const auto inspectAgain = [&] {
        ++inspections;
        return GitPreflightFingerprint(ReadGitInspectionOutcome(InspectGitRepository(repository, options))) ==
               GitPreflightFingerprint(review);
    };
    if (review.DiskState.empty())
        return inspectAgain();
    TUniqueFd folder;
    if (OpenDirectory(repository, folder) != ERROR_SUCCESS ||
        ReadGitDiskState(folder.Get(), review.DiskStateSince, {}).Token != review.DiskState)
        return false;
    return !WasGitClockSetBetween({.Wall = review.DiskStateSince, .Running = review.DiskStateSinceRunning},
                                  ReadClockPair()) ||
           inspectAgain();
}

bool Measure(const TMeasure& measure, const std::string& repository, const TGitInspectionOptions& options,
             int runs) {
    const TGitRepositoryPreflight result =
        ReadGitInspectionOutcome(InspectGitRepository(repository, options));
    if (!result.Success) {
        std::fprintf(stderr, "%s: inspection failed: %s\n", measure.Name, result.ErrorText.c_str());
        return false;
    }
    for (const std::vector<std::string>& call : measure.Plain)
        Git(repository, call);
    std::printf("%s: %d untracked, %d ignored, %d modified, %d reflog-only\n", measure.Name,
                result.UntrackedCount, result.IgnoredCount, result.ModifiedCount,
                result.ReflogOnlyCommitCount);
    PrintLoad("before");
    std::vector<double> plain, inspection, removal, inspectionRatio, removalRatio;
    int removalInspections = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (const std::vector<std::string>& call : measure.Plain)
            Git(repository, call);
        plain.push_back(Ms(start));
        start = Clock::now();
        InspectGitRepository(repository, options);
        inspection.push_back(Ms(start));
        inspectionRatio.push_back(inspection.back() / plain.back());
        std::printf("  run %d: plain %.1f ms, inspection %.1f ms, %.2f x plain", run + 1, plain.back(),
                    inspection.back(), inspectionRatio.back());
        if (measure.WithRemoval) {
            start = Clock::now();
            const TGitRepositoryPreflight review =
                ReadGitInspectionOutcome(InspectGitRepository(repository, options));
            if (!VerdictAtRemoval(repository, review, options, removalInspections)) {
                std::fprintf(stderr, "%s: the disk state read at the removal differs\n", measure.Name);
                return false;
            }
            removal.push_back(Ms(start));
            removalRatio.push_back(removal.back() / plain.back());
            std::printf(", removal %.1f ms, %.2f x plain", removal.back(), removalRatio.back());
        }
        std::printf(" (load %.2f)\n", Load());
    }
    PrintLoad("after");
    const double p = Median(plain), one = Median(inspection);
    std::printf("  plain:      %.1f ms (median of %d)\n", p, runs);
    std::printf("  inspection: %.1f ms, %.2f x plain median, %.2f x plain worst run (target: %s)\n", one,
                Median(inspectionRatio), Worst(inspectionRatio), measure.Target);
    if (measure.WithRemoval) {
        const double all = Median(removal);
        std::printf("  removal:    %.1f ms, %.2f x plain median, %.2f x plain worst run (target: <= 2.5 x "
                    "plain; %s)\n",
                    all, Median(removalRatio), Worst(removalRatio),
                    removalInspections == 1 ? "one inspection, the disk state read again"
                                            : "two inspections: the review's disk state could not tell");
    }
    return true;
}

// Reflog entries for HEAD, each naming the repository's commit: a long-lived repository's history.
bool AddReflogEntries(const std::string& repository, int count) {
    const test::ToolResult head = test::RunTool({"git", "-C", repository, "rev-parse", "HEAD"});
    if (head.ExitCode != 0 || head.Output.size() < 40)
        return false;
    const std::string commit = head.Output.substr(0, 40);
    std::ofstream log(repository + "/.git/logs/HEAD", std::ios::app);
    for (int i = 0; i < count; ++i)
        log << commit << ' ' << commit << " Bench <bench@example.com> " << 1700000000 + i
            << " +0000\tcheckout: moving from main to main\n";
    return static_cast<bool>(log);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(5, std::atoi(argv[i + 1]));
    const std::string git = FindTrustedGitExecutable();
    if (git.empty()) {
        std::fprintf(stderr, "no trusted git\n");
        return 1;
    }
    const TGitInspectionOptions options{.Git = git};
    test::TempFolder temp;

    // 50,000 tracked files, clean.
    const std::string repository = temp.MakeFolder("repo");
    if (!Git(repository, {"init", "-q"}))
        return 1;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = temp.MakeFolder("repo/d" + std::to_string(folder));
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(path + "/f" + std::to_string(file) + ".txt") << folder << ":" << file << "\n";
    }
    const std::vector<std::string> status{"status", "--ignored"};
    const std::vector<std::string> reflogCount{"rev-list", "--count", "--all",
                                               "--reflog", "--not",   "--remotes"};
    if (!Git(repository, {"add", "-A"}) || !Git(repository, {"commit", "-q", "-m", "tree"}) ||
        !Measure({"50,000 tracked files, clean", {status}}, repository, options, runs))
        return 1;
    // The same with 200,000 reflog entries, older than the bytes the disk
    // state reads of files changed within seconds of the review, as a
    // long-lived repository's.
    if (!AddReflogEntries(repository, kReflogEntries))
        return 1;
    std::this_thread::sleep_for(std::chrono::nanoseconds(kGitRacyMarginTicks * 100) +
                                std::chrono::seconds(1));
    if (!Measure({"50,000 tracked files, 200,000 reflog entries", {status, reflogCount}, true}, repository,
                 options, runs))
        return 1;

    // A 3 GB disk image beside the sources and two 512 MB ignored builds (sparse files).
    const std::string large = temp.MakeFolder("large");
    if (!Git(large, {"init", "-q"}))
        return 1;
    std::ofstream(large + "/.gitignore") << "*.part\n";
    std::ofstream(large + "/README") << "large\n";
    if (!Git(large, {"add", "-A"}) || !Git(large, {"commit", "-q", "-m", "first"}))
        return 1;
    std::filesystem::resize_file(temp.WriteFile("large/disk.img", ""), uintmax_t(3) << 30);
    for (const char* name : {"large/a.part", "large/b.part"})
        std::filesystem::resize_file(temp.WriteFile(name, ""), uintmax_t(512) << 20);
    if (!Measure({"4 GB untracked and ignored (3 GB image, 2 x 512 MB ignored)",
                  {status},
                  false,
                  "within 2 s, reading none of the data"},
                 large, options, runs))
        return 1;

    // 30,000 filter sections in the repository's configuration.
    const std::string filters = temp.MakeFolder("filters");
    if (!Git(filters, {"init", "-q"}))
        return 1;
    {
        std::ofstream config(filters + "/.git/config", std::ios::app);
        for (int i = 0; i < kFilterSections; ++i)
            config << "[filter \"f" << i << "\"]\n\tclean = cat\n";
    }
    std::ofstream(filters + "/README") << "filters\n";
    if (!Git(filters, {"add", "-A"}) || !Git(filters, {"commit", "-q", "-m", "first"}) ||
        !Measure({"30,000 filter sections", {status}}, filters, options, runs))
        return 1;
    return 0;
}
