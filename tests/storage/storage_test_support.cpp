/*
 * Lets storage tests meet a database that another process is using. The shell object starts
 * sqlite3 with a pipe as its input; statements go down the pipe, and a marker file written by the
 * shell itself tells when they have run. Waiting is done by polling, and the lock probe asks the
 * kernel about SQLite's lock bytes without taking a lock.
 */
#include "storage/storage_test_support.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bh::test {

void MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed: " + path);
}

// The condition is tested before the clock, so it is checked at least once even with a limit of
// zero.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

SqliteShell::SqliteShell(const std::string& database) : fMarker(database + ".shell-ready") {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not inherit O_CLOEXEC, so the child keeps its input but not the
    // pipe's write end. Holding that end, it would never see the end of its input.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"sqlite3", "-batch", database};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&fPid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    fInput = pipeFds[1];
    // A constructor that throws gets no destructor call, so the write end has to be closed here.
    if (rc != 0) {
        ::close(fInput);
        throw std::runtime_error("sqlite3 could not be started");
    }
}

SqliteShell::~SqliteShell() {
    Kill();
}

void SqliteShell::Send(const std::string& sql) {
    for (size_t done = 0; done < sql.size();) {
        // A pipe may take only part of the data, so the loop goes on from the first unwritten
        // byte.
        ssize_t n = ::write(fInput, sql.data() + done, sql.size() - done);
        if (n <= 0)
            throw std::runtime_error("write to sqlite3 failed");
        done += static_cast<size_t>(n);
    }
}

bool SqliteShell::Run(const std::string& sql) {
    // The shell writes a marker file once everything before it has run.
    std::string expected = "ready " + std::to_string(++fMarkerCount);
    // The number makes each answer new: the second call waits for "ready 2", so the "ready 1" left
    // in the file cannot satisfy it. Switching the output back to stdout closes the marker file
    // and so flushes it.
    Send(sql + "\n.output " + fMarker + "\nSELECT '" + expected + "';\n.output stdout\n");
    return WaitUntil([&] {
        std::ifstream in(fMarker);
        std::string line;
        return std::getline(in, line) && line == expected;
    });
}

// Both handles are reset to -1, so the destructor may call this again. Waiting for the child means
// its locks are gone on return.
void SqliteShell::Kill() {
    if (fPid > 0) {
        ::kill(fPid, SIGKILL);
        ::waitpid(fPid, nullptr, 0);
        fPid = -1;
    }
    if (fInput >= 0) {
        ::close(fInput);
        fInput = -1;
    }
}

bool IsSqliteLockHeld(const std::string& database) {
    int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    // A write lock conflicts with shared and exclusive locks alike, so the probe finds readers as
    // well. The kernel changes the type to F_UNLCK when nothing is in the way.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000;
    probe.l_len = 512;
    bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace bh::test
