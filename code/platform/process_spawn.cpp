#include "platform/process_spawn.h"

#include "platform/blocking_check.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bh {

namespace {

int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

class TSpawnSetup {
public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attributes);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
};

// Our environment with the given variables set over it, as "NAME=value" texts.
std::vector<std::string>
MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [overrideName, value] : overrides)
            replaced = replaced || name == overrideName;
        if (!replaced)
            merged.emplace_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

// Only the given variables, as "NAME=value" texts.
std::vector<std::string> OwnEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
    std::vector<std::string> own;
    for (const auto& [name, value] : variables)
        own.push_back(name + "=" + value);
    return own;
}

// The signals a started program gets back at their defaults.
sigset_t DefaultSignals() {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    return defaults;
}

// Never through a symbolic link: a link planted under the output name must
// not make the child overwrite the file it points to.
constexpr int kOutputFileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;

// Whether the child needs more than posix_spawn can give it.
bool NeedsFork(const TSpawnOptions& options) {
    return options.RunAs || !options.InheritedFds.empty() || options.DataLimitBytes > 0 ||
           options.EndsWithStarter;
}

// The child of StartForkedProcess, which shares our memory until it execs
// or ends (vfork): only system calls, never a lock, an allocation or a
// handler of ours, and the user changed by raw calls (the C library's
// would signal our other threads). Each step that fails ends it with its
// errno sent through `report`.
[[noreturn]] void RunForkedChild(char** args, char** envp, const TSpawnOptions& options, const gid_t* groups,
                                 size_t groupCount, pid_t starter, int report) {
    auto fail = [report]() {
        const int code = errno;
        [[maybe_unused]] ssize_t written = ::write(report, &code, sizeof code);
        ::_exit(127);
    };
    // Our handlers would run on our memory: every caught signal goes back to
    // its default before any is let through, and so do those the program
    // gets at their defaults.
    const sigset_t defaults = DefaultSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0)
            continue;
        const bool caught = (action.sa_flags & SA_SIGINFO) != 0 ||
                            (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (caught || sigismember(&defaults, signal) == 1) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            ::sigaction(signal, &reset, nullptr);
        }
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (options.NewSession && ::setsid() < 0)
        fail();
    // Opened close-on-exec: dup2 gives the copies on 0, 1 and 2 without the flag.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::dup2(input, 0) < 0)
        fail();
    if (options.OutputFd >= 0) {
        if (::dup2(options.OutputFd, 1) < 0 ||
            ::dup2(options.ErrorFd >= 0 ? options.ErrorFd : options.OutputFd, 2) < 0)
            fail();
    } else if (!options.OutputFile.empty()) {
        const int output = ::open(options.OutputFile.c_str(), kOutputFileFlags | O_CLOEXEC, 0644);
        if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0)
            fail();
    }
    if (options.InheritedFd >= 0 && ::fcntl(options.InheritedFd, F_SETFD, 0) < 0)
        fail();
    for (int fd : options.InheritedFds)
        if (::fcntl(fd, F_SETFD, 0) < 0)
            fail();
    if (options.DataLimitBytes > 0) {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_DATA, &limit) != 0)
            fail();
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, options.DataLimitBytes);
        limit.rlim_max = std::min<rlim_t>(limit.rlim_max, options.DataLimitBytes);
        if (::setrlimit(RLIMIT_DATA, &limit) != 0)
            fail();
    }
    if (options.RunAs) {
        // Groups first, then the group, then the user: afterwards none can be changed back.
        const TProcessIdentity& who = *options.RunAs;
        if (::syscall(SYS_setgroups, groupCount, groups) != 0 ||
            ::syscall(SYS_setresgid, who.Gid, who.Gid, who.Gid) != 0 ||
            ::syscall(SYS_setresuid, who.Uid, who.Uid, who.Uid) != 0)
            fail();
        if (::getuid() != who.Uid || ::geteuid() != who.Uid || ::getgid() != who.Gid ||
            ::getegid() != who.Gid) {
            errno = EPERM;
            fail();
        }
    }
    // After the change of user, which clears it; a starter gone before it
    // took hands the child to another parent.
    if (options.EndsWithStarter &&
        (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != starter)) {
        errno = ESRCH;
        fail();
    }
    if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0)
        fail();
    ::execve(args[0], args, envp);
    fail();
    ::_exit(127);
}

// Starts the program through a child of our own (posix_spawn can neither
// change the user nor set limits): the child prepares itself before exec.
// A vfork, which copies none of our memory: a fork of a large program costs
// more than the short Git calls it starts. Our signals stay blocked until
// the child put its handlers back to their defaults.
DWORD StartForkedProcess(char** args, char** envp, const TSpawnOptions& options, int& pid) {
    std::vector<gid_t> groups;
    if (options.RunAs)
        groups.assign(options.RunAs->Groups.begin(), options.RunAs->Groups.end());
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return LastWin32Error();
    TUniqueFd readEnd(ends[0]);
    TUniqueFd writeEnd(ends[1]);
    const pid_t starter = ::getpid();
    sigset_t all, ours;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &ours);
    const pid_t child = ::vfork();
    if (child == 0)
        RunForkedChild(args, envp, options, groups.data(), groups.size(), starter, writeEnd.Get());
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
    if (child < 0)
        return Win32ErrorFromErrno(forkError);
    writeEnd.Reset();
    // The report pipe closes at exec; a step that failed sends its errno first.
    int code = 0;
    ssize_t n;
    do
        n = ::read(readEnd.Get(), &code, sizeof code);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof code)) {
        WaitForProcessExit(child);
        return Win32ErrorFromErrno(code);
    }
    pid = child;
    return ERROR_SUCCESS;
}

