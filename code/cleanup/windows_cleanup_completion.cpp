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

bool ResolveCompletionExecutable(const std::string& Name, std::string& Executable) {
    Executable.clear();
    const std::string windows = GetWindowsDirectory();
    if (Name.empty() || windows.empty() || Name.find('\0') != std::string::npos)
        return false;
    if (Name.front() == '/') {
        // An absolute path is accepted only inside the installation's Windows
        // folder: the registration is a file a user can write.
        if (!IsWindowsFile(Name, windows))
            return false;
        Executable = Name;
        return true;
    }
    if (Name.find_first_of("/\\") != std::string::npos)
        return false;
    for (const std::string& folder : {JoinPath(windows, "System32"), windows}) {
        const std::string candidate = JoinPath(folder, Name);
        if (IsWindowsFile(candidate, windows)) {
            Executable = candidate;
            return true;
        }
    }
    return false;
}

HRESULT RunCompletionCommand(const std::string& CommandLine, std::string& ErrorText) {
    ErrorText.clear();
    if (Trim(CommandLine).empty())
        return S_OK;
    const std::vector<std::string> args = SplitWindowsCommandLine(CommandLine);
    if (args.empty() || args.front().empty()) {
        const HRESULT hr = HResultFromWin32(ERROR_INVALID_PARAMETER);
        ErrorText = FormatWindowsError(static_cast<uint32_t>(hr));
        return hr;
    }
    std::string executable;
    if (!ResolveCompletionExecutable(args.front(), executable)) {
        const HRESULT hr = HResultFromWin32(ERROR_FILE_NOT_FOUND);
        ErrorText =
            fmt::format("The registered cleanup executable \"{}\" could not be resolved to a protected "
                        "Windows location. {}",
                        args.front(), FormatWindowsError(static_cast<uint32_t>(hr)));
        return hr;
    }
    // The emulated installation has nothing to run it on: the command is recorded, never started.
    RecordCompletionCommand({executable, CommandLine});
    LogDiagnostic("WindowsCleanup",
                  fmt::format("Completion command recorded, not started. Executable=\"{}\"; "
                              "CommandLine=\"{}\"",
                              executable, CommandLine));
    return S_OK;
}

} // namespace bh
