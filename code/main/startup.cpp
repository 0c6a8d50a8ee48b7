/*
 * Settles how the process goes on before a window is opened. A scheduled command line is carried
 * out in place and yields an exit code, while a stored option can hand the start over to an
 * elevated copy. Both decisions return true when the caller has nothing more to start, and false
 * when start-up goes on.
 */
#include "main/startup.h"

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "foundation/plain_ui_loop.h"
#include "foundation/shell_actions.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "foundation/version_info.h"
#include "main/scheduled_scan_root.h"
#include "platform/file_system.h"
#include "platform/termination_signals.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "schedule/scheduled_scan_arguments.h"
#include "schedule/scheduled_scan_run.h"
#include "schedule/scheduled_scan_tasks.h"

namespace bh {

namespace {
constexpr const char* kAlwaysStartAsAdministrator = "AlwaysStartAsAdministrator";
}

std::string GetApplicationTitle() {
    return std::string(kProductName) + " - Disk Space Analyzer";
}

bool IsAlwaysStartAsAdministrator() {
    return GetOptions().GetOption(kAlwaysStartAsAdministrator) == "1";
}

void SetAlwaysStartAsAdministrator(bool value) {
    TOptions& options = GetOptions();
    const char* text = value ? "1" : "0";
    if (options.GetOption(kAlwaysStartAsAdministrator) == text)
        return;
    options.SetOption(kAlwaysStartAsAdministrator, text);
    options.Save();
}

bool RunScheduledScanFromCommandLine(const std::vector<std::string>& arguments, int& exitCode) {
    exitCode = 0;
    // The due check returns before the plain loop and the signal handlers are set up. It receives
    // the arguments that follow the option.
    if (!arguments.empty() && SameTextAscii(arguments.front(), kScheduledScanDueOption)) {
        exitCode = CheckScheduledScanDue({arguments.begin() + 1, arguments.end()});
        return true;
    }
    if (!IsScheduledScanCommandLine(arguments))
        return false;
    TScheduledScanArguments parsed;
    std::string error;
    if (!TryParseScheduledScanArguments({arguments.begin() + 1, arguments.end()}, parsed, error)) {
        LogDiagnostic("ScheduledScan", error);
        // Still returns true, since false would send a faulty scheduled command line on to the
        // interactive start.
        exitCode = kScheduledExitInvalidCommandLine;
        return true;
    }
    // No window and no display: work for the UI thread runs in a plain loop
    // and questions answer themselves.
    TUiThreadInstallation uiThread(std::make_shared<TPlainUiLoop>());
    // Like uiThread above, a named local, so that it stays installed until RunScheduledScan has
    // returned.
    TUserInteractionInstallation interaction(nullptr);
    // Installed before the run, which asks IsTerminationRequested whether it should stop.
    InstallTerminationSignalHandlers();
    TScheduledScanRunServices services;
    services.ScanRoot = ScanScheduledRoot;
    services.IsStopRequested = IsTerminationRequested;
    exitCode = RunScheduledScan(parsed, services);
    return true;
}

bool RelaunchElevatedAtStartup(const std::vector<std::string>& arguments,
                               const TElevatedRelaunchServices& services) {
    // The services may be filled in partly: an empty IsElevated or Launch falls back to the
    // system's own, and an empty ShowFailure shows nothing.
    bool elevated = services.IsElevated ? services.IsElevated() : IsProcessElevated();
    // The test for elevation also ends the chain: the elevated copy reads the same option but does
    // not launch itself again.
    if (elevated || !IsAlwaysStartAsAdministrator())
        return false;
    DWORD errorCode = ERROR_SUCCESS;
    bool started = services.Launch ? services.Launch(GetModuleFileName(), arguments, errorCode)
                                   : LaunchWithRunAsArguments(GetModuleFileName(), arguments, errorCode);
    if (started)
        return true;
    if (services.ShowFailure)
        services.ShowFailure(errorCode);
    return false;
}

std::string RestartAsAdministratorFailureText(DWORD errorCode) {
    const std::string lead = "Brenhavel could not restart as administrator: ";
    // A missing pkexec and a refused authorisation get their own wording; other codes use the
    // system's message.
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
        return lead + "pkexec was not found. Install polkit, which provides pkexec, to run Brenhavel "
                      "as administrator.";
    case ERROR_ACCESS_DENIED:
        return lead + "you are not authorized to run it as administrator.";
    default:
        return lead + SysErrorMessage(errorCode) + ".";
    }
}

} // namespace bh
