/*
 * Passes shell requests on to the platform layer and adapts how their results come back. The two
 * file manager requests share one path, AskFileManager, which starts the call as unawaited work
 * and logs an error there, since the caller has already gone on. The elevated starts all end in
 * LaunchWithRunAsArguments, which returns the error code to its caller.
 */
#include "foundation/shell_actions.h"

#include "foundation/command_line.h"
#include "foundation/diagnostic_log.h"
#include "foundation/unawaited_work.h"
#include "platform/desktop_shell.h"
#include "platform/elevation.h"
#include "platform/exceptions.h"

#include <exception>

namespace bh {

void ShellOpenFile(const std::string& fileName) {
    OpenWithDefaultApplication(fileName);
}

namespace {

// The file manager's answers, which nobody waits for; failures go to the log.
TUnawaitedWork<bool>& FileManagerRequests() {
    // Created at the first request and shared by all later ones.
    static TUnawaitedWork<bool> requests({.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery});
    return requests;
}

void AskFileManager(const std::string& path, DWORD (*ask)(const std::string& path)) {
    // path is captured by value because the work may run after the caller's string is gone.
    FileManagerRequests().Start([path, ask] {
        if (const DWORD error = ask(path)) {
            LogDiagnostic("ShowInFileManager", path + ": " + SysErrorMessage(error));
            return false;
        }
        return true;
    });
}

} // namespace

void ShowInFileManagerUnawaited(const std::string& path) {
    AskFileManager(path, ShowInFileManager);
}

void ShowFileProperties(const std::string& path) {
    AskFileManager(path, ShowItemPropertiesInFileManager);
}

bool IsProcessElevated() {
    return IsEffectiveRoot();
}

bool LaunchWithRunAs(const std::string& fileName, const std::string& parameters, DWORD& errorCode) {
    // Quotes group words here: "/a b" c gives the two arguments /a b and c.
    return LaunchWithRunAsArguments(fileName, SplitCommandLineArguments(parameters), errorCode);
}

bool LaunchWithRunAsArguments(const std::string& fileName, const std::vector<std::string>& arguments,
                              DWORD& errorCode) {
    errorCode = RunElevated(fileName, arguments);
    return errorCode == ERROR_SUCCESS;
}

bool LaunchElevated(const std::string& fileName, const std::string& parameters) {
    // For callers who need only success or failure; a dismissed prompt then looks like any other
    // failure.
    DWORD ignored = ERROR_SUCCESS;
    return LaunchWithRunAs(fileName, parameters, ignored);
}

} // namespace bh
