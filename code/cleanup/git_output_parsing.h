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

// What "status --porcelain=v2 --branch --show-stash" says, in counts.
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

// One path of "status --porcelain=v2 -z". A changed record whose XY are not
// Git's status letters is not Git's and is left out.
struct TGitStatusEntry {
    // '1' changed, '2' renamed or copied, 'u' unmerged, '?' untracked, '!' ignored.
    char Kind = '?';
    char Index = '.';           // X: the index against HEAD
    char WorkTree = '.';        // Y: the work tree against the index
    std::string IndexMode{};    // '1' and '2': the index's mode ("100644")
    std::string WorkTreeMode{}; // '1', '2' and 'u': the work tree's mode
    std::string IndexObject{};  // '1' and '2': the blob the index holds
    std::string Path{};
    std::string OriginalPath{}; // '2': where it came from
    std::string Record{};       // the record as Git wrote it ('2': with the original path after a NUL)
};

struct TGitStatusListing {
    TGitStatusSummary Summary; // the header's values; the counts are CountGitStatus's
    std::vector<TGitStatusEntry> Entries;
};
TGitStatusListing ParseGitStatusListing(std::string_view text);

// The counts of the entries: untracked ('?'), conflicts ('u'), and the
// changed ones staged where X is not '.' and modified where Y is not '.'.
void CountGitStatus(const std::vector<TGitStatusEntry>& entries, TGitStatusSummary& summary);

// A path as Git prints it with core.quotePath off: in double quotes with
// C escapes when it holds a control character, a quote or a backslash.
std::string QuoteGitPath(std::string_view path);
// The entry's line of "status --short" ("XY path", "R  from -> to", "?? path").
std::string GitShortStatusLine(const TGitStatusEntry& entry);

// The local branches without an upstream, from "for-each-ref" with the
// fields name, upstream and track separated by NUL.
std::vector<std::string> ParseBranchesWithoutUpstream(std::string_view text);

// The worktree paths of "worktree list --porcelain -z".
std::vector<std::string> ParseWorktreePaths(std::string_view text);

// The one decimal count of a "rev-list --count": false unless the output is
// exactly one line holding a number that fits.
bool ParseGitCount(std::string_view text, int32_t& count);

// The paths of "ls-files --stage -v" flagged assume-unchanged (a lower-case
// tag) or skip-worktree (the tag "S").
int32_t CountHiddenIndexFlags(std::string_view taggedStageListing);

// The gitlink (submodule) lines of "ls-files --stage -v", without their tag
// ("160000 <object> <stage>\t<path>").
std::vector<std::string> ParseGitlinks(std::string_view taggedStageListing);

// An untracked or ignored path as Git lists it with -z, relative to the top
// level: false when it is not a plain relative path (empty, rooted, or with
// an empty, "." or ".." component), so that it cannot leave the repository.
bool IsPlainRelativeGitPath(std::string_view path);

// What Git's standard error says it could not read on a call that
// succeeded: the folders of its lines "could not open directory '<path>':
// <reason>" (as Git wrote them, without a last "/"), and whether any other
// line says it was denied something.
struct TGitReadWarnings {
    std::vector<std::string> UnopenedFolders;
    bool Denied = false;
};
TGitReadWarnings ParseGitReadWarnings(std::string_view errors);

} // namespace bh
