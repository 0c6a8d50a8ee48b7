#pragma once
// Elevation on Linux: "elevated" is an effective user id of 0, and "runas"
// is pkexec.

#include "platform/win32_error.h"

#include <string>
#include <vector>

namespace bh {

bool IsEffectiveRoot();

// The argument vector that runs the program as root through pkexec, with the
// display variables passed on through env; empty when pkexec or env is
// missing from PATH.
std::vector<std::string> BuildElevatedCommand(const std::string& fileName,
                                              const std::vector<std::string>& arguments);

// Starts the program as root through pkexec with an argument vector and
// returns once the user has answered the authentication prompt:
// ERROR_SUCCESS when the program was started, ERROR_CANCELLED when the prompt
// was dismissed (pkexec exits with 126), ERROR_ACCESS_DENIED when the user was
// not authorised (127), ERROR_FILE_NOT_FOUND without pkexec. The display
// variables travel along through env, since pkexec clears the environment.
DWORD RunElevated(const std::string& fileName, const std::vector<std::string>& arguments);

} // namespace bh
