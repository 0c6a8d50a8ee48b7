#pragma once
// Reading what Git prints for the repository inspection. Git's output is
// outside data: every reader takes any bytes and never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The lines of a command's output: split at LF; a last LF ends the last
// line rather than starting an empty one. The bytes stay as they are.
std::vector<std::string_view> SplitGitLines(std::string_view text);
// The records of a NUL-terminated (-z) output, the last one with or without its NUL.
std::vector<std::string_view> SplitGitRecords(std::string_view text);

// What "status --porcelain=v2 --branch --show-stash" says.
struct TGitStatusSummary {
    std::string Branch;
    std::string Upstream;
    int32_t Ahead = 0;
    int32_t Behind = 0;
    int32_t Stashes = 0;
    int32_t Staged = 0;
    int32_t Modified = 0;
    int32_t Untracked = 0;
    int32_t Conflicts = 0;
};
TGitStatusSummary ParseGitStatus(std::string_view text);

// The local branches without an upstream, from "for-each-ref" with the
// fields name, upstream and track separated by NUL.
std::vector<std::string> ParseBranchesWithoutUpstream(std::string_view text);

// The worktree paths of "worktree list --porcelain -z".
std::vector<std::string> ParseWorktreePaths(std::string_view text);

// The one decimal count of a "rev-list --count": false unless the output is
// exactly one line holding a number that fits.
bool ParseGitCount(std::string_view text, int32_t& count);

// Paths flagged assume-unchanged ("ls-files -v": a lower-case tag) plus those
// flagged skip-worktree ("ls-files -t": the tag "S").
int32_t CountHiddenIndexFlags(std::string_view assumeListing, std::string_view skipListing);

// The gitlink (submodule) lines of "ls-files --stage".
std::vector<std::string> ParseGitlinks(std::string_view stageListing);

// An untracked or ignored path as "ls-files" prints it, relative to the top
// level: false when Git quoted it (it holds bytes it would not print plainly)
// or when it is not a plain relative path (empty, rooted, or with an empty,
// "." or ".." component), so that it cannot leave the repository.
bool IsPlainRelativeGitPath(std::string_view path);

} // namespace bh
