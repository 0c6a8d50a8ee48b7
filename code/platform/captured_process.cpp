/*
 * Starts a program with its output and errors on two pipes and loops until it ends, is cancelled
 * or runs out of time. Each round asks for cancellation, checks the deadline, then waits one short
 * slice on the pipes, or on the program itself once both have closed. What arrives is drained into
 * the result or the caller's sink. A program that exits returns directly from the loop; the other
 * endings break out of it to the shared termination at the bottom.
 */
#include "platform/captured_process.h"

#include "platform/blocking_check.h"
#include "platform/file_time.h"
#include "platform/process_job.h"
#include "platform/process_spawn.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace bh {

namespace {

// Bounds each wait, and so how long a cancellation can go unnoticed while the program is quiet.
constexpr int kPollSliceMs = 100;
constexpr int kOutputPipeBytes = 1 << 20;
// How long an ended job is waited for before it is left to the background.
constexpr uint32_t kEndWaitMs = 5000;

bool IsRemoved(std::string_view name, const std::vector<std::string>& removed) {
    return std::any_of(removed.begin(), removed.end(), [name](const std::string& entry) {
        // The entry "GIT_*" compares four characters, so "GIT_DIR" matches and the shorter "GIT"
        // does not. A lone "*" matches every name.
        if (!entry.empty() && entry.back() == '*')
            return name.substr(0, entry.size() - 1) == std::string_view(entry).substr(0, entry.size() - 1);
        return name == entry;
    });
}

// Our environment less the removed variables, with the set ones over it.
std::vector<std::pair<std::string, std::string>> ChildEnvironment(const TCapturedProcessOptions& options) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // The first equals sign ends the name; later ones belong to the value.
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = text.substr(0, equals);
        if (IsRemoved(name, options.RemovedVariables))
            continue;
        // Leaves out inherited variables that the options set, so the child does not get the same
        // name twice. A variable both removed and set still reaches the child, because the set
        // ones are appended unfiltered.
        if (std::any_of(options.Environment.begin(), options.Environment.end(),
                        [name](const auto& set) { return set.first == name; }))
            continue;
        variables.emplace_back(std::string(name), std::string(text.substr(equals + 1)));
    }
    variables.insert(variables.end(), options.Environment.begin(), options.Environment.end());
    return variables;
}

// Reads what is there; false once the pipe reached its end or failed.
bool Drain(int fd, const std::function<void(std::string_view)>& sink) {
    char buffer[65536];
    for (;;) {
        // Reads until the pipe is empty, which needs a non-blocking descriptor: on a blocking one,
        // the read after the last piece would hang and stop the cancellation and deadline checks.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink(std::string_view(buffer, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

} // namespace

TCapturedProcessResult RunCapturedProcess(const std::vector<std::string>& argv,
                                          const TCapturedProcessOptions& options) {
    CheckMayBlock("process wait");
    TCapturedProcessResult result;
    int outputEnds[2], errorEnds[2];
    // Both ends are opened non-blocking for Drain's sake and close-on-exec so that other programs
    // started meanwhile do not inherit them. An inherited write end would hold back the end of
    // file.
    if (::pipe2(outputEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.StartError = LastWin32Error();
        return result;
    }
    TUniqueFd outputRead(outputEnds[0]), outputWrite(outputEnds[1]);
    // A long output (a listing of every tracked file) then passes in a few
    // reads rather than one each 64 KB; where the kernel allows less, the
    // pipe keeps the size it has.
    ::fcntl(outputWrite.Get(), F_SETPIPE_SZ, kOutputPipeBytes);
    if (::pipe2(errorEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.StartError = LastWin32Error();
        return result;
    }
    TUniqueFd errorRead(errorEnds[0]), errorWrite(errorEnds[1]);
    // The child's ends block as usual.
    ::fcntl(outputWrite.Get(), F_SETFL, 0);
    ::fcntl(errorWrite.Get(), F_SETFL, 0);

    TSpawnOptions spawn;
    spawn.OutputFd = outputWrite.Get();
    spawn.ErrorFd = errorWrite.Get();
    spawn.Environment = ChildEnvironment(options);
    spawn.OwnEnvironmentOnly = true;
    spawn.RunAs = options.RunAs;
    spawn.InheritedFds = options.InheritedFds;
    spawn.DataLimitBytes = options.DataLimitBytes;
    spawn.EndsWithStarter = options.EndsWithStarter;
    std::unique_ptr<TProcessJob> job;
    // Any return up to here leaves End at its default, cpeNotStarted, with the cause in
    // StartError.
    if (DWORD error = TProcessJob::Start(argv, spawn, /*asJob=*/true, job)) {
        result.StartError = error;
        return result;
    }
    // Our copies of the write ends must go once the child has its own; while they stay open, the
    // read ends never report end of file.
    outputWrite.Reset();
    errorWrite.Reset();

    // With a caller's sink, Output stays empty; Errors is collected in either case.
    const std::function<void(std::string_view)> toOutput =
        options.OnOutput ? options.OnOutput
                         : [&result](std::string_view piece) { result.Output.append(piece); };
    const auto toErrors = [&result](std::string_view piece) { result.Errors.append(piece); };
    bool outputOpen = true, errorOpen = true;
    for (;;) {
        if (options.IsCancelled && options.IsCancelled()) {
            result.End = TCapturedProcessEnd::cpeCancelled;
            break;
        }
        int slice = kPollSliceMs;
        if (options.DeadlineTick != 0) {
            const uint64_t now = GetTickCount64();
            if (now >= options.DeadlineTick) {
                result.End = TCapturedProcessEnd::cpeTimedOut;
                break;
            }
            // Shortens the last wait to the time left: with 30 ms to go the slice is 30, not 100.
            // The test above ensures the subtraction cannot wrap.
            slice = static_cast<int>(std::min<uint64_t>(slice, options.DeadlineTick - now));
        }
        // A program may close its output and keep running, so closed pipes alone do not end the
        // loop. WaitForExit then takes the place of poll as the pause, and cancellation and
        // deadline are still checked between slices.
        if (!outputOpen && !errorOpen) {
            // Both pipes closed: only the end of the program is left to wait for.
            if (job->WaitForExit(static_cast<uint32_t>(slice)) == pwrEnded) {
                result.End = TCapturedProcessEnd::cpeExited;
                result.ExitCode = static_cast<int>(job->GetExitCode());
                return result;
            }
            continue;
        }
        // poll skips negative descriptors. A pipe at its end would otherwise report a hang-up at
        // once every time and turn the loop into a busy one.
        pollfd ready[2] = {{outputOpen ? outputRead.Get() : -1, POLLIN, 0},
                           {errorOpen ? errorRead.Get() : -1, POLLIN, 0}};
        const int n = ::poll(ready, 2, slice);
        // A failing poll is reported as cancelled, and the program is ended like any other
        // cancelled one. An interrupted poll just starts the next round.
        if (n < 0 && errno != EINTR) {
            result.End = TCapturedProcessEnd::cpeCancelled;
            break;
        }
        if (n <= 0)
            continue;
        // Any event counts, not just POLLIN: a hang-up without data must reach Drain too, whose
        // read then finds the end and closes this side.
        if (outputOpen && ready[0].revents != 0)
            outputOpen = Drain(outputRead.Get(), toOutput);
        if (errorOpen && ready[1].revents != 0)
            errorOpen = Drain(errorRead.Get(), toErrors);
    }
    // Reached on cancellation, timeout or a failed poll. The result keeps the output gathered so
    // far, and ExitCode stays -1.
    job->Terminate();
    job->WaitForExit(kEndWaitMs);
    return result;
}

} // namespace bh