std::vector<std::string> AbsoluteFolders(const std::string& path) {
    std::vector<std::string> folders;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(pos, end - pos);
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
        pos = end + 1;
    }
    return folders;
}

std::string FindExecutableIn(const std::string& relativePath, const std::vector<std::string>& folders) {
    if (relativePath.empty())
        return {};
    const bool asRoot = ::geteuid() == 0;
    for (const auto& folder : folders) {
        std::string candidate = JoinPath(folder, relativePath);
        struct stat st {};
        CheckMayBlock("stat");
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0 && (!asRoot || IsTrustedSystemFile(candidate)))
            return candidate;
    }
    return {};
}

} // namespace

bool IsTrustedSystemFile(const std::string& path) {
    CheckMayBlock("realpath");
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // Every folder from the file up to "/".
    for (std::string folder = ExtractFileDir(real);; folder = ExtractFileDir(folder)) {
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
            ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0))
            return false;
        if (folder == "/")
            return true;
    }
}

std::vector<std::string> GetSearchPathDirectories() {
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        size_t size = ::confstr(_CS_PATH, nullptr, 0);
        path.resize(size);
        if (size > 0) {
            ::confstr(_CS_PATH, path.data(), size);
            path.pop_back();
        }
    }
    return AbsoluteFolders(path);
}

std::string FindExecutableInPath(const std::string& relativePath) {
    return FindExecutableIn(relativePath, GetSearchPathDirectories());
}

std::string FindExecutableInSearchPath(const std::string& relativePath, const std::string& searchPath) {
    return FindExecutableIn(relativePath, AbsoluteFolders(searchPath));
}

DWORD StartProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, int& pid) {
    if (argv.empty() || argv[0].empty())
        return ERROR_INVALID_PARAMETER;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> variables;
    if (!options.Environment.empty() || options.OwnEnvironmentOnly) {
        environment = options.OwnEnvironmentOnly ? OwnEnvironment(options.Environment)
                                                 : MergedEnvironment(options.Environment);
        for (auto& variable : environment)
            variables.push_back(variable.data());
        variables.push_back(nullptr);
    }
    char** envp = variables.empty() ? environ : variables.data();
    if (NeedsFork(options))
        return StartForkedProcess(args.data(), envp, options, pid);

    TSpawnSetup setup;
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.NewSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&setup.Attributes, flags);
    sigset_t defaults = DefaultSignals(), empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.Attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.Attributes, &empty);
    posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.OutputFd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.Actions, options.OutputFd, 1);
        posix_spawn_file_actions_adddup2(&setup.Actions,
                                         options.ErrorFd >= 0 ? options.ErrorFd : options.OutputFd, 2);
    } else if (!options.OutputFile.empty()) {
        posix_spawn_file_actions_addopen(&setup.Actions, 1, options.OutputFile.c_str(), kOutputFileFlags,
                                         0644);
        posix_spawn_file_actions_adddup2(&setup.Actions, 1, 2);
    }
    // A dup2 onto itself clears close-on-exec in the child.
    if (options.InheritedFd >= 0)
        posix_spawn_file_actions_adddup2(&setup.Actions, options.InheritedFd, options.InheritedFd);
    if (!options.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.Actions, options.WorkingDirectory.c_str());

    pid_t child = 0;
    int rc = ::posix_spawn(&child, argv[0].c_str(), &setup.Actions, &setup.Attributes, args.data(), envp);
    if (rc != 0)
        return Win32ErrorFromErrno(rc);
    pid = child;
    return ERROR_SUCCESS;
}

int WaitForProcessExit(int pid) {
    int status = 0;
    for (;;) {
        CheckMayBlock("waitpid");
        if (::waitpid(pid, &status, 0) == pid)
            return ExitCodeOf(status);
        if (errno != EINTR)
            return -1;
    }
}

std::optional<int> TryGetProcessExitCode(int pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid)
        return ExitCodeOf(status);
    if (r < 0 && errno != EINTR)
        return -1;
    return std::nullopt;
}

void ReapProcessInBackground(int pid) {
    std::thread([pid] { WaitForProcessExit(pid); }).detach();
}

DWORD SpawnDetached(const std::vector<std::string>& argv) {
    int pid = 0;
    DWORD error = StartProcess(argv, TSpawnOptions{}, pid);
    if (error == ERROR_SUCCESS)
        ReapProcessInBackground(pid);
    return error;
}

DWORD RunProcessForOutput(const std::vector<std::string>& argv, uint32_t timeoutMs, std::string& output,
                          int& exitCode) {
    output.clear();
    exitCode = -1;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return LastWin32Error();
    TUniqueFd readEnd(ends[0]);
    TUniqueFd writeEnd(ends[1]);
    TSpawnOptions options;
    options.OutputFd = writeEnd.Get();
    int pid = 0;
    if (DWORD e = StartProcess(argv, options, pid))
        return e;
    // Only the child writes now: the end of its output is the end of the pipe.
    writeEnd.Reset();
    const uint64_t start = GetTickCount64();
    bool timedOut = false;
    for (;;) {
        const uint64_t elapsed = GetTickCount64() - start;
        if (elapsed >= timeoutMs) {
            timedOut = true;
            break;
        }
        pollfd poller{readEnd.Get(), POLLIN, 0};
        int ready = ::poll(&poller, 1, static_cast<int>(timeoutMs - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    // A program may close its output before it ends: its end is awaited within the same limit.
    while (!timedOut) {
        if (std::optional<int> code = TryGetProcessExitCode(pid)) {
            exitCode = *code;
            return ERROR_SUCCESS;
        }
        timedOut = GetTickCount64() - start >= timeoutMs;
        if (!timedOut)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    WaitForProcessExit(pid);
    return ERROR_TIMEOUT;
}

} // namespace bh
