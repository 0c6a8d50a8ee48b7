/*
 * Runs one clean-up from its question to its refresh. Run asks, works out the folders concerned,
 * and then either hands a routine to RunRoutine, which works on a pool thread, or starts a program
 * itself; both ways end in Complete with an exit code and the output. A shared TRun carries the
 * command, the measurements, the wait window and the owner's disabled state, and its Release
 * undoes the last two. Completions reach the runner through a weak reference, so one that arrives
 * after its destruction only releases the run.
 */
#include "cleanup/cleanup_command_runner.h"

#include "apps/action_data_text.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/private_temp_folder.h"
#include "platform/process_spawn.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "session/top_level_paths.h"

namespace bh {

namespace {

// The tool's full path: a name from PATH's absolute folders, or a full path as it is.
std::string ResolveProgram(const std::string& program) {
    // An empty result means there is no program to start, which Run reports as
    // ERROR_FILE_NOT_FOUND. With a slash only an absolute path passes: "/usr/bin/npm" comes back
    // as it is, while "bin/npm" gives an empty string, since its meaning would depend on the
    // current folder.
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program[0] == '/' ? program : std::string();
    // These two have no slash and so get past the test above, yet they name folders, not programs.
    if (program == "." || program == "..")
        return {};
    return FindExecutableInPath(program);
}

} // namespace

// The state of one run. The completion captures it by shared pointer, so the command, the wait
// window and the output folder outlive the return of Run.
struct TCleanupCommandRunner::TRun {
    TCleanupCommand Command;
    TWindowHandle Owner = 0;
    std::vector<std::string> RefreshPaths;
    // The row's folders, measured on the worker before and after a routine.
    std::vector<std::string> MeasuredFolders;
    // Both stay empty for a run without a routine; Complete takes an empty UsageAfter as "not
    // measured".
    std::vector<TCleanupFolderUsage> UsageBefore;
    std::vector<TCleanupFolderUsage> UsageAfter;
    // The tool's output goes into a file of a folder only we can enter.
    std::unique_ptr<TPrivateTempFolder> OutputFolder;
    std::unique_ptr<ICleanupWaitWindow> WaitWindow;
    bool WindowDisabled = false;

