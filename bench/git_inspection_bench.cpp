// brenhavel-git-inspection-bench: the Git repository inspection, warm,
// against plain "git status --ignored" on the same repository, side by side,
// with the machine's load, on three repositories: 50,000 tracked files,
// clean; 4 GB of untracked and ignored data (sparse files); and 30,000
// filter sections in its configuration. Per repository:
//
//   brenhavel-git-inspection-bench [--runs N]
//
//   plain:      git status --ignored, as its owner runs it
//   inspection: InspectGitRepository (the checks and walks before Git runs,
//               the configuration read, the copied index and reflogs, every
//               Git call, the parsing, the state token and the JSON object)
// Targets: inspection <= 2 x plain; the 4 GB within 2 s (Git's status
// reads none of that data, and neither does the inspection).

#include "cleanup/git_inspection.h"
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
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr int kFilterSections = 30000;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %d processors)\n", when, load[0], load[1],
                    load[2], GetLogicalProcessorCount());
}

bool Git(const std::string& repository, std::vector<std::string> arguments) {
    std::vector<std::string> argv{"git", "-c",      "user.name=Bench", "-c", "user.email=bench@example.com",
                                  "-C",  repository};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test::ToolResult result = test::RunTool(argv);
    if (result.ExitCode != 0)
        std::fprintf(stderr, "git %s: %s\n", arguments.front().c_str(), result.Output.c_str());
    return result.ExitCode == 0;
}

// Plain "git status --ignored" and the inspection on one repository, warm,
// side by side; false when the inspection does not succeed.
bool Measure(const char* name, const std::string& repository, const TGitInspectionOptions& options, int runs,
             const char* target) {
    const TGitRepositoryPreflight result =
        ReadGitInspectionOutcome(InspectGitRepository(repository, options));
    if (!result.Success) {
        std::fprintf(stderr, "%s: inspection failed: %s\n", name, result.ErrorText.c_str());
        return false;
    }
    Git(repository, {"status", "--ignored"});
    std::printf("%s: %d untracked, %d ignored, %d modified\n", name, result.UntrackedCount,
                result.IgnoredCount, result.ModifiedCount);
    PrintLoad("before");
    std::vector<double> plain, inspection;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        Git(repository, {"status", "--ignored"});
        plain.push_back(Ms(start));
        start = Clock::now();
        InspectGitRepository(repository, options);
        inspection.push_back(Ms(start));
    }
    PrintLoad("after");
    const double p = Median(plain), one = Median(inspection);
    std::printf("  plain:      %.1f ms (median of %d)\n", p, runs);
    std::printf("  inspection: %.1f ms, %.2f x plain (target: %s)\n", one, one / p, target);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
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
    if (!Git(repository, {"add", "-A"}) || !Git(repository, {"commit", "-q", "-m", "tree"}) ||
        !Measure("50,000 tracked files, clean", repository, options, runs, "<= 2 x plain"))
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
    if (!Measure("4 GB untracked and ignored (3 GB image, 2 x 512 MB ignored)", large, options, runs,
                 "within 2 s, reading none of the data"))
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
        !Measure("30,000 filter sections", filters, options, runs, "<= 2 x plain"))
        return 1;
    return 0;
}
