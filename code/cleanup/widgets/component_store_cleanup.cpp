/*
 * Runs the component store clean-up as a background process and follows it by polling.
 * StartComponentCleanup asks the user, starts the command with its output sent to a private file
 * and fills the run's state. Each housekeeping call then reads what the file gained, feeds the
 * output window and pane status, and calls Finish once an exit code is there. Finish logs the
 * result, clears the state and refreshes the folders if the same scan is still presented. If the
 * program closes first, the process is let go and keeps running.
 */
#include "cleanup/widgets/component_store_cleanup.h"

#include "apps/action_data_text.h"
#include "cleanup/command_output_progress.h"
#include "cleanup/widgets/command_output_form.h"
#include "cleanup/windows_error_text.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "foundation/user_interaction.h"
#include "platform/file_status.h"
#include "platform/process_spawn.h"
#include "ui/widgets/qt_user_interaction.h"

#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kTitle = "Windows component cleanup";
constexpr const char* kLogCategory = "Windows component cleanup";
constexpr const char* kMessage = "Windows is cleaning superseded components in the background. You can move "
                                 "or close this window and continue using Brenhavel.";

} // namespace

// Fills in the command alone; an empty SetPaneStatus stays empty and is tested at each use. The
// default has no arguments, which makes StartComponentCleanup report the Unavailable text and stop
// before its question.
void TComponentStoreCleanupServices::FillDefaults() {
    if (!Command)
        Command = [] {
            // DISM belongs to a running Windows; this system has none to ask.
            return TComponentCleanupCommand{
                .Argv = {},
                .Unavailable = "The component store is cleaned by the Windows installation's own DISM tool, "
                               "which runs only on Windows. Start Windows and use the cleanup from there."};
        };
}

// fKit is built from fServices.Kit, so fServices must stay declared before fKit. fSelf holds this
// object's address for callbacks that may come late: they keep a weak pointer to it, which no
// longer locks once the object is destroyed.
TComponentStoreCleanup::TComponentStoreCleanup(TScanSession& session, IShell& shell,
                                               TOverviewRefreshRequests& overviewRefreshes,
                                               TComponentStoreCleanupServices services)
    : fSession(session), fShell(shell), fServices(std::move(services)),
      fKit(session, shell, overviewRefreshes, fServices.Kit),
      fSelf(std::make_shared<TComponentStoreCleanup*>(this)) {
    fServices.FillDefaults();
}

// The process is let go before the form is deleted. Deleting does nothing when no form was made.
TComponentStoreCleanup::~TComponentStoreCleanup() {
    ReleaseComponentCleanupProcess();
    delete fOutputForm.data();
}

void TComponentStoreCleanup::SetPaneStatus(const std::string& text) {
    if (fServices.SetPaneStatus)
        fServices.SetPaneStatus(text);
}

void TComponentStoreCleanup::RegisterActions(TOverviewActionDispatcher& actions) {
    actions.Register(
        oaCleanComponentStore,
        {TCleanupQuestion::cqConfirm, TCleanupOutput::otOutputWindow, TCleanupRefresh::crQueuedFolders},
        *this, &TComponentStoreCleanup::StartComponentCleanup);
}

