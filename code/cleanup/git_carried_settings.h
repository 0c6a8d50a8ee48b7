#pragma once
// What the inspection's own Git configuration takes over from the
// configuration Git would read for the repository (cleanup/git_configuration.h):
// every setting that changes Git's answer and names no program, as data
// (line endings and text conversion, the file system's booleans, the index's
// format, split index, untracked cache, sparse checkout, renames, which
// branches follow which), and the excludes and attributes files Git would
// read, whose bytes the inspection copies. Never a program, an address or a
// remote helper: the filter drivers Git would run are only named, so that a
// path that needs one can be told.

#include "cleanup/git_configuration.h"

#include <optional>
#include <string>
#include <vector>

namespace bh {

// The repository's format, read from its own configuration file only (as Git
// reads it, without includes).
struct TGitRepositoryFormat {
    bool Sha256Objects = false;  // format version 1 with extensions.objectformat = sha256
    bool WorktreeConfig = false; // extensions.worktreeconfig: config.worktree is read too
    bool PartialClone = false;   // extensions.partialclone or a promisor remote: objects may be missing
    std::optional<std::string> Worktree{}; // core.worktree as written
};
TGitRepositoryFormat ReadGitRepositoryFormat(const std::vector<TGitConfigEntry>& entries);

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

struct TGitCarriedSettings {
    bool Sha256Objects = false;
    bool PartialClone = false; // never fetched here: Git fails where it needs a missing object
    // The settings taken over as they are, each the last value Git would use.
    std::vector<TGitConfigEntry> Data;
    // A branch or refspec that does not pass its check is left out, so that
    // Git reports less (a branch without its upstream), never more.
    std::vector<TGitBranchUpstream> Upstreams;
    std::vector<TGitRemoteRefspecs> Remotes;
    // The first remote.origin.url, for the review to show; Git never gets it.
    std::string OriginUrl;
    // The filter drivers given a clean or process command: Git would run them.
    std::vector<std::string> FilterDrivers;
    // The user's excludes and attributes files Git would read ("" for none).
    std::string ExcludesFile;
    std::string AttributesFile;
};

// Where the configuration's own paths start from.
struct TGitSettingPaths {
    std::string Home;       // "~"
    std::string ConfigHome; // $XDG_CONFIG_HOME: where the default files lie
    std::string WorkTree;   // a relative excludes or attributes file
};

TGitCarriedSettings CarryGitSettings(const TGitConfiguration& configuration,
                                     const TGitRepositoryFormat& format, const TGitSettingPaths& paths);

// The inspection's configuration: the carried settings, the excludes and
// attributes files it copied ("" for none), and the fixed settings that
// allow no transport, lazy fetch, fsmonitor, pager or submodule recursion.
std::string IsolatedGitConfigurationText(const TGitCarriedSettings& settings, const std::string& excludesFile,
                                         const std::string& attributesFile);

} // namespace bh
