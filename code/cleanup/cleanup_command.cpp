#include "cleanup/cleanup_command.h"

#include "apps/action_data_text.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/private_temp_folder.h"
#include "platform/process_spawn.h"
#include "platform/thread_pool.h"
#include "platform/tree_usage.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"

#include <algorithm>
#include <cassert>

namespace bh {

namespace {

std::string WithoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The tool's full path: a name from PATH's absolute folders, or a full path as it is.
std::string ResolveProgram(const std::string& program) {
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program[0] == '/' ? program : std::string();
    if (program == "." || program == "..")
        return {};
    return FindExecutableInPath(program);
}

} // namespace

bool CanStartCleanup(const TScanSession& session) {
    return session.CanStartCleanup();
}

std::vector<std::string> BuildCleanupRefreshPaths(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& paths) {
    std::vector<std::string> collected;
    for (const std::string& path : paths) {
        if (scan && FindScanFolderByPath(scan, path)) {
            collected.push_back(WithoutTrailingSlash(path));
            continue;
        }
        std::string parent = WithoutTrailingSlash(ExtractFileDir(WithoutTrailingSlash(path)));
        if (!parent.empty())
            collected.push_back(std::move(parent));
    }
    return GetTopLevelPaths(collected, scan ? scan->GetComparison() : TNameComparison::Exact);
}

std::string FormatCleanupCounts(const TCleanupCounts& counts) {
    std::vector<std::string> parts;
    if (counts.Files > 0)
        parts.push_back(FormatCountOf(counts.Files, "file", "files"));
    if (counts.Folders > 0)
        parts.push_back(FormatCountOf(counts.Folders, "folder", "folders"));
    if (counts.Items > 0)
        parts.push_back(FormatCountOf(counts.Items, "item", "items"));
    if (parts.empty()) {
        if (!counts.Bytes || *counts.Bytes <= 0)
            return "nothing";
        parts.push_back(FormatCountOf(0, "file", "files"));
    }
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    if (counts.Bytes)
        text += " (" + FormatByteSize(*counts.Bytes) + ")";
    return text;
}

namespace {

std::string FormatRemainders(const std::vector<TCleanupRemainder>& remainders) {
    std::string text;
    for (const TCleanupRemainder& remainder : remainders)
        text += (text.empty() ? "\r\n\r\n" : "\r\n") + FormatByteSize(remainder.Bytes) + " remains in " +
                remainder.Where + ".";
    return text;
}

} // namespace

TCleanupSummary FormatCleanupSummary(const TCleanupTally& tally) {
    if (tally.Measure == TCleanupMeasure::cmNotMeasured)
        return {tally.Title + " completed.", mbiInformation};
    const std::string removed = FormatCleanupCounts(tally.Removed);
    const std::string remainders = FormatRemainders(tally.Remainders);
    if (tally.Left.IsEmpty())
        return {tally.Title + " completed.\r\n\r\nRemoved " + removed + "." + remainders, mbiInformation};
    const std::string left = FormatCleanupCounts(tally.Left);
    TCleanupSummary summary;
    if (tally.LeftInPlace == TLeftInPlace::lipExpected) {
        summary = {tally.Title + " completed.\r\n\r\nRemoved: " + removed + "\r\nLeft in place: " + left +
                       remainders + "\r\n\r\nFiles that are in use or protected are expected to remain.",
                   mbiInformation};
    } else {
        summary = {tally.Title + " completed with some items left in place.\r\n\r\nRemoved: " + removed +
                       "\r\nCould not remove: " + left + remainders +
                       "\r\n\r\nSome items may still be open in another application, or your "
                       "account may not have permission to delete them.",
                   mbiWarning};
    }
    if (!tally.FileInUseApplications.empty()) {
        summary.Text +=
            "\r\n\r\nBrenhavel identified these applications as using some of the remaining files:";
        for (const std::string& application : tally.FileInUseApplications)
            summary.Text += "\r\n  " + application;
    }
    return summary;
}

void ShowCleanupSummary(TWindowHandle owner, const TCleanupTally& tally) {
    const TCleanupSummary summary = FormatCleanupSummary(tally);
    GetUserInteraction()->ShowMessageBox({.Owner = owner,
                                          .Caption = tally.Title,
                                          .Text = summary.Text,
                                          .Icon = summary.Icon,
                                          .Buttons = mbbOk});
}

std::vector<TCleanupFolderUsage> MeasureCleanupFolders(const std::vector<std::string>& folders) {
    std::vector<TCleanupFolderUsage> measured;
    TTreeUsageMeter meter;
    for (const std::string& folder : folders) {
        TTreeUsage contents;
        const std::vector<TEntryUsage> entries = meter.MeasureEntries(folder, contents);
        TCleanupFolderUsage usage{.Folder = folder,
                                  .Files = contents.Files,
                                  .Folders = contents.Folders,
                                  .Bytes = contents.Bytes,
                                  .Readable = !(entries.empty() && contents.Unreadable > 0),
                                  .Holder = folder};
        // One entry holding every file left is named; spread out, the folder is.
        const TEntryUsage* holder = nullptr;
        int holders = 0;
        for (const TEntryUsage& entry : entries)
            if (entry.Usage.Files > 0) {
                holder = &entry;
                ++holders;
            }
        if (holders == 1)
            usage.Holder = folder + "/" + holder->Name;
        measured.push_back(std::move(usage));
    }
    return measured;
}

TCleanupTally TallyToolCleanup(const std::string& title, const std::vector<TCleanupFolderUsage>& usageBefore,
                               const std::vector<TCleanupFolderUsage>& usageAfter) {
    assert(usageBefore.size() == usageAfter.size());
    TCleanupTally tally{.Title = title, .Measure = TCleanupMeasure::cmNotMeasured};
    int64_t freed = 0;
    for (size_t i = 0; i < usageBefore.size() && i < usageAfter.size(); ++i) {
        const TCleanupFolderUsage& before = usageBefore[i];
        const TCleanupFolderUsage& after = usageAfter[i];
        if (!before.Readable || !after.Readable)
            continue;
        tally.Measure = TCleanupMeasure::cmMeasured;
        // A tool may write while it cleans: what grew freed nothing.
        tally.Removed.Files += std::max<int64_t>(0, before.Files - after.Files);
        tally.Removed.Folders += std::max<int64_t>(0, before.Folders - after.Folders);
        freed += std::max<int64_t>(0, before.Bytes - after.Bytes);
        if (after.Files > 0)
            tally.Remainders.push_back({.Bytes = after.Bytes, .Where = after.Holder});
    }
    if (tally.Measure == TCleanupMeasure::cmMeasured)
        tally.Removed.Bytes = freed;
    return tally;
}

// ---- The command runner ---------------------------------------------------------------

struct TCleanupCommandRunner::TRun {
    TCleanupCommand Command;
    TWindowHandle Owner = 0;
    std::vector<std::string> RefreshPaths;
    // The row's folders, measured on the worker before and after a routine.
    std::vector<std::string> MeasuredFolders;
    std::vector<TCleanupFolderUsage> UsageBefore;
    std::vector<TCleanupFolderUsage> UsageAfter;
    // The tool's output goes into a file of a folder only we can enter.
    std::unique_ptr<TPrivateTempFolder> OutputFolder;
    std::unique_ptr<ICleanupWaitWindow> WaitWindow;
    bool WindowDisabled = false;

