#pragma once
// Opening files, showing them in the file manager and starting programs
// elevated. Meant for the UI thread, which none of them holds while the
// desktop answers; failures give the user no message.

#include "platform/win32_error.h"

#include <string>
#include <vector>

namespace bh {

// Opens the file in its associated application (xdg-open, which offers a
// choice itself when there is none).
void ShellOpenFile(const std::string& fileName);

// Shows the item in the file manager, or opens its folder (ShowInFileManager),
// on a thread of its own: the caller does not wait for the file manager.
void ShowInFileManagerUnawaited(const std::string& path);
// The same for the item's properties (ShowItemProperties), or the item
// itself where no file manager offers them.
void ShowFileProperties(const std::string& path);

// True when the process runs with an effective user id of 0.
bool IsProcessElevated();

// Starts the program as root (pkexec) with the parameters split by the
// Windows command-line rules, without waiting for it. False with the Win32
// code when it did not start: ERROR_CANCELLED (1223) when the user dismissed
// the authentication prompt. These wait as long as the prompt is up: a window
// starts them through TElevatedStart (main/elevated_start.h), off its thread.
bool LaunchWithRunAs(const std::string& fileName, const std::string& parameters, DWORD& errorCode);
bool LaunchElevated(const std::string& fileName, const std::string& parameters);
// The same with the arguments as a vector, each handed over unchanged: the
// form for paths, which need no quoting this way.
bool LaunchWithRunAsArguments(const std::string& fileName, const std::vector<std::string>& arguments,
                              DWORD& errorCode);

} // namespace bh
