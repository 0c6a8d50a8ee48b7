#pragma once
// A repository's own Git configuration, read as text the way Git reads it.
// Git itself never reads it: the inspection runs Git with a configuration of
// its own (cleanup/isolated_git.h). The text still gives the review its
// early word on why a repository is not inspected (it includes other files,
// names a program for Git to run, or is not the user's alone), and the few
// values Git needs to report the repository as it is, each checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class TGitConfigVerdict {
    gcAcceptable,   // nothing that runs a program, no includes
    gcIncludes,     // include.path or includeIf.<condition>.path
    gcNamesProgram, // a variable whose value Git runs, or a whole section of them
    gcUnreadable,   // text Git itself would refuse, or a variable outside a section
};

struct TGitConfigCheck {
    TGitConfigVerdict Verdict = TGitConfigVerdict::gcAcceptable;
    // The variable that decided, as "section.key" or "section.*.key" (the
    // repository's subsection names are not repeated).
    std::string Variable;
};

// The text of one configuration file (the repository's config or
// config.worktree). Takes any bytes.
TGitConfigCheck CheckGitConfigText(std::string_view text);

// The remote branch a local branch follows (branch.<name>.remote and .merge).
struct TGitBranchUpstream {
    std::string Branch;
    std::string Remote; // a remote's name, or "." for a local branch
    std::string Merge;  // a reference below "refs/"
};

// Where a remote's branches are kept (remote.<name>.fetch).
struct TGitRemoteRefspecs {
    std::string Remote;
    std::vector<std::string> Fetch; // "[+]refs/...:refs/...", at most one "*" a side
};

// What the inspection's own configuration takes over from the repository's:
// the repository's format, the file system's booleans and which branches
// follow which, as data; never a program, a file, an address or a remote
// helper. A value that does not pass its check is left out, so that Git
// reports less (a branch without its upstream), never more.
struct TGitCarriedSettings {
    bool Sha256Objects = false; // format version 1 with extensions.objectformat = sha256
    std::optional<bool> FileMode;
    std::optional<bool> Symlinks;
    std::optional<bool> IgnoreCase;
    std::vector<TGitBranchUpstream> Upstreams;
    std::vector<TGitRemoteRefspecs> Remotes;
    // The first remote.origin.url, for the review to show; Git never gets it.
    std::string OriginUrl;
};

TGitCarriedSettings ReadGitCarriedSettings(std::string_view text);

// Who besides its owner may have changed the repository's Git folder and
// configuration for the inspection to go on.
enum class TGitWriters {
    gwNotOthers, // the owner and the group (the user's own session)
    gwOwnerOnly, // nobody else, nor anyone an access control list names (elevated)
};

struct TGitRepositoryCheck {
    // Why the inspection refuses the repository; "" when it may run Git on it.
    std::string Refusal;
    TGitCarriedSettings Settings;
};

// The repository folder and its ".git" folder must be real folders (no
// symbolic link on the way) owned by `ownerUid` that only `writers` may
// change; ".git" must not borrow another repository's Git folder
// (commondir); its config and config.worktree, when present, must be
// regular files of that owner, as only `writers` may change them, no larger
// than a configuration needs to be, whose text CheckGitConfigText accepts.
// The settings are read from the config. No file the configuration names is
// ever opened.
TGitRepositoryCheck CheckRepositoryConfiguration(const std::string& repositoryPath, uint32_t ownerUid,
                                                 TGitWriters writers);

} // namespace bh
