#pragma once
// Git run on a repository from outside as on hostile input. Git never looks
// for the repository itself (--git-dir and --work-tree name it) and reads no
// configuration that the repository, the user or the system carries: its
// Git folder is a private folder of ours holding a configuration we write, a
// copy of the repository's HEAD, info/exclude and info/attributes (regular
// files only), and links to its objects, references, logs, index, shallow
// list and worktrees, which Git reads as data. That configuration allows no
// transport (so nothing is fetched lazily either) and names no hook,
// fsmonitor, pager, helper, filter, external diff, text conversion or file;
// its only values from the repository are the checked ones of
// TGitCarriedSettings. Every Git call of the repository inspection goes
// through one, so none can forget a part of this.

#include "cleanup/git_config_check.h"
#include "platform/acting_user.h"
#include "platform/captured_process.h"
#include "platform/private_temp_folder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct TIsolatedGitOptions {
    std::string Git;        // the program's full path
    std::string Repository; // the normalised path of a repository with a ".git" folder
    TGitCarriedSettings Settings;
    // Elevated for a user: the private folder is theirs, and Git runs as them.
    std::optional<TActingUser> RunAs{};
    // Asked while the work tree is looked over; true ends the preparation.
    std::function<bool()> IsStopped{};
};

class TIsolatedGit {
public:
    // Prepares the private Git folder. The work tree must hold no
    // .gitignore, .gitattributes or .gitmodules that is not a regular file
    // (Git opens them by name and would wait on a FIFO). Throws
    // std::runtime_error with the reason the repository is not inspected;
    // returns with IsStopped() true when it was asked to stop.
    explicit TIsolatedGit(TIsolatedGitOptions options);
    TIsolatedGit(const TIsolatedGit&) = delete;
    TIsolatedGit& operator=(const TIsolatedGit&) = delete;

    // The argument vector of one Git call: the program, the options every
    // call takes, then `command`.
    std::vector<std::string> Arguments(const std::vector<std::string>& command) const;
    // How every call runs: the environment (none of ours that steers Git)
    // and the user.
    TCapturedProcessOptions ProcessOptions() const;

    bool IsStopped() const { return fStopped; }
    const std::string& GetGitFolder() const { return fFolder->GetPath(); }

    // The configuration written for the settings.
    static std::string ConfigurationText(const TGitCarriedSettings& settings);

private:
    void Prepare();

    TIsolatedGitOptions fOptions;
    std::unique_ptr<TPrivateTempFolder> fFolder;
    bool fStopped = false;
};

} // namespace bh
