/*
 * Starts a tool as a job that writes to a private file, then turns the way it ends into an outcome
 * and a text. The constructor starts the process and returns, while Take does the waiting and
 * Finish stops what is left of the job. fOutcome links them: the loop in Take turns only while it
 * is Running, so a run that never started or was already taken is answered at once.
 */
#include "apps/tool_caches_run.h"

#include "platform/acting_user.h"
#include "platform/elevation.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/private_temp_folder.h"
#include "platform/process_job.h"
#include "platform/process_spawn.h"

#include <algorithm>

namespace bh {

namespace {

constexpr uint32_t kKilledToolWaitMs = 1000;

// Root runs a tool only as the user it acts for; nothing when it acts for itself.
std::optional<TActingUser> ToolUser() {
    // An empty result has two meanings: we are not root and need no switch, or we are root without
    // a user to switch to. Callers tell them apart with IsEffectiveRoot.
    if (!IsEffectiveRoot())
        return std::nullopt;
    TActingUser user = GetActingUser();
    if (!user.ForInvokingUser || user.Identity.Uid == 0)
        return std::nullopt;
    return user;
}

} // namespace

bool MayRunTools() {
    return !IsEffectiveRoot() || ToolUser().has_value();
}

std::string FindOnSearchPath(const std::string& fileName) {
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return {};
    // As root the fixed default path is searched instead of the PATH in our environment.
    if (IsEffectiveRoot())
        return ToolUser() ? FindExecutableInSearchPath(fileName, kUserDefaultSearchPath) : std::string();
    return FindExecutableInPath(fileName);
}

TToolRun::TToolRun(const std::string& exePath, const std::vector<std::string>& arguments, uint32_t timeoutMs,
                   int64_t outputLimitBytes)
    : fStart(std::chrono::steady_clock::now()), fTimeoutMs(timeoutMs), fOutputLimitBytes(outputLimitBytes) {
    const std::optional<TActingUser> user = ToolUser();
    if ((IsEffectiveRoot() && !user) || exePath.empty() || exePath[0] != '/') {
        fOutcome = TToolRunOutcome::NotStarted;
        return;
    }
    if (DWORD error = TPrivateTempFolder::Create("brenhavel-tool-", fFolder))
        RaiseOSError(error, "Could not create a folder for a tool's output");
    fOutputFile = fFolder->FilePath("output");
    std::vector<std::string> argv{exePath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TSpawnOptions options;
    // GOTOOLCHAIN=local keeps go from fetching or switching to another toolchain, and the fixed
    // locale keeps the output in one language for the parsers.
    options.Environment = {{"GOTOOLCHAIN", "local"}, {"LC_ALL", "C.UTF-8"}};
    if (user) {
        options.RunAs = user->Identity;
        options.OwnEnvironmentOnly = true;
        options.Environment.insert(options.Environment.begin(), {{"HOME", user->Home},
                                                                 {"USER", user->Name},
                                                                 {"LOGNAME", user->Name},
                                                                 {"PATH", kUserDefaultSearchPath}});
    }
    options.WorkingDirectory = "/";
    options.OutputFile = fOutputFile;
    if (TProcessJob::Start(argv, options, true, fJob) != ERROR_SUCCESS)
        fOutcome = TToolRunOutcome::NotStarted;
}

TToolRun::~TToolRun() = default;

// Whatever the outcome, nothing the tool started outlives the run.
void TToolRun::Finish(TToolRunOutcome outcome) {
    fOutcome = outcome;
    if (fJob) {
        fJob->Terminate();
        fJob->WaitForExit(kKilledToolWaitMs);
    }
}

bool TToolRun::Take(const TReclaimableDataCancellationCheck& isCancelled, std::string& output) {
    output.clear();
    while (fOutcome == TToolRunOutcome::Running) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fStart)
                .count();
        // Past the limit the job still gets one look without waiting, so a tool that has ended is
        // not lost when its run is taken late. Before it, a wait never passes the limit: at 4980
        // of 5000 ms it is 20, not 50.
        const TProcessWaitResult wait =
            elapsed >= fTimeoutMs ? fJob->WaitForExit(0)
                                  : fJob->WaitForExit(std::min<uint32_t>(
                                        kToolRunPollMs, fTimeoutMs - static_cast<uint32_t>(elapsed)));
        if (wait == pwrEnded) {
            fExitCode = fJob->GetExitCode();
            bool truncated = false;
            std::optional<std::string> bytes =
                ReadRegularFileHead(fOutputFile, static_cast<size_t>(fOutputLimitBytes), truncated);
            // Stored before the exit code is judged, so that GetOutput can also show what a failed
            // tool printed.
            if (bytes && !truncated) {
                fOutput = std::move(*bytes);
                if (fOutput.starts_with("\xEF\xBB\xBF"))
                    fOutput.erase(0, 3);
            }
            if (fExitCode != 0 || !bytes)
                Finish(TToolRunOutcome::Failed);
            else if (truncated)
                Finish(TToolRunOutcome::OutputTooLarge);
            else
                Finish(TToolRunOutcome::Succeeded);
            break;
        }
        // The order decides when several things hold in one turn: too much output comes before
        // cancellation, and cancellation before the time limit.
        if (wait == pwrFailed)
            Finish(TToolRunOutcome::Failed);
        else if (GetFileSizeFromPath(fOutputFile) > fOutputLimitBytes)
            Finish(TToolRunOutcome::OutputTooLarge);
        else if (isCancelled && isCancelled())
            Finish(TToolRunOutcome::Cancelled);
        else if (std::chrono::steady_clock::now() - fStart >= std::chrono::milliseconds(fTimeoutMs))
            Finish(TToolRunOutcome::TimedOut);
    }
    if (fOutcome != TToolRunOutcome::Succeeded)
        return false;
    // Copied, not moved, so that a second Take gives the same text.
    output = fOutput;
    return true;
}

bool RunToolAndCapture(const std::string& exePath, const std::vector<std::string>& arguments,
                       uint32_t timeoutMs, const TReclaimableDataCancellationCheck& isCancelled,
                       std::string& output) {
    TToolRun run(exePath, arguments, timeoutMs);
    return run.Take(isCancelled, output);
}

} // namespace bh
