// The cache clean-ups: a verified deletion of 100,000 files in 1,000
// folders against `rm -rf` of an identical copy in the same run, and what a
// tool clean-up (ask, compare, clean) costs beyond the tool's own two runs,
// with a stub tool, as user nobody when started as root.

#include "apps/tool_caches_run.h"
#include "cleanup/tool_cache_routines.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/plain_ui_loop.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace bh;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kToolRuns = 20;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nothing is printed unless getloadavg fills all three averages, since it may return fewer samples
// or -1.
void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %d processors)\n", when, load[0], load[1],
                    load[2], GetLogicalProcessorCount());
}

// Fills the folder with subfolders f0 to f999, each holding one-byte files 0 to 99: 1000 * 100 =
// 100,000 files.
void MakeCache(const std::string& cache) {
    std::filesystem::create_directories(cache);
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = cache + "/f" + std::to_string(f);
        ::mkdir(folder.c_str(), 0755);
        for (int i = 0; i < kFilesPerFolder; ++i)
            std::ofstream(folder + "/" + std::to_string(i)) << "x";
    }
}

// The program with its output to /dev/null, as cheaply as a process starts.
int RunAndWait(const std::vector<std::string>& argv) {
    // The pointers borrow from the strings in argv, which outlive the call; the cast is needed
    // because posix_spawn takes non-const char pointers.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument list must end with a null pointer, or the spawn would read past it.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // No PATH search happens here, so the first argument has to be a path. The error comes back as
    // the return value, not through errno.
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both trees are built and synced before either clock starts, so that writing them out is not
// charged to whichever deletion runs first.
void MeasureDeletion(const std::string& folder) {
    const std::string ours = folder + "/ours";
    const std::string copy = folder + "/copy";
    MakeCache(ours);
    MakeCache(copy);
    ::sync();
    // No shell is there to expand a wildcard, so each of the 1,000 subfolders is named; the copy
    // folder itself stays.
    std::vector<std::string> rm{"/bin/rm", "-rf"};
    for (int f = 0; f < kFolders; ++f)
        rm.push_back(copy + "/f" + std::to_string(f));
    auto start = Clock::now();
    RunAndWait(rm);
    const double rmMs = Milliseconds(Clock::now() - start);

    auto loop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation installation(loop);
    bool done = false;
    size_t deleted = 0;
    start = Clock::now();
    // The completion writes to locals by reference, so this function must not return before done
    // is set; the loop below ensures that.
    DeleteVerifiedCacheFilesAsync(
        {ours}, 0, 0,
        [&](const TCacheItemEnumerationResult&, const TFileOperationResult& operation) {
            deleted = operation.DeletedFiles.size();
            done = true;
        },
        0);
    loop->RunUntil([&] { return done; });
    const double oursMs = Milliseconds(Clock::now() - start);
    // A ratio above 1 means slower than rm: 300 ms against 200 ms gives 1.50.
    std::printf(
        "verified deletion: %d files in %d folders: ours_ms=%.0f rm_ms=%.0f ratio=%.2f (deleted %zu)\n",
        kFolders * kFilesPerFolder, kFolders, oursMs, rmMs, oursMs / rmMs, deleted);
}

// The measuring runs in a forked child, so that only the child gives up root and the parent can
// still remove the folder.
void MeasureToolCleanup(const std::string& folder) {
    const std::string cache = folder + "/gocache";
    std::filesystem::create_directories(cache);
    const std::string go = folder + "/go";
    // The stub prints the cache path for env and does nothing for clean, so every run finds the
    // same state. The temporary stream closes at the end of the statement, before the script is
    // run.
    std::ofstream(go) << "#!/bin/sh\ncase \"$1\" in env) echo " << cache << ";; clean) ;; esac\n";
    ::chmod(go.c_str(), 0755);
    // mkdtemp makes the folder for its owner only; the child, under another user, has to enter it
    // and use it as TMPDIR.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first and the user last, because after giving up root the process may no
        // longer change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(1);
        ::setenv("TMPDIR", folder.c_str(), 1);
        // Bare and routine runs alternate, so a change in machine load affects both series alike.
        std::vector<double> bare, routine;
        for (int i = 0; i < kToolRuns; ++i) {
            auto start = Clock::now();
            RunAndWait({go, "env", "GOCACHE"});
            RunAndWait({go, "clean", "-cache"});
            bare.push_back(Milliseconds(Clock::now() - start));
            start = Clock::now();
            const TCleanupCommandResult result = VerifyAndCleanGo(go, "GOCACHE", "-cache", cache);
            routine.push_back(Milliseconds(Clock::now() - start));
            if (result.ExitCode != 0)
                std::printf("tool clean-up failed with %u\n", result.ExitCode);
        }
        std::sort(bare.begin(), bare.end());
        std::sort(routine.begin(), routine.end());
        // With 20 sorted samples this takes index 10, the upper of the two middle values.
        const double bareMs = bare[bare.size() / 2];
        const double routineMs = routine[routine.size() / 2];
        std::printf("tool clean-up (median of %d): routine_ms=%.1f tool_runs_ms=%.1f beyond_ms=%.1f\n",
                    kToolRuns, routineMs, bareMs, routineMs - bareMs);
        // _exit does not flush stdio, so without this the results could be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

// With "--tools" only the tool clean-up is measured.
int main(int argc, char** argv) {
    const bool toolsOnly = argc > 1 && std::string(argv[1]) == "--tools";
    char pattern[] = "/tmp/brenhavel-cache-cleanup-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    PrintLoad("before");
    if (!toolsOnly)
        MeasureDeletion(folder);
    MeasureToolCleanup(folder);
    PrintLoad("after");
    std::filesystem::remove_all(folder);
    return 0;
}
