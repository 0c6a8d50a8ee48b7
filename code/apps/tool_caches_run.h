#pragma once
// One run of a tool the reclaimable catalogue asks about its caches (go,
// conda, docker). The tool is started by its absolute path with an argument
// vector, as a job (a process group of its own, killed as a whole), never
// as root, with standard input from /dev/null, "/" as its working folder,
// our environment with GOTOOLCHAIN=local and LC_ALL=C.UTF-8 set over it,
// and its standard output and error in a file of a private folder (0700).
// Elevated on behalf of a user (platform/acting_user.h), the tool runs as
// that user, with that user's groups, HOME, USER, LOGNAME and the users'
// default PATH and nothing else of our environment; it is looked up in that
// PATH too.
// The run is ended with SIGKILL to the whole group 5000 ms after its start,
// on cancellation, or as soon as its output passes 1 MiB; it counts only
// when the tool exited with code 0, and then at most 1 MiB of output is
// read, without a leading UTF-8 byte-order mark.
//
// Runs start when the catalogue starts and are taken when it reaches their
// categories, so several tools run side by side.

#include "apps/reclaimable_data_types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TPrivateTempFolder;
class TProcessJob;

constexpr uint32_t kToolRunTimeoutMs = 5000;
constexpr int64_t kToolOutputLimitBytes = int64_t{1} << 20;
// How often a waiting run looks at the tool, its output and the cancellation check.
constexpr uint32_t kToolRunPollMs = 50;

enum class TToolRunOutcome : uint8_t {
    Running,
    Succeeded,      // exit code 0, output read
    NotStarted,     // as root, or the program could not be started
    Failed,         // another exit code, or the output could not be read
    TimedOut,       // still running at the time limit
    Cancelled,      // the cancellation check asked to stop
    OutputTooLarge, // more than 1 MiB of output
};

// True when tools may be run at all: never as root, so only when we are not
// root or act for the user who elevated us.
bool MayRunTools();

// The first executable file of that name in the absolute directories of
// PATH; "" when there is none (or for a name holding "/").
std::string FindOnSearchPath(const std::string& fileName);

class TToolRun {
public:
    // Starts the tool. Raises EOSError when the private output folder cannot
    // be made; a program that cannot be started gives a run that fails.
    // `outputLimitBytes` replaces the 1 MiB limit for a tool that may say more.
    TToolRun(const std::string& exePath, const std::vector<std::string>& arguments,
             uint32_t timeoutMs = kToolRunTimeoutMs, int64_t outputLimitBytes = kToolOutputLimitBytes);
    // Kills what is left of the group and removes the output.
    ~TToolRun();
    TToolRun(const TToolRun&) = delete;
    TToolRun& operator=(const TToolRun&) = delete;

    // Waits for the end, at most until the time limit counted from the
    // start. True, with the output, only when the tool exited with code 0.
    // Taking a run a second time gives the same answer.
    bool Take(const TReclaimableDataCancellationCheck& isCancelled, std::string& output);
    TToolRunOutcome GetOutcome() const { return fOutcome; }
    // Once taken: the tool's exit code when it ended by itself (else 0), and
    // what it printed, also when it failed (empty when unread or too large).
    uint32_t GetExitCode() const { return fExitCode; }
    const std::string& GetOutput() const { return fOutput; }

private:
    void Finish(TToolRunOutcome outcome);

    std::unique_ptr<TPrivateTempFolder> fFolder;
    std::unique_ptr<TProcessJob> fJob;
    std::string fOutputFile;
    std::chrono::steady_clock::time_point fStart;
    uint32_t fTimeoutMs;
    int64_t fOutputLimitBytes;
    uint32_t fExitCode = 0;
    TToolRunOutcome fOutcome = TToolRunOutcome::Running;
    std::string fOutput;
};

using TToolRunPtr = std::unique_ptr<TToolRun>;

// Starts a run and takes it at once.
bool RunToolAndCapture(const std::string& exePath, const std::vector<std::string>& arguments,
                       uint32_t timeoutMs, const TReclaimableDataCancellationCheck& isCancelled,
                       std::string& output);

} // namespace bh
