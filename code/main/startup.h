#pragma once
// What the program decides before any window exists: a windowless scheduled
// run, an immediate elevated relaunch of itself, or the interactive program.

#include "platform/win32_error.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

// "Brenhavel - " and the product's one-line description: the application
// title and the main window's caption.
std::string GetApplicationTitle();

// True exactly when the option "AlwaysStartAsAdministrator" is "1".
bool IsAlwaysStartAsAdministrator();
// Writes "1" or "0" and saves the settings, only when the stored value differs.
void SetAlwaysStartAsAdministrator(bool value);

// The hook of the scheduled scans: runs a windowless scheduled scan when the
// first argument is "--scheduled-scan" (or a timer's check of a schedule's
// runs, "--scheduled-scan-due") and returns true with its exit code; false
// with 0 for any other command line.
bool RunScheduledScanFromCommandLine(const std::vector<std::string>& arguments, int& exitCode);

// What the relaunch needs of the system; the defaults are the real ones.
struct TElevatedRelaunchServices {
    std::function<bool()> IsElevated;
    // Starts the program elevated with the arguments, each passed unchanged.
    std::function<bool(const std::string& fileName, const std::vector<std::string>& arguments,
                       DWORD& errorCode)>
        Launch;
    // The failure dialog (no owner window).
    std::function<void(DWORD errorCode)> ShowFailure;
};

// Starts an elevated copy of the program with the same arguments when the
// option asks for it and the process is not elevated; true when the copy was
// started and this process should end with exit code 0. A failed launch
// shows the failure and returns false: start-up goes on unelevated.
// Why "Restart As Administrator" did not start the program: pkexec missing,
// the user not authorised, or the system's reason for ErrorCode.
std::string RestartAsAdministratorFailureText(DWORD errorCode);

bool RelaunchElevatedAtStartup(const std::vector<std::string>& arguments,
                               const TElevatedRelaunchServices& services);

} // namespace bh
