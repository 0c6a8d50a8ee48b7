#pragma once
// A started program. As a job it leads a process group of its own, and
// ending the job ends every process of the group. The program is not reaped
// until the object goes, so its id, and with it the group's, cannot be
// taken by another process meanwhile.

#include "platform/process_spawn.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh {

enum TProcessWaitResult { pwrEnded, pwrTimeout, pwrFailed };

class TProcessJob {
public:
    // Starts argv[0] (a path) with the arguments: standard input reads
    // /dev/null; standard output and error go to `outputFile` when it is
    // not empty (created or emptied). Returns the Win32 code of a failure.
    static DWORD Start(const std::vector<std::string>& argv, const std::string& outputFile, bool asJob,
                       std::unique_ptr<TProcessJob>& job);
    // The same with the child's environment and working folder of `options`
    // (its NewSession is always set).
    static DWORD Start(const std::vector<std::string>& argv, const TSpawnOptions& options, bool asJob,
                       std::unique_ptr<TProcessJob>& job);

    // Waits up to timeoutMs for the program to end.
    TProcessWaitResult WaitForExit(uint32_t timeoutMs);
    // Its exit code once it has ended; 128 + the signal when a signal ended it.
    uint32_t GetExitCode() const { return fExitCode; }
    int GetProcessId() const { return fPid; }

    // Ends the program with SIGKILL; a job, every process of its group.
    void Terminate();

    // A job ends what is left of its group; the program is then reaped (in
    // the background when it is still running).
    ~TProcessJob();
    TProcessJob(const TProcessJob&) = delete;
    TProcessJob& operator=(const TProcessJob&) = delete;

private:
    TProcessJob(int pid, int pidFd, bool asJob) : fPid(pid), fPidFd(pidFd), fAsJob(asJob) {}

    int fPid;
    int fPidFd;
    bool fAsJob;
    bool fEnded = false;
    uint32_t fExitCode = 0xFFFFFFFF;
};

} // namespace bh
