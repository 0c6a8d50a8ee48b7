#pragma once
// Whether the inspection may run Git on a repository, and what it takes
// from the repository for that. The repository folder and its ".git" are
// pinned from "/" (no symbolic link on the way) and must be the acting
// user's, changeable by nobody else (as root, not by a group that has other
// members, nor through an access control list), with a Git folder of their
// own (no commondir). Its HEAD is read, and the configuration Git would read
// for it (cleanup/git_configuration.h) is gathered: the repository's files
// from the pinned Git folder, the system's and the user's by name, each only
// as a regular file within limits and, elevated for a user, only where that
// user may read it. From it come the settings carried over
// (cleanup/git_carried_settings.h) and the bytes of the excludes and
// attributes files Git would read. Nothing here runs a program.

#include "cleanup/git_carried_settings.h"
#include "platform/acting_user.h"
#include "platform/safe_directory_path_pin.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bh {

// Who besides its owner may change the repository for the inspection to go on.
enum class TGitWriters {
    gwNotOthers, // the owner and the group (the user's own session)
    gwOwnerOnly, // nobody else (elevated): the group only where it has no other member
};

struct TGitRepositoryCheckOptions {
    std::string Repository; // the normalised path of a folder with a ".git" folder
    TActingUser User;       // whose repository it must be, whose home and configuration count
    TGitWriters Writers = TGitWriters::gwNotOthers;
    // Elevated for the user: a file the configuration names is read only
    // where the user could read it.
    bool ReadAsUser = false;
    std::string SystemConfigFile = "/etc/gitconfig";
    std::string SystemAttributesFile = "/etc/gitattributes";
    // Asked while the configuration is read; true ends the check (Stopped).
    std::function<bool()> IsStopped{};
};

struct TGitRepositoryCheck {
    // Why the inspection refuses the repository; "" when it may run Git on it.
    std::string Refusal;
    bool Stopped = false; // asked to stop before the check ended
    // core.worktree names this other folder: Git would report it as the
    // repository's root, and nothing else is gathered.
    std::string OtherWorkTree;
    std::unique_ptr<TSafeDirectoryPathPin> RepositoryFolder;
    std::unique_ptr<TSafeDirectoryPathPin> GitFolder;
    std::string Head; // the bytes of .git/HEAD
    TGitCarriedSettings Settings;
    // The bytes Git would read as the user's excludes, and as the system's
    // and the user's attributes; nothing where there is no such file.
    std::optional<std::string> Excludes;
    std::optional<std::string> Attributes;
};

TGitRepositoryCheck CheckGitRepository(const TGitRepositoryCheckOptions& options);

// A submodule's Git folder kept in a checked repository's Git folder
// (.git/modules/<name>), for its history only: pinned from that folder, the
// user's like the repository, its HEAD read and its object format carried;
// no work tree (RepositoryFolder stays empty) and no configuration else.
TGitRepositoryCheck CheckGitModuleStore(const TGitRepositoryCheckOptions& options,
                                        const TSafeDirectoryPathPin& gitFolder, const std::string& name);

// The largest configuration, excludes or attributes file read.
constexpr int64_t kMaximumGitSettingsFileSize = 1 << 20;

// A file a configuration names, as TGitNamedFileReader gives it: missing
// (or unreadable), a folder, refused (another kind of file, or larger than
// the limit), or its bytes. `reader` set: only where that user may read it.
TGitNamedFile ReadNamedGitFile(const std::string& path, const std::optional<TProcessIdentity>& reader);

} // namespace bh
