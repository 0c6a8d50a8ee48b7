#include "cleanup/windows_cleanup_completion.h"

#include "cleanup/windows_error_text.h"
#include "foundation/command_line.h"
#include "foundation/diagnostic_log.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/volume_caches.h"

#include <fmt/format.h>

namespace bh {

namespace {

// An existing file that is not a folder and, with its links resolved, still
// lies inside the Windows folder.
bool IsWindowsFile(const std::string& path, const std::string& windowsFolder) {
    if (!FileExists(path))
        return false;
    return IsPathWithinRoot(ResolveFinalPath(path), ResolveFinalPath(windowsFolder));
}

} // namespace

bool ResolveCompletionExecutable(const std::string& name, std::string& executable) {
    executable.clear();
    const std::string windows = GetWindowsDirectory();
    if (name.empty() || windows.empty() || name.find('\0') != std::string::npos)
        return false;
    if (name.front() == '/') {
        // An absolute path is accepted only inside the installation's Windows
        // folder: the registration is a file a user can write.
        if (!IsWindowsFile(name, windows))
            return false;
        executable = name;
        return true;
    }
    if (name.find_first_of("/\\") != std::string::npos)
        return false;
    for (const std::string& folder : {JoinPath(windows, "System32"), windows}) {
        const std::string candidate = JoinPath(folder, name);
        if (IsWindowsFile(candidate, windows)) {
            executable = candidate;
            return true;
        }
    }
    return false;
}

HRESULT RunCompletionCommand(const std::string& commandLine, std::string& errorText) {
    errorText.clear();
    if (Trim(commandLine).empty())
        return S_OK;
    const std::vector<std::string> args = SplitWindowsCommandLine(commandLine);
    if (args.empty() || args.front().empty()) {
        const HRESULT hr = HResultFromWin32(ERROR_INVALID_PARAMETER);
        errorText = FormatWindowsError(static_cast<uint32_t>(hr));
        return hr;
    }
    std::string executable;
    if (!ResolveCompletionExecutable(args.front(), executable)) {
        const HRESULT hr = HResultFromWin32(ERROR_FILE_NOT_FOUND);
        errorText =
            fmt::format("The registered cleanup executable \"{}\" could not be resolved to a protected "
                        "Windows location. {}",
                        args.front(), FormatWindowsError(static_cast<uint32_t>(hr)));
        return hr;
    }
    // The emulated installation has nothing to run it on: the command is recorded, never started.
    RecordCompletionCommand({executable, commandLine});
    LogDiagnostic("WindowsCleanup",
                  fmt::format("Completion command recorded, not started. Executable=\"{}\"; "
                              "CommandLine=\"{}\"",
                              executable, commandLine));
    return S_OK;
}

} // namespace bh
