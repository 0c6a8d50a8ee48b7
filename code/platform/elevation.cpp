#include "platform/elevation.h"

#include "platform/blocking_check.h"
#include "platform/process_spawn.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace bh {

namespace {

constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
// How long an ending process may take to become waitable after its pipe closed.
constexpr auto kExitGrace = std::chrono::milliseconds(300);

// Blocks until the other end of the pipe is closed in every process.
void WaitForEndOfPipe(int fd) {
    char buffer[64];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

std::mutex gProgramsLock;
TElevationPrograms gPrograms;

TElevationPrograms CurrentPrograms() {
    std::lock_guard lock(gProgramsLock);
    return gPrograms;
}

} // namespace

void SetElevationPrograms(const TElevationPrograms& programs) {
    std::lock_guard lock(gProgramsLock);
    gPrograms = programs;
}

bool IsEffectiveRoot() {
    return ::geteuid() == 0;
}

std::vector<std::string> BuildElevatedCommand(const std::string& fileName,
                                              const std::vector<std::string>& arguments) {
    // Never through PATH: what runs with the user's password must be root's own.
    const TElevationPrograms programs = CurrentPrograms();
    if (!IsTrustedSystemFile(programs.Pkexec) || !IsTrustedSystemFile(programs.Env))
        return {};
    std::vector<std::string> argv = {programs.Pkexec, programs.Env};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        if (const char* value = std::getenv(name))
            argv.push_back(std::string(name) + "=" + value);
    argv.push_back(fileName);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

DWORD RunElevated(const std::string& fileName, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = BuildElevatedCommand(fileName, arguments);
    if (argv.empty())
        return ERROR_FILE_NOT_FOUND;

    // pkexec marks every descriptor above 2 close-on-exec once the user is
    // authorised, so the pipe reports the moment the program replaces it, or
    // the end of pkexec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return LastWin32Error();
    TUniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    TSpawnOptions options;
    options.InheritedFd = writeEnd.Get();
    int pid = 0;
    if (DWORD error = StartProcess(argv, options, pid))
        return error;
    writeEnd.Reset();
    CheckMayBlock("pkexec wait");
    WaitForEndOfPipe(readEnd.Get());

    auto deadline = std::chrono::steady_clock::now() + kExitGrace;
    for (;;) {
        if (auto code = TryGetProcessExitCode(pid)) {
            if (*code == kPkexecDismissed)
                return ERROR_CANCELLED;
            if (*code == kPkexecNotAuthorized)
                return ERROR_ACCESS_DENIED;
            return ERROR_SUCCESS;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ReapProcessInBackground(pid);
    return ERROR_SUCCESS;
}

} // namespace bh
