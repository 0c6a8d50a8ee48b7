#pragma once
// What one inspection of a Git repository found, as its JSON object carries
// it, and the reading, comparing and judging of it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TGitRepositoryPreflight {
    bool Success = false;
    std::string ErrorText;
    std::string TopLevel;
    std::string Branch; // "(detached)" when HEAD is detached
    std::string Upstream;
    std::string Remote; // the URL of origin
    int32_t AheadCount = 0;
    int32_t BehindCount = 0;
    int32_t StagedCount = 0;
    int32_t ModifiedCount = 0;
    int32_t UntrackedCount = 0;
    int32_t ConflictCount = 0;
    int32_t StashCount = 0;
    int32_t LocalOnlyCommitCount = 0;
    int32_t TagOnlyCommitCount = 0;
    int32_t ReflogOnlyCommitCount = 0;
    int32_t SubmoduleCount = 0;
    int32_t ProblemSubmoduleCount = 0;
    int32_t IgnoredCount = 0;
    int32_t HiddenIndexFlagCount = 0;
    std::vector<std::string> BranchesWithoutUpstream;
    std::vector<std::string> Worktrees;
    std::vector<std::string> Changes;         // at most 50
    std::vector<std::string> SubmoduleStates; // at most 50
    std::vector<std::string> IgnoredPaths;    // at most 50
    std::string StateToken;                   // lower-case hexadecimal SHA-256 of the repository's state
    // The folder as it was on disk before the inspection read it
    // (cleanup/git_disk_state.h), read from DiskStateSince (FILETIME ticks);
    // "" when that read could not tell. Two inspections never agree on it.
    // DiskStateSinceRunning is the running time read with it
    // (platform/clock_pair.h): the clock set since tells in its times no more.
    std::string DiskState;
    uint64_t DiskStateSince = 0;
    uint64_t DiskStateSinceRunning = 0;
};

// The compact JSON object of a result, its members in the inspection's order;
// a failure holds only "Success" and "Error".
std::string GitPreflightToJson(const TGitRepositoryPreflight& preflight);

// Reads the inspection's JSON object; never raises.
TGitRepositoryPreflight ParseGitRepositoryPreflight(std::string_view text);

// Every member but the error text, joined by "|": two inspections that found
// the same agree on it.
std::string GitPreflightFingerprint(const TGitRepositoryPreflight& preflight);

// Absolute, without a doubled or trailing "/"; "" for a relative or empty path.
std::string NormalizeGitPath(const std::string& path);
// Both normalised, neither empty, equal byte for byte.
bool SameGitPath(const std::string& a, const std::string& b);
std::string JoinGitList(const std::vector<std::string>& items);

// Whether removal is blocked, and why (BlockReason empty when not), and the
// signs of unpublished work to show when it is not.
void EvaluateGitRepositoryPreflight(const TGitRepositoryPreflight& preflight,
                                    const std::string& repositoryPath, const std::string& scanRootPath,
                                    std::string& blockReason, std::vector<std::string>& indicators);

} // namespace bh
