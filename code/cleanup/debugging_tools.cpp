/*
 * Compares process names with a fixed table of debuggers. IsDebuggingToolRunning takes one list of
 * the running processes and hands it to AnyDebuggingTool, which asks IsDebuggingToolName until one
 * matches.
 */
#include "cleanup/debugging_tools.h"

#include "platform/process_held_entries.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace bh {

namespace {

// What /proc/<pid>/comm keeps of a longer name.
constexpr size_t kProcessNameLimit = 15;

// The size is written by hand: an extra name does not compile, and a missing one leaves an empty
// entry.
constexpr std::array<std::string_view, 15> kDebuggingToolNames = {
    "gdb",
    "gdbserver",
    "lldb",
    "lldb-server",
    "devenv.exe",
    "windbg.exe",
    "windbgx.exe",
    "dbgx.shell.exe",
    "cdb.exe",
    "ntsd.exe",
    "kd.exe",
    "msvsmon.exe",
    "debugdiag.exe",
    "debugdiag.analysis.exe",
    "debugdiag.collection.exe",
};

} // namespace

bool IsDebuggingToolName(std::string_view processName) {
    if (processName.empty())
        return false;
    return std::any_of(kDebuggingToolNames.begin(), kDebuggingToolNames.end(), [&](std::string_view known) {
        if (SameTextAscii(processName, known))
            return true;
        // "debugdiag.analysis.exe" is met as "debugdiag.analy". The exact length is required, so a
        // shorter name that merely begins alike does not match.
        return processName.size() == kProcessNameLimit && known.size() > kProcessNameLimit &&
               SameTextAscii(processName, known.substr(0, kProcessNameLimit));
    });
}

bool AnyDebuggingTool(const std::vector<std::string>& processNames) {
    return std::any_of(processNames.begin(), processNames.end(),
                       [](const std::string& name) { return IsDebuggingToolName(name); });
}

bool IsDebuggingToolRunning() {
    const auto names = ListProcessNames();
    // An unreadable list gives false, the same answer as no debugger.
    return names && AnyDebuggingTool(*names);
}

} // namespace bh
