#pragma once
// The inspection of a Git repository before it is moved to the Trash: a
// fixed sequence of read-only Git calls, each with an argument vector, run
// as on hostile input (cleanup/isolated_git.h: the repository named and
// pinned, a configuration of our own that carries the user's settings as
// data, no transport, hook, filter or helper), which measures everything
// that could be unpublished work, hashes the repository's state and writes
// one JSON object (cleanup/git_preflight.h). Its answer is plain Git's to the
// repository's owner: git-lfs's clean filter is stood in for in-process (a
// pointer against its file's SHA-256 and size); a changed file behind any
// other filter Git would run is said to be one it cannot tell. Runs on a
// worker thread. A repository of another user, whose work tree is
// elsewhere, or, as root, that others could change, is refused before Git
// first runs (cleanup/git_config_check.h); elevated for a user, Git runs as
// that user. The state token costs what Git's status costs: each changed,
// untracked and ignored entry by what tells a change without reading it
// (device, inode, type, size and times; a symbolic link by its text, never
// followed), and the hash of the index Git reads anyway; it stops on a
// cancel or at the time limit like every Git call. Before anything of the
// repository is read, its folder's disk state is (cleanup/git_disk_state.h):
// the same read at the removal says the answer still holds.

#include "cleanup/git_preflight.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

constexpr uint32_t kGitInspectionTimeoutMs = 60000;
// The exit codes of an inspection that was cancelled or ran out of time.
constexpr uint32_t kGitInspectionCancelled = 1223;
constexpr uint32_t kGitInspectionTimedOut = 1460;
// More ignored files than this are not taken along unseen.
constexpr int32_t kMaximumIgnoredFiles = 500;

// "git" from the absolute folders of PATH, the first that root owns and only
// root can change (IsTrustedSystemFile); "" when there is none.
std::string FindTrustedGitExecutable();
std::string FindTrustedGitExecutableIn(const std::string& searchPath);

struct TGitInspectionOptions {
    std::string Git; // the full path of the program
    // Asked often, from several threads at once.
    std::function<bool()> IsCancelled{};
    uint32_t TimeoutMs = kGitInspectionTimeoutMs;
    // For tests: where the work tree is read beside Git's calls, runs once
    // they ended and before that read (which then waits for them).
    std::function<void()> BeforeWorkTreeReadBesideGit{};
};

struct TGitInspectionOutcome {
    uint32_t ExitCode = 0; // 0, 1 after a failure, or one of the two codes above
    std::string Output;    // the JSON object; empty after a cancellation or the time limit
};

TGitInspectionOutcome InspectGitRepository(const std::string& repositoryPath,
                                           const TGitInspectionOptions& options);

// What the caller makes of a finished (not cancelled) inspection: its object
// read, with the time limit and a failed exit code as the error text.
TGitRepositoryPreflight ReadGitInspectionOutcome(const TGitInspectionOutcome& outcome);

} // namespace bh