    // The wait window goes and the window takes input again, whatever the outcome.
    void Release() {
        WaitWindow.reset();
        if (WindowDisabled)
            GetUserInteraction()->EnableWindow(Owner);
        WindowDisabled = false;
    }
};

TCleanupCommandRunner::TCleanupCommandRunner(TScanSession& session, IShell& shell,
                                             TOverviewRefreshRequests& overviewRefreshes,
                                             TCleanupCommandServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes), fServices(std::move(services)),
      fSelf(std::make_shared<TCleanupCommandRunner*>(this)) {}

TCleanupCommandRunner::~TCleanupCommandRunner() {
    *fSelf = nullptr;
}

void TCleanupCommandRunner::ReportError(const std::string& caption, const std::string& summary,
                                        const std::string& details) const {
    if (fServices.ReportError)
        fServices.ReportError(caption, summary, details);
    else
        LogDiagnostic(caption, summary + "\r\n" + details);
}

void TCleanupCommandRunner::ReportStartFailure(const TRun& run, DWORD errorCode) const {
    ReportError(run.Command.Caption, "Brenhavel could not start the requested cleanup.",
                "System error: " + std::to_string(errorCode) + "\r\n" + SysErrorMessage(errorCode));
}

void TCleanupCommandRunner::Run(const TOverviewEntry& entry, TCleanupCommand requested) {
    if (!CanStartCleanup(fSession))
        return;
    auto run = std::make_shared<TRun>();
    run->Command = std::move(requested);
    run->Owner = fShell.GetOwner();
    const TCleanupCommand& command = run->Command;
    if (GetUserInteraction()->ShowMessageBox({.Owner = run->Owner,
                                              .Caption = command.Caption + "?",
                                              .Text = command.Prompt,
                                              .Icon = mbiQuestion,
                                              .Buttons = mbbYesNo,
                                              .DefaultButton = idNo}) != idYes)
        return;
    const std::vector<std::string> rowPaths = TextToStringArray(entry.ActionData);
    run->RefreshPaths = BuildCleanupRefreshPaths(fSession.GetCurrentScan(), rowPaths);
    if (command.Routine) {
        run->MeasuredFolders = GetTopLevelPaths(rowPaths, TNameComparison::Exact);
        RunRoutine(run);
        return;
    }

    const std::string program = ResolveProgram(command.Program);
    if (program.empty()) {
        LogDiagnostic(command.Caption, "Tool not found: " + command.Program);
        ReportStartFailure(*run, ERROR_FILE_NOT_FOUND);
        return;
    }
    std::string outputFile;
    if (command.Output == TCommandOutput::coCapture) {
        if (DWORD error = TPrivateTempFolder::Create("brenhavel-cleanup-", run->OutputFolder)) {
            ReportError(command.Caption, "Brenhavel could not start the cleanup process.",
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
        if (fServices.CreateWaitWindow)
            run->WaitWindow = fServices.CreateWaitWindow(
                {.Caption = command.Caption, .Text = kCleanupCommandWaitText, .Cancel = TWaitCancel::wcNone});
    } catch (...) {
        run->Release();
        throw;
    }

    std::weak_ptr<TCleanupCommandRunner*> self = fSelf;
    DWORD error = ERROR_SUCCESS;
    bool started = false;
    try {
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
        ReportError(command.Caption, "Brenhavel could not start the cleanup process.",
                    DescribeException(std::current_exception()));
        return;
    }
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
        if (fServices.CreateWaitWindow)
            run->WaitWindow = fServices.CreateWaitWindow({.Caption = run->Command.Caption,
                                                          .Text = kCleanupCommandWaitText,
                                                          .Cancel = TWaitCancel::wcNone});
    } catch (...) {
        run->Release();
        throw;
    }
    std::weak_ptr<TCleanupCommandRunner*> self = fSelf;
    TThreadPool::Default().Run([run, self] {
        TCleanupCommandResult result;
        {
            // The routine waits for the tool it runs.
            TThreadPoolWaitScope blocked;
            try {
                run->UsageBefore = MeasureCleanupFolders(run->MeasuredFolders);
                result = run->Command.Routine();
                run->UsageAfter = MeasureCleanupFolders(run->MeasuredFolders);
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
    run.Release();
    if (fSession.IsClosing())
        return;
    const TCleanupCommand& command = run.Command;
    const std::string& caption = command.Caption;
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
        ShowCleanupSummary(run.Owner,
                           run.UsageAfter.empty()
                               ? TCleanupTally{.Title = caption, .Measure = TCleanupMeasure::cmNotMeasured}
                               : TallyToolCleanup(caption, run.UsageBefore, run.UsageAfter));
    } else if (exitCode == command.UnsupportedExitCode && command.OnUnsupported) {
        command.OnUnsupported();
        return;
    } else {
        ReportError(
            caption, caption + " failed.\r\nThe command reported exit code " + std::to_string(exitCode) + ".",
            "Exit code: " + std::to_string(exitCode) + "\r\n\r\n" +
                (output.empty() ? std::string("The command did not return any additional output.") : output));
    }
    Refresh(run);
}

void TCleanupCommandRunner::Refresh(const TRun& run) {
    if (run.RefreshPaths.empty()) {
        fOverviewRefreshes.NotifyOverviewRefreshWanted(
            {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opReplace});
        return;
    }
    TFolderRefreshRequest request;
    request.Paths = run.RefreshPaths;
    request.ErrorTitle = run.Command.Caption;
    request.ErrorLead = kCleanupCommandRefreshLead;
    request.RefreshOverview = true; // no savings: the tool freed the space, not us
    fShell.RefreshScanFolders(std::move(request));
}

} // namespace bh
