#pragma once
// Starts another program, returns at once, and reports its end on the UI
// thread with its exit code and captured output. A program is always given
// an argument vector, never a command line for a shell; the launcher itself
// sends its standard output and error to the output file.
//
// A program started with a cancellation check or a time limit runs as a job
// (a process group of its own): cancelling, the time limit and the end of
// the launch end every process of the group. Programs started for a verb, or
// with neither a check nor a limit, are ended by themselves only.
//
//   DWORD error = 0;
//   if (!ExecuteProcessAsync(window, git, {"-C", folder, "status"}, "", SW_HIDE,
//                            [](uint32_t exitCode, const std::string& output) { ... }, error,
//                            tempFile, isCancelled, 60000))
//       ShowError(SysErrorMessage(error));

#include "foundation/user_interaction.h"
#include "platform/sync_event.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

using TProcessCompletedProc = std::function<void(uint32_t exitCode, const std::string& outputText)>;
using TCancellationCheckFunc = std::function<bool()>;

enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1 };

constexpr uint32_t kProcessPollMs = 100;
constexpr uint32_t kProcessEndWaitMs = 5000;

// Starts `fileName` (a full path) with `arguments`. The verb "open" hands
// the file to xdg-open, "runas" starts the program as root through pkexec;
// no verb starts the program itself. True when it started: `completion`
// then runs exactly once on the UI thread, with 1223 after a cancellation
// and 1460 after the time limit. False with `errorCode` when it did not
// start; the completion never runs and the output file is deleted. The
// check is asked every 100 ms on a worker thread. `showCmd` and
// `parentWindow` are kept for the callers; Linux programs place their own
// windows.
bool ExecuteProcessAsync(TWindowHandle parentWindow, const std::string& fileName,
                         const std::vector<std::string>& arguments, const std::string& verb, int32_t showCmd,
                         TProcessCompletedProc completion, DWORD& errorCode,
                         const std::string& outputFileName = {}, TCancellationCheckFunc isCancelled = {},
                         uint32_t timeoutMilliseconds = INFINITE);

} // namespace bh
