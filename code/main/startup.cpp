#include "main/startup.h"

#include "foundation/options.h"
#include "foundation/shell_actions.h"
#include "foundation/version_info.h"
#include "platform/file_system.h"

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

bool RunScheduledScanFromCommandLine(const std::vector<std::string>&, int& exitCode) {
    exitCode = 0;
    return false;
}

bool RelaunchElevatedAtStartup(const std::vector<std::string>& arguments,
                               const TElevatedRelaunchServices& services) {
    bool elevated = services.IsElevated ? services.IsElevated() : IsProcessElevated();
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

} // namespace bh
