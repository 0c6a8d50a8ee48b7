#pragma once
// Starting programs: always with an argument vector, never through a shell;
// tools are looked up in the absolute directories of PATH only. One that
// needs more than posix_spawn gives (another user, a limit, descriptors
// kept) starts through a vfork child of our own, which copies none of our
// memory.

#include "platform/acting_user.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh {

// The absolute directories of $PATH in order (relative entries are skipped);
// the system's default search path when PATH is not set.
std::vector<std::string> GetSearchPathDirectories();

// The first executable regular file `relativePath` below those directories;
// "" when there is none. As root only a trusted system file counts
// (IsTrustedSystemFile): a PATH that another user can write must not choose
// what root runs. The caller refuses rooted names and "..".
std::string FindExecutableInPath(const std::string& relativePath);
// The same below the absolute directories of a search path of that form.
std::string FindExecutableInSearchPath(const std::string& relativePath, const std::string& searchPath);

// True when the file, with its links resolved, is a regular file that root
// owns and only root can change: it and every folder above it are owned by
// root and writable by nobody else, a folder with the sticky bit (such as
// /tmp) excepted, where nobody else can move root's entries.
bool IsTrustedSystemFile(const std::string& path);

struct TSpawnOptions {
    // The child leads a session of its own, so it outlives our process group.
    bool NewSession = true;
    // A descriptor of ours that the child keeps open under the same number
    // (every other descriptor of ours is closed on exec).
    int InheritedFd = -1;
    // Variables set for the child over our own environment, as name and value.
    std::vector<std::pair<std::string, std::string>> Environment{};
    // The child's working folder; "" keeps ours.
    std::string WorkingDirectory{};
    // Where the child's standard output and error go; "" keeps ours.
    std::string OutputFile;
    // A descriptor of ours that becomes the child's standard output and
    // error (the write end of a pipe); it wins over OutputFile.
    int OutputFd = -1;
    // With OutputFd: a descriptor of ours that takes the child's standard
    // error apart from its output; -1 sends both to OutputFd.
    int ErrorFd = -1;
    // Set: the child takes this identity's groups, gid and uid (after its
    // output is opened, before its working folder is entered) and starts the
    // program only when all of them took.
    std::optional<TProcessIdentity> RunAs{};
    // The child's environment is Environment alone, nothing of ours.
    bool OwnEnvironmentOnly = false;
    // More descriptors of ours that the child keeps under the same numbers.
    std::vector<int> InheritedFds{};
    // Above 0: the most the child may hold in data (RLIMIT_DATA: its heap and
    // private writable memory, not the files it maps for reading).
    uint64_t DataLimitBytes = 0;
    // The child is killed when the thread that started it ends, so that it
    // never outlives the program, however the program ends.
    bool EndsWithStarter = false;
};

// Starts argv[0] (a path) with the arguments; stdin reads /dev/null. Returns
// ERROR_SUCCESS with the process id, or the Win32 code of the failure.
DWORD StartProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, int& pid);

// Waits for the process and returns its exit code (128 + signal when killed;
// -1 when it cannot be waited for).
int WaitForProcessExit(int pid);
// The exit code when the process has ended, nothing while it runs.
std::optional<int> TryGetProcessExitCode(int pid);
// Leaves the process running and collects its exit in the background.
void ReapProcessInBackground(int pid);

// Starts the program and returns without waiting; the exit is collected in
// the background.
DWORD SpawnDetached(const std::vector<std::string>& argv);

// Runs the program, collects its standard output and error and waits for
// its end for up to timeoutMs; one still running then is killed with its
// process group. ERROR_SUCCESS with the exit code; ERROR_TIMEOUT after such
// a kill; otherwise the Win32 code of the start.
DWORD RunProcessForOutput(const std::vector<std::string>& argv, uint32_t timeoutMs, std::string& output,
                          int& exitCode);

} // namespace bh
