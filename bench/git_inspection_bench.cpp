// brenhavel-git-inspection-bench: the Git repository inspection of a clean
// repository of 50,000 tracked files, warm, against plain
// "git status --ignored" on the same repository, side by side, with the
// machine's load. One line per measurement:
//
//   brenhavel-git-inspection-bench [--runs N]
//
//   plain:      git status --ignored, as its owner runs it
//   inspection: InspectGitRepository (the checks and walks before Git runs,
//               the copied index, every Git call, the parsing, the state
//               token and the JSON object)
// Target: inspection <= 3 x plain.

#include "cleanup/git_inspection.h"
#include "platform/thread_pool.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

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
    test::TempFolder temp;
    const std::string repository = temp.MakeFolder("repo");
    if (!Git(repository, {"init", "-q"}))
        return 1;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = temp.MakeFolder("repo/d" + std::to_string(folder));
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(path + "/f" + std::to_string(file) + ".txt") << folder << ":" << file << "\n";
    }
    if (!Git(repository, {"add", "-A"}) || !Git(repository, {"commit", "-q", "-m", "tree"}) ||
        !Git(repository, {"status", "--ignored"}))
        return 1;
    std::printf("repository: %d tracked files, clean\n", kFolders * kFilesPerFolder);

    const TGitInspectionOptions options{.Git = git};
    const TGitRepositoryPreflight result =
        ReadGitInspectionOutcome(InspectGitRepository(repository, options));
    if (!result.Success || result.ModifiedCount != 0 || result.UntrackedCount != 0) {
        std::fprintf(stderr, "inspection failed: %s\n", result.ErrorText.c_str());
        return 1;
    }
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
    std::printf("plain:      %.1f ms (median of %d)\n", p, runs);
    std::printf("inspection: %.1f ms, %.2f x plain (target <= 3)\n", one, one / p);
    return 0;
}
