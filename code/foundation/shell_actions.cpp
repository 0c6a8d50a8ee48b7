#include "foundation/shell_actions.h"

#include "foundation/command_line.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "platform/desktop_shell.h"
#include "platform/elevation.h"
#include "platform/exceptions.h"

#include <exception>

namespace bh {

void ShellOpenFile(const std::string& fileName) {
    OpenWithDefaultApplication(fileName);
}

void ShowInFileManagerUnawaited(const std::string& path) {
    try {
        StartDetachedThread([path] { ShowInFileManager(path); });
    } catch (...) {
        LogDiagnostic("ShowInFileManager", DescribeException(std::current_exception()));
    }
}

void ShowFileProperties(const std::string& path) {
    ShowInFileManagerUnawaited(path);
}

bool IsProcessElevated() {
    return IsEffectiveRoot();
}

bool LaunchWithRunAs(const std::string& fileName, const std::string& parameters, DWORD& errorCode) {
    return LaunchWithRunAsArguments(fileName, SplitCommandLineArguments(parameters), errorCode);
}

bool LaunchWithRunAsArguments(const std::string& fileName, const std::vector<std::string>& arguments,
                              DWORD& errorCode) {
    errorCode = RunElevated(fileName, arguments);
    return errorCode == ERROR_SUCCESS;
}

bool LaunchElevated(const std::string& fileName, const std::string& parameters) {
    DWORD ignored = ERROR_SUCCESS;
    return LaunchWithRunAs(fileName, parameters, ignored);
}

} // namespace bh
