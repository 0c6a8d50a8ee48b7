#pragma once
// The configuration Git reads for a repository, gathered as Git gathers it:
// the system's file, the user's global files and the repository's own, each
// with the files it includes (include.path, and includeIf.<condition>.path
// where the condition holds for this repository: gitdir:, gitdir/i:,
// onbranch:, hasconfig:remote.*.url:), in Git's order, so that the last
// value of a variable is the one Git uses. Nothing is run, and every file is
// read through the caller's reader, which takes regular files only; the
// reading is bounded in files and bytes and stops when asked to.

#include "cleanup/git_config_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class TGitConfigScope : uint8_t { gsSystem, gsGlobal, gsLocal, gsWorktree };

struct TGitConfigValue {
    TGitConfigEntry Entry;
    TGitConfigScope Scope = TGitConfigScope::gsLocal;
};

// A folder is its own state: Git refuses one as a configuration file or an
// excludes file, and reads one as no attributes.
enum class TGitNamedFileState : uint8_t { nfMissing, nfFolder, nfRead, nfRefused };

// What a reader found at a path that the configuration names.
struct TGitNamedFile {
    TGitNamedFileState State = TGitNamedFileState::nfMissing;
    std::string Text;         // nfRead: the bytes
    std::string ResolvedPath; // nfRead: the path with its links resolved
    std::string Refusal;      // nfRefused: why the inspection cannot go on
};
using TGitNamedFileReader = std::function<TGitNamedFile(const std::string& path)>;

struct TGitConfigSources {
    std::string SystemFile;                    // "" for none
    std::vector<std::string> GlobalFiles;      // in Git's order: the XDG file, then ~/.gitconfig
    std::string GitFolder;                     // the repository's Git folder (no link on its way)
    std::string LocalText;                     // its config
    std::optional<std::string> WorktreeText{}; // its config.worktree, when the repository uses one
    std::string Home;                          // what "~" stands for
    std::string Branch;                        // the branch HEAD names; "" when detached
    TGitNamedFileReader ReadFile;
    // Asked before each file is read; true ends the reading (Stopped).
    std::function<bool()> IsStopped{};
};

struct TGitConfiguration {
    std::vector<TGitConfigValue> Values;
    // Why Git would not read this configuration (it would stop or wait), or
    // why it cannot be read as Git reads it; "" when it can.
    std::string Refusal;
    bool Stopped = false; // asked to stop before the end

    // The last value of the variable (as Git uses a single-valued one); null without one.
    const TGitConfigEntry* Last(std::string_view variable) const;
};

TGitConfiguration ReadGitConfiguration(const TGitConfigSources& sources);

// The most files one include may nest, as Git allows.
constexpr int kMaximumGitIncludeDepth = 10;
// How often the files of a configuration may include files, and how many
// bytes they may hold in all: far beyond any written by hand.
constexpr int kMaximumGitIncludes = 1000;
constexpr int64_t kMaximumGitConfigurationBytes = int64_t(16) << 20;

// "~name/...": a file in the home of a user named so. Git looks the user up;
// Brenhavel refuses such a path in these words.
bool IsOtherUsersHomePath(std::string_view path);
std::string OtherUsersHomeText(std::string_view path);

} // namespace bh
