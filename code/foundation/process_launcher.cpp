/*
 * Starts a program, waits for it on a detached worker thread and hands the result to the UI
 * thread. ExecuteProcessAsync turns the verb into an argument vector, starts the job and passes a
 * shared context to WaitForProgram, which polls for the end, a cancellation or the time limit,
 * then reads and deletes the output file. BeginFileOperation is matched by one EndFileOperation on
 * each way out: a failed start, a failed thread start, or the release step after the completion.
 */
#include "foundation/process_launcher.h"

#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "platform/elevation.h"
#include "platform/entry_operations.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/long_path.h"
#include "platform/process_job.h"
#include "platform/process_spawn.h"

#include <memory>

namespace bh {

namespace {

constexpr const char* kUtf8Signature = "\xEF\xBB\xBF";
// More output than this is cut: a program that writes without end must not
// take the memory of the window that waits for it.
constexpr size_t kMaxCapturedOutputBytes = 16 * 1024 * 1024;

// The program and the arguments that carry out the verb.
DWORD BuildCommand(const std::string& fileName, const std::vector<std::string>& arguments,
                   const std::string& verb, std::vector<std::string>& argv) {
    if (verb.empty()) {
        argv = {fileName};
    } else if (verb == "open") {
        std::string opener = FindExecutableInPath("xdg-open");
        if (opener.empty())
            return ERROR_FILE_NOT_FOUND;
        argv = {opener, fileName};
    } else if (verb == "runas") {
        // The elevated command takes the arguments in itself, so this branch returns before the
        // insert below would add them again.
        argv = BuildElevatedCommand(fileName, arguments);
        return argv.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    } else {
        return ERROR_NO_ASSOCIATION;
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ERROR_SUCCESS;
}

// Removes the file by name relative to its opened parent folder. An empty path does nothing, and a
// failure is not reported.
void DeleteOutputFile(const std::string& path) {
    TUniqueFd folder;
    std::string name;
    if (!path.empty() && OpenParentOf(path, folder, name) == ERROR_SUCCESS)
        RemoveEntryAt(folder.Get(), name.c_str(), false);
}

// The captured output without a UTF-8 signature, at most 16 MiB of it; an
// unreadable file (a symbolic link put in its place among them) is reported
// in the text.
std::string ReadCapturedOutput(const std::string& path) {
    DWORD error = ERROR_SUCCESS;
    bool truncated = false;
    std::optional<std::string> bytes = ReadRegularFileHead(path, kMaxCapturedOutputBytes, truncated, &error);
    if (!bytes) {
        // A missing file counts as empty output, not as an error.
        if (IsNotFoundError(error))
            return {};
        return "Brenhavel could not read the captured command output: Cannot read file \"" + path + "\". " +
               SysErrorMessage(error);
    }
    if (truncated)
        LogDiagnostic("ExecuteProcessAsync", "Captured output cut at " +
                                                 std::to_string(kMaxCapturedOutputBytes) + " bytes. Path=\"" +
                                                 path + "\"");
    // Output shorter than three bytes compares unequal and stays whole.
    if (bytes->compare(0, 3, kUtf8Signature) == 0)
        bytes->erase(0, 3);
    return *bytes;
}

// Shared by the worker thread and the callbacks it queues, so it lives until the last of them lets
// go.
struct TProcessWaitContext {
    std::unique_ptr<TProcessJob> Job;
    TProcessCompletedProc Completion;
    std::string OutputFileName;
    TCancellationCheckFunc IsCancelled;
    uint32_t TimeoutMilliseconds = INFINITE;
};

void WaitForProgram(const std::shared_ptr<TProcessWaitContext>& context) {
    // Stays the reported code when the wait itself fails.
    uint32_t exitCode = 0xFFFFFFFF;
    uint64_t start = GetTickCount64();
    for (;;) {
        TProcessWaitResult waited = context->Job->WaitForExit(kProcessPollMs);
        if (waited == pwrEnded) {
            exitCode = context->Job->GetExitCode();
            break;
        }
        if (waited == pwrFailed)
            break;
        // Reached only while the program still runs, so an end seen by the poll wins over a
        // cancellation. The check is asked before the limit: if both apply, 1223 is reported. The
        // limit is tested once per 100 ms poll, so one of 250 ms takes effect at about 300.
        DWORD reason = ERROR_SUCCESS;
        if (context->IsCancelled && context->IsCancelled())
            reason = ERROR_CANCELLED;
        else if (context->TimeoutMilliseconds != INFINITE &&
                 GetTickCount64() - start >= context->TimeoutMilliseconds)
            reason = ERROR_TIMEOUT;
        if (reason != ERROR_SUCCESS) {
            exitCode = reason;
            context->Job->Terminate();
            // Gives the program up to 5 seconds to end before its output is read below; the result
            // of this wait is not used.
            context->Job->WaitForExit(kProcessEndWaitMs);
            break;
        }
    }
    std::string output;
    if (!context->OutputFileName.empty()) {
        output = ReadCapturedOutput(context->OutputFileName);
        // The text is already in memory, so the file can go before the completion runs.
        DeleteOutputFile(context->OutputFileName);
        context->OutputFileName.clear();
    }
    QueueCompletionThenRelease(
        [context, exitCode, output = std::move(output)] {
            if (context->Completion)
                context->Completion(exitCode, output);
        },
        [context] {
            EndFileOperation();
            context->Job.reset(); // a job takes what is left of its group with it
        },
        "ExecuteProcessAsync");
}

} // namespace

bool ExecuteProcessAsync(TWindowHandle, const std::string& fileName,
                         const std::vector<std::string>& arguments, const std::string& verb, int32_t,
                         TProcessCompletedProc completion, DWORD& errorCode,
                         const std::string& outputFileName, TCancellationCheckFunc isCancelled,
                         uint32_t timeoutMilliseconds) {
    errorCode = ERROR_SUCCESS;
    auto context = std::make_shared<TProcessWaitContext>();
    context->Completion = std::move(completion);
    context->OutputFileName = outputFileName;
    context->IsCancelled = std::move(isCancelled);
    context->TimeoutMilliseconds = timeoutMilliseconds;
    // A program started for a verb gets no group of its own, even with a check or a limit.
    bool asJob = verb.empty() && (context->IsCancelled || timeoutMilliseconds != INFINITE);

    BeginFileOperation();
    std::vector<std::string> argv;
    errorCode = BuildCommand(fileName, arguments, verb, argv);
    if (errorCode == ERROR_SUCCESS)
        errorCode = TProcessJob::Start(argv, outputFileName, asJob, context->Job);
    if (errorCode != ERROR_SUCCESS) {
        DeleteOutputFile(outputFileName);
        EndFileOperation();
        return false;
    }
    try {
        StartDetachedThread([context] { WaitForProgram(context); });
    } catch (...) {
        // The program already runs at this point, so a thread that cannot start means undoing the
        // launch: end the program, drop the job, delete the output, close the operation. The
        // exception goes on to the caller, and the completion does not run.
        context->Job->Terminate();
        context->Job.reset();
        DeleteOutputFile(outputFileName);
        EndFileOperation();
        throw;
    }
    return true;
}

} // namespace bh