// Nothing of the run's state is set until the process has started, so a refusal or a failed start
// leaves the object idle. The kit passed in is kept for the refresh at the end, while fKit reports
// the errors.
void TComponentStoreCleanup::StartComponentCleanup(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // A clean-up that has just ended is finished first.
    UpdateComponentCleanup();
    if (IsRunning()) {
        // A second click on a running clean-up asks nothing: it brings the window back, even if it
        // was closed, and refills it at once with all output so far.
        if (fOutputForm) {
            BeginOutputForm();
            UpdateComponentCleanup();
        }
        return;
    }

    // Without a command nothing is asked: the answer would not matter.
    TComponentCleanupCommand command = fServices.Command();
    if (command.Argv.empty()) {
        fKit.ReportError(kTitle, "Windows could not start the requested cleanup.", command.Unavailable);
        return;
    }
    const std::string prompt = fmt::format(
        "Ask Windows to clean superseded components from the component store?\r\n\r\nThe displayed {} is the "
        "complete scan-backed WinSxS footprint; Windows will decide what can actually be removed. Brenhavel "
        "uses the standard StartComponentCleanup operation and will not use ResetBase or delete WinSxS files "
        "directly.",
        FormatByteSize(entry.Amount, false));
    if (ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                     .Caption = "Windows component cleanup?",
                                     .Text = prompt,
                                     .Icon = mbiQuestion,
                                     .Buttons = mbbYesNo,
                                     .DefaultButton = idNo}) != idYes)
        return;

    if (!fOutputForm)
        fOutputForm = new TCommandOutputForm(WidgetOf(fShell.GetOwner()));
    std::vector<std::string> refreshPaths = fKit.RefreshPathsOf(TextToStringArray(entry.ActionData));
    // Remembered so that Finish can tell whether another scan has been presented in the meantime;
    // the paths belong to this one.
    const int32_t generation = fSession.GetPresentationGeneration();

    // The output goes to a folder only we can reach, so nobody plants a link there.
    std::unique_ptr<TPrivateTempFolder> folder;
    DWORD error = TPrivateTempFolder::Create("brenhavel-dism-", folder);
    std::string outputFile;
    int pid = 0;
    // Without the private folder the command is not started, and the folder's error is the one
    // reported below.
    if (error == ERROR_SUCCESS) {
        outputFile = folder->FilePath("output.txt");
        error = StartProcess(command.Argv, {.NewSession = true, .OutputFile = outputFile}, pid);
    }
    if (error != ERROR_SUCCESS || pid == 0) {
        // A start that gives neither an error nor a process id still counts as failed and needs a
        // code for its message.
        const DWORD code = error != ERROR_SUCCESS ? error : ERROR_INVALID_HANDLE;
        if (code == ERROR_CANCELLED)
            return; // elevation declined
        LogDiagnostic(kLogCategory, fmt::format("Could not start the cleanup; Error={}", code));
        fKit.ReportError(kTitle, "Windows could not start the requested cleanup.", FormatWindowsError(code));
        return;
    }

    // The start has succeeded, so the run's state is taken over as a whole, with the counters of
    // an earlier run reset.
    fPid = pid;
    fOutputFolder = std::move(folder);
    fOutputFileName = outputFile;
    fOutput.clear();
    fFormShown = 0;
    fLastProgress.clear();
    fRefreshPaths = std::move(refreshPaths);
    fPresentationGeneration = generation;
    fRowKit = kit;
    BeginOutputForm();
    SetPaneStatus("Windows cleanup running...");
    LogDiagnostic(kLogCategory, "Started in the background. Console output: " + fOutputFileName);
    fShell.UpdateCommandStates();
    // Polls right away, so a command that ends at once need not wait for the next housekeeping.
    UpdateComponentCleanup();
}

void TComponentStoreCleanup::BeginOutputForm() {
    // BeginCommand empties the window, so the count of shown bytes goes back to zero and the next
    // feed sends the output from its beginning.
    fFormShown = 0;
    fOutputForm->BeginCommand(kTitle, kMessage);
}

// Appends to fOutput whatever the file holds beyond its current length. The file stays open
// between polls, and a failed open is tried again at the next one.
void TComponentStoreCleanup::ReadAddedOutput() {
    if (!fOutputFile.IsOpen() && fOutputFile.Open(fOutputFileName, rpSequential) != ERROR_SUCCESS)
        return; // not there yet: no output
    // Only what the file gained since the last poll is read.
    TFileStatus status;
    if (fOutputFile.Stat(status) != ERROR_SUCCESS || status.Size <= fOutput.size())
        return;
    const size_t old = fOutput.size();
    // Grown to the file's size, then cut to what was really read. With 4000 bytes held and a file
    // of 4096, 96 are asked for; if 60 arrive, fOutput ends at 4060 and the rest follows at the
    // next poll. A failed read cuts it back to 4000.
    fOutput.resize(static_cast<size_t>(status.Size));
    size_t read = 0;
    if (fOutputFile.ReadAt(static_cast<int64_t>(old), fOutput.data() + old, fOutput.size() - old, read) !=
        ERROR_SUCCESS)
        read = 0;
    fOutput.resize(old + read);
}

void TComponentStoreCleanup::FeedOutputForm(const std::string& progress) {
    if (!fOutputForm)
        return;
    // A character cut at the end waits for the rest.
    const std::string_view unshown = std::string_view(fOutput).substr(fFormShown);
    // If 10 bytes are shown and 14 are held, the last being the first half of a two-byte
    // character, 3 are sent and fFormShown becomes 13; the odd byte goes out with its other half.
    const size_t complete = CompleteUtf8Length(unshown);
    fOutputForm->UpdateCommand(unshown.substr(0, complete), progress);
    fFormShown += complete;
}

