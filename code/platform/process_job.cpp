/*
 * Starts a program in a session of its own and follows it through a pidfd, which can be polled for
 * the end and signalled without naming a process id. Start hands over a TProcessJob only when both
 * the process and its pidfd exist. WaitForExit records the end but leaves the zombie in place; the
 * destructor does the reaping.
 */
#include "platform/process_job.h"

#include "platform/blocking_check.h"
#include "platform/process_spawn.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {

namespace {

int OpenPidFd(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void SendSignal(int pidFd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
}

} // namespace

DWORD TProcessJob::Start(const std::vector<std::string>& argv, const std::string& outputFile, bool asJob,
                         std::unique_ptr<TProcessJob>& job) {
    TSpawnOptions options;
    options.OutputFile = outputFile;
    return Start(argv, options, asJob, job);
}

DWORD TProcessJob::Start(const std::vector<std::string>& argv, const TSpawnOptions& spawnOptions, bool asJob,
                         std::unique_ptr<TProcessJob>& job) {
    // Destroys a job the caller still holds, ending its group, before the new program starts;
    // after a failure the pointer stays empty.
    job.reset();
    TSpawnOptions options = spawnOptions;
    // A session of its own makes the program the leader of a new group.
    options.NewSession = true;
    int pid = 0;
    if (DWORD e = StartProcess(argv, options, pid))
        return e;
    int pidFd = OpenPidFd(pid);
    if (pidFd < 0) {
        // Taken before kill can change errno.
        DWORD e = LastWin32Error();
        ::kill(asJob ? -pid : pid, SIGKILL);
        ReapProcessInBackground(pid);
        return e;
    }
    job.reset(new TProcessJob(pid, pidFd, asJob));
    return ERROR_SUCCESS;
}

TProcessWaitResult TProcessJob::WaitForExit(uint32_t timeoutMs) {
    if (fEnded)
        return pwrEnded;
    if (timeoutMs > 0)
        CheckMayBlock("process wait");
    struct pollfd ready {};
    ready.fd = fPidFd;
    ready.events = POLLIN;
    int n = ::poll(&ready, 1, static_cast<int>(timeoutMs));
    // An interrupted poll counts as a timeout, so pwrTimeout can come before timeoutMs has passed.
    if (n < 0)
        return errno == EINTR ? pwrTimeout : pwrFailed;
    if (n == 0)
        return pwrTimeout;
    // Read the end without reaping: the id stays reserved until the object goes.
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fPidFd), &info, WEXITED | WNOWAIT) != 0)
        return pwrFailed;
    // si_status holds the exit code or the signal number: SIGKILL, 9, gives 137.
    fExitCode = info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status)
                                           : 128u + static_cast<uint32_t>(info.si_status);
    fEnded = true;
    return pwrEnded;
}

void TProcessJob::Terminate() {
    // The group is signalled even after its leader ended, since children may live on in it.
    if (fAsJob)
        ::kill(-fPid, SIGKILL);
    else if (!fEnded)
        SendSignal(fPidFd, SIGKILL);
}

TProcessJob::~TProcessJob() {
    if (fAsJob)
        ::kill(-fPid, SIGKILL);
    // An ended program is reaped here without waiting; a running one would block the destructor.
    if (fEnded) {
        siginfo_t info{};
        ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fPidFd), &info, WEXITED);
    } else {
        ReapProcessInBackground(fPid);
    }
    ::close(fPidFd);
}

} // namespace bh
