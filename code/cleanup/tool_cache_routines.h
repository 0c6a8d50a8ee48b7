#pragma once
// The verification and clean commands of the tool caches, run on the
// command runner's worker: the tool is asked where its cache is (a run of
// at most 5 s and 1 MiB of output, in a process group of its own, never as
// root), its answer is compared with the scanned folders (symbolic links of
// the answer resolved, a trailing "/" dropped, names exact), and only when
// they agree the tool's clean command runs, without a time limit. The exit
// codes are those the runner reports: 0 cleaned, 87 the tool reports
// another place or does not answer, 1 the clean command failed.

#include "cleanup/cleanup_command.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

constexpr uint32_t kCleanCommandFailedExitCode = 1;
// A direct command whose program could not be started at all.
constexpr uint32_t kToolNotStartedExitCode = 127;

// The last line of a tool's answer that holds more than blanks, trimmed.
std::string LastAnswerLine(std::string_view output);
// NuGet's "http-cache: /path" without its label (up to the first ":" and the blanks after it).
std::string StripNuGetLabel(std::string_view line);
// A place as the verification compares it: a tool's answer with its symbolic
// links resolved, a scanned folder as it is, each without a trailing "/".
std::string ToolAnswerKey(const std::string& answer);
std::string ScannedFolderKey(const std::string& folder);

// Runs the clean command: its exit code and output; kToolNotStartedExitCode
// when it could not start.
TCleanupCommandResult RunToolCommand(const std::string& tool, const std::vector<std::string>& arguments);

// pip: the first interpreter whose "-m pip cache dir" names one of the
// scanned folders purges its cache.
TCleanupCommandResult VerifyAndCleanPip(const std::vector<std::string>& interpreters,
                                        const std::vector<std::string>& scannedFolders);

// Go: "env <variable>" must name the one scanned folder; then "clean <flag>".
TCleanupCommandResult VerifyAndCleanGo(const std::string& go, const std::string& variable,
                                       const std::string& cleanFlag, const std::string& scannedFolder);

// Conda: "info --json" must list exactly the scanned package folders (as
// many, each among them); then "clean --all --yes --json".
TCleanupCommandResult VerifyAndCleanConda(const std::string& conda,
                                          const std::vector<std::string>& scannedFolders);

// NuGet through dotnet: every scanned folder must be the place of one of
// "global-packages", "http-cache" and "plugins-cache" as "nuget locals
// <kind> --list" reports it; those categories are cleared.
TCleanupCommandResult VerifyAndCleanNuGet(const std::string& dotnet,
                                          const std::vector<std::string>& scannedFolders);

} // namespace bh