void TComponentStoreCleanup::UpdateComponentCleanup() {
    if (!IsRunning())
        return;
    // No value means that the command is still running.
    const std::optional<int> exitCode = TryGetProcessExitCode(fPid);
    // Read after the exit test, so that a finished command's output is whole.
    const size_t before = fOutput.size();
    ReadAddedOutput();
    const std::string progress = FindLastPercentage(fOutput, before);
    // The pane status is written when the percentage changes, not at every poll. A poll that finds
    // none keeps the last one.
    if (!progress.empty() && progress != fLastProgress) {
        fLastProgress = progress;
        SetPaneStatus("Windows cleanup " + progress);
    }
    FeedOutputForm(progress);
    // Must come last: Finish clears the output that the window has just been fed from.
    if (exitCode)
        Finish(*exitCode);
}

// Ends the run once. An unreadable exit of -1 is logged as 4294967295 and, not being zero, is
// treated as a failure.
void TComponentStoreCleanup::Finish(int exitCode) {
    // -1: the exit could not be read.
    const uint32_t code = static_cast<uint32_t>(exitCode);
    fPid = 0;
    // Composed while fOutput still holds the text, which is cleared further down; the error report
    // uses it too.
    const std::string logText = fOutput.empty()
                                    ? fmt::format("Command exited with code {}.", code)
                                    : fmt::format("Command exited with code {}.\r\n{}", code, fOutput);
    LogDiagnostic(kLogCategory, logText);
    std::vector<std::string> refreshPaths = std::move(fRefreshPaths);
    fRefreshPaths.clear();
    const int32_t generation = fPresentationGeneration;
    fPresentationGeneration = 0;
    std::optional<TCleanupKit> kit = std::move(fRowKit);
    fRowKit.reset();
    if (fOutputForm)
        fOutputForm->CompleteCommand(code == 0);
    if (code != 0) {
        SetPaneStatus("Windows cleanup failed");
        // While the session closes, the failure is left to the log and no error window is raised.
        if (!fSession.IsClosing())
            fKit.ReportError(kTitle, "Windows component cleanup failed.", logText);
    }
    fLastProgress.clear();
    fOutputFileName.clear();
    fOutputFile.Close();
    fOutput.clear();
    fOutput.shrink_to_fit();
    fFormShown = 0;
    fOutputFolder.reset();

    // The exit code plays no part here, so the folders are read again after a failed command as
    // well. A different presentation generation means the paths belong to a scan no longer shown,
    // and the refresh is skipped.
    if (!fSession.IsClosing() && generation == fSession.GetPresentationGeneration() &&
        !refreshPaths.empty() && kit) {
        SetPaneStatus("Cleanup finished; updating scan...");
        std::weak_ptr<TComponentStoreCleanup*> self = fSelf;
        kit->Refresh({.Paths = std::move(refreshPaths),
                      .ErrorTitle = "Windows component cleanup refresh",
                      .ErrorLead = "Could not completely refresh the Windows component store.",
                      .OnComplete =
                          [self] {
                              auto cleanup = self.lock();
                              // The refresh may complete after this object is gone, during closing
                              // or after a new clean-up has started; in the last case clearing the
                              // status would wipe the new run's text.
                              if (cleanup && !(*cleanup)->fSession.IsClosing() && !(*cleanup)->IsRunning())
                                  (*cleanup)->SetPaneStatus("");
                          },
                      .ExpectedPresentationGeneration = generation,
                      .RefreshOverview = true});
    } else {
        SetPaneStatus("");
    }
    // Comes after the run's state is cleared, so the commands are updated for an idle clean-up.
    fShell.UpdateCommandStates();
}

// Lets a running command go without waiting for it. OnClosed, OnShutdown and the destructor all
// call this; the first call does the work and the later ones return at the test.
void TComponentStoreCleanup::ReleaseComponentCleanupProcess() {
    if (!IsRunning())
        return;
    LogDiagnostic(kLogCategory,
                  "Brenhavel closed while cleanup was still running. Windows will continue the operation. "
                  "Console output: " +
                      fOutputFileName);
    // Its exit is collected in the background; the command itself goes on.
    ReapProcessInBackground(fPid);
    fPid = 0;
    // The command is still writing its output there, so the folder must be marked to stay before
    // its object is released.
    fOutputFolder->KeepOnDisk();
    fOutputFolder.reset();
    fOutputFile.Close();
    fOutputFileName.clear();
    fOutput.clear();
    fLastProgress.clear();
    fRefreshPaths.clear();
    fPresentationGeneration = 0;
}

void TComponentStoreCleanup::OnHousekeeping() {
    // This regular poll is what notices new output and the command's end.
    UpdateComponentCleanup();
}

void TComponentStoreCleanup::OnClosed() {
    ReleaseComponentCleanupProcess();
}

void TComponentStoreCleanup::OnShutdown() {
    ReleaseComponentCleanupProcess();
}

} // namespace bh
