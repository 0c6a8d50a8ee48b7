/*
 * Starts a program with a pipe as its standard input, so a test can hold it in some state and end
 * it by closing that pipe. The constructor spawns it, Send writes to it, and Finish, which the
 * destructor also calls, closes the pipe and collects the exit code.
 */
#include "support/fed_tool.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bh::test {

FedTool::FedTool(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 0 survives exec, while both pipe ends close on it. A write end left
    // open in the child would keep it from ever seeing the end of its input.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return;
    }
    fPid = pid;
    fInput = pipeFds[1];
}

FedTool::~FedTool() {
    Finish();
}

void FedTool::Send(const std::string& text) {
    size_t written = 0;
    while (fInput >= 0 && written < text.size()) {
        const ssize_t n = ::write(fInput, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<size_t>(n);
    }
}

int FedTool::Finish() {
    // The input closes before the wait: a tool that reads until end of file would otherwise never
    // exit.
    if (fInput >= 0) {
        ::close(fInput);
        fInput = -1;
    }
    if (fPid <= 0)
        return -1;
    int status = 0;
    const pid_t waited = ::waitpid(fPid, &status, 0);
    fPid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
    // The file is looked for before the deadline is, so a timeout of 0 still checks once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace bh::test
