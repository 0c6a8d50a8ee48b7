#pragma once
// Whether a debugger runs, which may hold files of a symbol cache open.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// True when the process name is a known debugging tool's: gdb, gdbserver,
// lldb, lldb-server, and the Windows debuggers a Wine prefix may run
// ("devenv.exe", "windbg.exe", ...). Case is ignored; a name the kernel cut to
// its 15 bytes matches the start of a longer known name.
bool IsDebuggingToolName(std::string_view processName);

// Any of the names is a debugging tool's.
bool AnyDebuggingTool(const std::vector<std::string>& processNames);

// Reads the running processes' names once; false when they cannot be read.
bool IsDebuggingToolRunning();

} // namespace bh
