#pragma once
// The completion command a handler's registration names ("CleanupString"),
// run after a purge that succeeded. Its program must be one of the Windows
// installation's own files; the emulated installation records the command
// instead of starting it.

#include "platform/win32_error.h"

#include <string>

namespace bh {

// S_OK for an empty command line or a command handed over; otherwise the
// HRESULT with the reason in ErrorText.
HRESULT RunCompletionCommand(const std::string& commandLine, std::string& errorText);

// The program of a command: a bare file name found in the installation's
// system folder, then in its Windows folder; an absolute path only when it
// names a file inside the Windows folder (links resolved). False for any
// other name, and without an installation.
bool ResolveCompletionExecutable(const std::string& name, std::string& executable);

} // namespace bh
