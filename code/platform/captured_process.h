#pragma once
// Runs a program as a job (a process group of its own) and collects its
// standard output and its standard error apart, while a cancellation check
// and a deadline are watched: either ends the whole group at once. For
// tools whose output is parsed, such as the Git inspection.

#include "platform/acting_user.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

enum class TCapturedProcessEnd { cpeExited, cpeCancelled, cpeTimedOut, cpeNotStarted };

struct TCapturedProcessOptions {
    // Variables of our environment the child does not get: a name, or a
    // prefix when the entry ends in "*".
    std::vector<std::string> RemovedVariables;
    // Variables set for the child over what is left.
    std::vector<std::pair<std::string, std::string>> Environment;
    // Asked about every 100 ms; true ends the program.
    std::function<bool()> IsCancelled{};
    // GetTickCount64 value at which the program is ended; 0 is none.
    uint64_t DeadlineTick = 0;
    // Set: the output goes here piece by piece instead of into Output.
    std::function<void(std::string_view)> OnOutput{};
    // Set: the program runs as this user (TSpawnOptions::RunAs).
    std::optional<TProcessIdentity> RunAs{};
    // Descriptors the program keeps (TSpawnOptions::InheritedFds).
    std::vector<int> InheritedFds{};
    // The most data the program may hold (TSpawnOptions::DataLimitBytes); 0: no limit of ours.
    uint64_t DataLimitBytes = 0;
    // The program ends with the thread that waits for it (TSpawnOptions::EndsWithStarter).
    bool EndsWithStarter = false;
};

struct TCapturedProcessResult {
    TCapturedProcessEnd End = TCapturedProcessEnd::cpeNotStarted;
    DWORD StartError = ERROR_SUCCESS; // with cpeNotStarted
    int ExitCode = -1;                // with cpeExited; 128 + the signal when one ended it
    std::string Output;
    std::string Errors;
};

// Starts argv[0] (a full path) with standard input on /dev/null and waits for
// its end, its cancellation or the deadline.
TCapturedProcessResult RunCapturedProcess(const std::vector<std::string>& argv,
                                          const TCapturedProcessOptions& options);

} // namespace bh
