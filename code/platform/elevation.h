#pragma once
// Elevation on Linux: "elevated" is an effective user id of 0, and "runas"
// is pkexec.

#include "platform/win32_error.h"

#include <string>
#include <vector>

namespace bh {

bool IsEffectiveRoot();

// The programs of elevation.
struct TElevationPrograms {
    std::string Pkexec = "/usr/bin/pkexec";
    std::string Env = "/usr/bin/env";
};

// Replaces the programs of elevation for the whole process (tests put stand-ins).
void SetElevationPrograms(const TElevationPrograms& programs);

// The argument vector that runs the program as root through pkexec, with the
// display variables passed on through env: the programs of elevation, never
// ones found through PATH; empty when either is missing or is not a trusted
// system file (IsTrustedSystemFile).
std::vector<std::string> BuildElevatedCommand(const std::string& fileName,
                                              const std::vector<std::string>& arguments);

// Starts the program as root through pkexec with an argument vector and
// returns once the user has answered the authentication prompt:
// ERROR_SUCCESS when the program was started, ERROR_CANCELLED when the prompt
// was dismissed (pkexec exits with 126), ERROR_ACCESS_DENIED when the user was
// not authorised (127), ERROR_FILE_NOT_FOUND without a trusted pkexec. The display
// variables travel along through env, since pkexec clears the environment.
DWORD RunElevated(const std::string& fileName, const std::vector<std::string>& arguments);

} // namespace bh