    // The wait window goes and the window takes input again, whatever the outcome.
    void Release() {
        // Dropped here and not left to the destructor of TRun, because the last reference to the
        // run may be the one the pool task holds. A second call does nothing: the window pointer
        // is null and the flag is false by then.
        WaitWindow.reset();
        if (WindowDisabled)
            GetUserInteraction()->EnableWindow(Owner);
        WindowDisabled = false;
    }
};

// fSelf owns a pointer to the runner, not the runner, so that completions can test whether it
// still exists without keeping it alive.
TCleanupCommandRunner::TCleanupCommandRunner(TCleanupKit kit)
    : fKit(std::move(kit)), fSelf(std::make_shared<TCleanupCommandRunner*>(this)) {}

// Cleared before the members go, so a completion finds either a null pointer here or, once fSelf
// is destroyed, a weak reference that no longer locks.
TCleanupCommandRunner::~TCleanupCommandRunner() {
    *fSelf = nullptr;
}

void TCleanupCommandRunner::ReportStartFailure(const TRun& run, DWORD errorCode) const {
    LogDiagnostic(run.Command.Caption, "Could not start the cleanup; Error=" + std::to_string(errorCode));
    fKit.ReportError(run.Command.Caption, "Brenhavel could not start the requested cleanup.",
                     SysErrorMessage(errorCode) + ".");
}

void TCleanupCommandRunner::Run(const TOverviewEntry& entry, TCleanupCommand requested) {
    if (!fKit.CanStart())
        return;
    // The command is moved in first and then used by reference, which stays valid as long as the
    // run does.
    auto run = std::make_shared<TRun>();
    run->Command = std::move(requested);
    run->Owner = fKit.GetShell().GetOwner();
    const TCleanupCommand& command = run->Command;
    if (!fKit.Ask(command.Caption + "?", command.Prompt, mbiQuestion))
        return;
    const std::vector<std::string> rowPaths = TextToStringArray(entry.ActionData);
    // Worked out before the tool removes anything; after a routine, RefreshPathsAfterToolRun
    // adjusts the list to the folders still there.
    run->RefreshPaths = fKit.RefreshPathsOf(rowPaths);
    if (command.Routine) {
        run->MeasuredFolders = GetTopLevelPaths(rowPaths, TNameComparison::Exact);
        RunRoutine(run);
        return;
    }

    // This and the output folder are settled before the window is disabled, so their failures can
    // return without a Release.
    const std::string program = ResolveProgram(command.Program);
    if (program.empty()) {
        LogDiagnostic(command.Caption, "Tool not found: " + command.Program);
        ReportStartFailure(*run, ERROR_FILE_NOT_FOUND);
        return;
    }
    std::string outputFile;
    if (command.Output == TCommandOutput::coCapture) {
        // A nonzero result is the error code and ends the run. The folder belongs to the run, so
        // it is there as long as the completion may need it.
        if (DWORD error = TPrivateTempFolder::Create("brenhavel-cleanup-", run->OutputFolder)) {
            fKit.ReportError(command.Caption, "Brenhavel could not start the cleanup process.",
                             "Could not create a folder for the command's output. " + SysErrorMessage(error));
            return;
        }
        outputFile = run->OutputFolder->FilePath("output");
    }

    // The window takes no input while the tool runs; the wait window, made
    // afterwards, stays usable.
    GetUserInteraction()->DisableWindow(run->Owner);
    run->WindowDisabled = true;
    try {
        run->WaitWindow = fKit.OpenWaitWindow(
            {.Caption = command.Caption, .Text = kCleanupCommandWaitText, .Cancel = TWaitCancel::wcNone});
    } catch (...) {
        // No completion has been set up yet, so nothing else would enable the window again.
        run->Release();
        throw;
    }

    std::weak_ptr<TCleanupCommandRunner*> self = fSelf;
    DWORD error = ERROR_SUCCESS;
    bool started = false;
    try {
        // Once this returns true, the completion is in charge of Release. Without capture
        // outputFile is empty.
        started = ExecuteProcessAsync(
            run->Owner, program, command.Arguments,
            command.Elevation == TCommandElevation::ceRunAs ? "runas" : "", command.ShowCmd,
            [run, self](uint32_t exitCode, const std::string& output) {
                const std::shared_ptr<TCleanupCommandRunner*> runner = self.lock();
                if (!runner || !*runner) {
                    run->Release();
                    return;
                }
                (*runner)->Complete(*run, exitCode, output);
            },
            error, outputFile, {}, INFINITE);
    } catch (...) {
        run->Release();
        fKit.ReportError(command.Caption, "Brenhavel could not start the cleanup process.",
                         DescribeException(std::current_exception()));
        return;
    }
    // Past this point no completion is to come, so the run is released here. A cancelled start is
    // the user's own choice and ends silently; other errors are reported.
    if (started)
        return;
    run->Release();
    if (error == ERROR_CANCELLED)
        return;
    ReportStartFailure(*run, error);
}

void TCleanupCommandRunner::RunRoutine(const std::shared_ptr<TRun>& run) {
    GetUserInteraction()->DisableWindow(run->Owner);
    run->WindowDisabled = true;
    try {
        run->WaitWindow = fKit.OpenWaitWindow({.Caption = run->Command.Caption,
                                               .Text = kCleanupCommandWaitText,
                                               .Cancel = TWaitCancel::wcNone});
    } catch (...) {
        run->Release();
        throw;
    }
    std::weak_ptr<TCleanupCommandRunner*> self = fSelf;
    // The worker alone writes the measurements and the refresh paths, and Complete reads them only
    // after the result was queued to the UI thread, so they need no lock.
    TThreadPool::Default().Run([run, self] {
        TCleanupCommandResult result;
        {
            // The routine waits for the tool it runs.
            TThreadPoolWaitScope blocked;
            // Nothing may escape from here: the completion queued below is what enables the window
            // again. When the routine throws, UsageAfter stays empty, the refresh paths stay as
            // Run found them, and the exception's text becomes the output of a run that ended with
            // code 1.
            try {
                run->UsageBefore = MeasureCleanupFolders(run->MeasuredFolders);
                result = run->Command.Routine();
                run->UsageAfter = MeasureCleanupFolders(run->MeasuredFolders);
                run->RefreshPaths =
                    RefreshPathsAfterToolRun(run->RefreshPaths, run->UsageBefore, run->UsageAfter);
            } catch (...) {
                result = {.ExitCode = 1, .Output = DescribeException(std::current_exception())};
            }
        }
        GetUiThread()->Queue([run, self, result] {
            const std::shared_ptr<TCleanupCommandRunner*> runner = self.lock();
            if (!runner || !*runner) {
                run->Release();
                return;
            }
            (*runner)->Complete(*run, result.ExitCode, result.Output);
        });
    });
}

void TCleanupCommandRunner::Complete(TRun& run, uint32_t exitCode, const std::string& output) {
    // Comes first, so that the summary or error box opens over a window that takes input and has
    // no wait window left. It also comes before the test for closing, which skips the reports and
    // the refresh.
    run.Release();
    if (fKit.GetSession().IsClosing())
        return;
    const TCleanupCommand& command = run.Command;
    const std::string& caption = command.Caption;
    // Only an elevated run reads 126 and 127 this way; from any other run they are ordinary
    // failure codes. Both answers return without a refresh, as the tool did not run.
    if (command.Elevation == TCommandElevation::ceRunAs) {
        // pkexec's own answers: the prompt dismissed ends the run in
        // silence; the user not authorised did not start it.
        if (exitCode == kPkexecDismissedExitCode)
            return;
        if (exitCode == kPkexecNotAuthorizedExitCode) {
            ReportStartFailure(run, ERROR_ACCESS_DENIED);
            return;
        }
    }
    if (exitCode == 0) {
        if (!output.empty())
            LogDiagnostic(caption, "Command exited with code 0.\r\n" + output);
        // A command without a routine is not measured: only its completion is told.
        fKit.ShowSummary(run.UsageAfter.empty()
                             ? TCleanupTally{.Title = caption, .Measure = TCleanupMeasure::cmNotMeasured}
                             : TallyToolCleanup(caption, run.UsageBefore, run.UsageAfter));
    } else if (exitCode == command.UnsupportedExitCode && command.OnUnsupported) {
        // Needs both the matching code and a handler: with 87 as UnsupportedExitCode, an exit with
        // 87 comes here, but without a handler it is reported as a failure. The handler also
        // replaces the refresh below.
        command.OnUnsupported();
        return;
    } else {
        // What went is measured as for a success; the tool's own words, which
        // may advise what does not apply, wait behind Details.
        LogDiagnostic(caption, "Command exited with code " + std::to_string(exitCode) + "." +
                                   (output.empty() ? std::string() : "\r\n" + output));
        const TCleanupTally tally =
            run.UsageAfter.empty()
                ? TCleanupTally{.Title = caption, .Measure = TCleanupMeasure::cmNotMeasured}
                : TallyToolCleanup(caption, run.UsageBefore, run.UsageAfter);
        fKit.ReportError(caption, FormatToolFailureSummary(tally),
                         output.empty() ? std::string("The command did not return any additional output.")
                                        : output);
    }
    // Reached after success and failure alike, because a tool that failed may still have removed
    // something. The policy is named outright, so the refresh does not depend on fKit having a
    // row's policy.
    fKit.Refresh({.Policy = command.Refresh,
                  .Paths = run.RefreshPaths,
                  .ErrorTitle = caption,
                  .ErrorLead = kCleanupCommandRefreshLead});
}

// Turns the tool's request into the general command and leaves Elevation and Output at their
// defaults: not as root, output captured.
void TCleanupCommandRunner::RunTool(TToolCleanupCommand tool) {
    TCleanupCommand command{.Prompt = std::move(tool.Prompt),
                            .Caption = std::move(tool.Caption),
                            .UnsupportedExitCode = tool.UnsupportedExitCode,
                            .OnUnsupported = std::move(tool.OnUnsupported),
                            .Routine = std::move(tool.Routine),
                            .Refresh = tool.Refresh};
    // The first element is the program and the rest its arguments: {"npm", "cache", "clean"} gives
    // "npm" with {"cache", "clean"}. The test guards front(), which needs an element; an empty
    // line leaves Program empty, which matters only without a routine.
    if (!tool.CommandLine.empty()) {
        command.Program = tool.CommandLine.front();
        command.Arguments.assign(tool.CommandLine.begin() + 1, tool.CommandLine.end());
    }
    Run(TOverviewEntry{.ActionData = tool.ActionData}, std::move(command));
}

} // namespace bh
