// brenhavel-git-inspection-bench: the Git repository inspection on a
// repository of 50,000 tracked and 200 untracked files, warm, against the
// same Git commands run alone one after another; and the three inspections
// of one removal against one inspection. One line per measurement:
//
//   brenhavel-git-inspection-bench [--runs N]
//
//   alone:      the inspection's Git calls, each started by itself, in order
//   inspection: InspectGitRepository (the calls, the parsing, the manifest
//               of the untracked files, the state token and the JSON object)
//   three:      three inspections in a row, as one removal makes them
// Targets: inspection <= 1.3 x alone; three <= 3.5 x inspection.

#include "cleanup/git_inspection.h"
#include "cleanup/isolated_git.h"
#include "platform/captured_process.h"
#include "platform/file_system.h"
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
constexpr int kUntracked = 200;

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

// The calls of the inspection in its order, for a repository without filters.
const std::vector<std::vector<std::string>> kCalls = {
    {"rev-parse", "--show-toplevel"},
    {"config", "-z", "--get-regexp", "^filter\\..*\\.(clean|process)$"},
    {"status", "--porcelain=v2", "--branch", "--show-stash", "--untracked-files=all",
     "--ignore-submodules=all"},
    {"status", "--short", "--untracked-files=all", "--ignore-submodules=all"},
    {"worktree", "list", "--porcelain", "-z"},
    {"for-each-ref", "--format=%(refname:short)%00%(upstream:short)%00%(upstream:track)", "refs/heads"},
    {"rev-list", "--count", "--branches", "--not", "--remotes"},
    {"rev-list", "--count", "--tags", "--not", "--remotes"},
    {"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"},
    {"for-each-ref", "--format=%(refname)|%(objectname)"},
    {"reflog", "--all", "--format=%H"},
    {"ls-files", "--stage"},
    {"ls-files", "--others", "--exclude-standard"},
    {"ls-files", "--others", "--ignored", "--exclude-standard"},
    {"ls-files", "-v"},
    {"ls-files", "-t"},
    {"diff", "--binary", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all"},
    {"diff", "--cached", "--binary", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all"},
};

// The calls as the inspection makes them, with its own Git folder made once.
double RunAlone(const TIsolatedGit& isolated) {
    const auto start = Clock::now();
    for (const auto& call : kCalls)
        RunCapturedProcess(isolated.Arguments(call), isolated.ProcessOptions());
    return Ms(start);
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
    if (!Git(repository, {"add", "-A"}) || !Git(repository, {"commit", "-q", "-m", "tree"}))
        return 1;
    for (int file = 0; file < kUntracked; ++file)
        std::ofstream(repository + "/untracked" + std::to_string(file) + ".txt") << file << "\n";
    std::printf("repository: %d tracked, %d untracked files\n", kFolders * kFilesPerFolder, kUntracked);

    const TGitInspectionOptions options{.Git = git};
    const TGitInspectionOutcome warm = InspectGitRepository(repository, options);
    const TGitRepositoryPreflight result = ReadGitInspectionOutcome(warm);
    if (!result.Success || result.UntrackedCount != kUntracked) {
        std::fprintf(stderr, "inspection failed: %s\n", result.ErrorText.c_str());
        return 1;
    }
    const TIsolatedGit isolated({.Git = git, .Repository = repository, .Settings = {}});
    RunAlone(isolated);
    PrintLoad("before");
    std::vector<double> alone, inspection, three;
    for (int run = 0; run < runs; ++run) {
        alone.push_back(RunAlone(isolated));
        auto start = Clock::now();
        InspectGitRepository(repository, options);
        inspection.push_back(Ms(start));
        start = Clock::now();
        for (int i = 0; i < 3; ++i)
            InspectGitRepository(repository, options);
        three.push_back(Ms(start));
    }
    PrintLoad("after");
    const double a = Median(alone), one = Median(inspection), t = Median(three);
    std::printf("alone:      %.1f ms (median of %d)\n", a, runs);
    std::printf("inspection: %.1f ms, %.2f x alone (target <= 1.3)\n", one, one / a);
    std::printf("three:      %.1f ms, %.2f x one inspection (target <= 3.5)\n", t, t / one);
    return 0;
}
