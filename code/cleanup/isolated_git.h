#pragma once
// Git run on a repository from outside as on hostile input, and still giving
// the answer plain Git gives the repository's owner. Git never looks for the
// repository itself and reads no configuration the repository, the user or
// the system carries: its Git folder is a private folder of ours holding a
// configuration we write (the checked repository's settings carried over as
// data, cleanup/git_carried_settings.h, and nothing that names a hook,
// fsmonitor, pager, helper, filter or transport), copies of the repository's
// HEAD, index (split index included, with their times), reflogs and info
// files and of the user's excludes and attributes files, and links to its
// objects, references, shallow list and worktrees, which Git reads as data. Those links and the
// work tree lead through the repository's pinned folders (/proc/self/fd of
// descriptors Git keeps), never through its path again; and everything Git
// reads there was walked first (cleanup/git_tree_checks.h). Git runs with a
// memory limit and ends with the program; the private folder, held while in
// use, is removed after a program that was killed at its next start.
// Every Git call of the repository inspection goes through one.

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

// What Git is given of the repository.
enum class TIsolatedGitScope {
    gsWorkTree,   // the work tree, the index and the history (CheckGitRepository)
    gsHistoryOnly // the references, reflogs and objects only (CheckGitModuleStore)
};

struct TIsolatedGitOptions {
    std::string Git;        // the program's full path
    std::string Repository; // the normalised path of the checked repository
    TIsolatedGitScope Scope = TIsolatedGitScope::gsWorkTree;
    // Elevated for a user: the private folder is theirs, and Git runs as them.
    std::optional<TActingUser> RunAs{};
    // Asked while the repository is looked over and copied, from several
    // threads at once; true ends the preparation.
    std::function<bool()> IsStopped{};
};

class TIsolatedGit {
public:
    // Prepares the private Git folder from a repository that CheckGitRepository
    // accepted, or for its history a Git folder CheckGitModuleStore accepted
    // (its pinned folders are kept). Throws std::runtime_error with
    // the reason the repository is not inspected; returns with IsStopped()
    // true when it was asked to stop.
    TIsolatedGit(TIsolatedGitOptions options, TGitRepositoryCheck check);
    TIsolatedGit(const TIsolatedGit&) = delete;
    TIsolatedGit& operator=(const TIsolatedGit&) = delete;
    ~TIsolatedGit();

    // The argument vector of one Git call: the program, the options every
    // call takes, then `command`.
    std::vector<std::string> Arguments(const std::vector<std::string>& command) const;
    // How every call runs: the environment (none of ours that steers Git),
    // the user, the descriptors Git keeps, its memory limit and its end with us.
    TCapturedProcessOptions ProcessOptions() const;

    bool IsStopped() const { return fStopped; }
    // The repository's folder, pinned: what the inspection reads in the work tree goes through it.
    const TSafeDirectoryPathPin& GetRepositoryFolder() const { return *fCheck.RepositoryFolder; }
    // The repository's own Git folder, pinned.
    const TSafeDirectoryPathPin& GetRepositoryGitFolder() const { return *fCheck.GitFolder; }
    const TGitCarriedSettings& GetSettings() const { return fCheck.Settings; }
    // The submodules' Git folders kept in .git/modules, by name
    // (FindGitModuleStores); none for a submodule's Git folder itself.
    const std::vector<std::string>& GetModuleStores() const { return fModuleStores; }
    // SHA-256 of the repository's index and shared index files, as copied; "" without an index.
    const std::string& GetIndexHash() const { return fIndexHash; }
    // SHA-256 of each reflog's path and identity (device, inode, size and
    // times), as copied; "" without reflogs. Git appends to a reflog or
    // writes it anew, so a change shows there without the bytes hashed.
    const std::string& GetReflogState() const { return fReflogState; }

private:
    struct TAlternate;
    struct TGitFolderData;
    // The stages of the preparation, each false when asked to stop: the
    // walks and the copies run side by side, then the links are made.
    void Prepare();
    bool WalkGitData(TGitFolderData& data);
    bool PinBorrowedObjects(TGitFolderData& data);
    void ReadNamedFiles(TGitFolderData& data);
    bool WalkWorkTree();
    void WriteOwnFiles(int folder, const TGitFolderData& data);
    bool CopyIndex(const TGitFolderData& data);
    bool CopyReflogs(int folder);
    void LinkGitData(int folder, const TGitFolderData& data);
    void Stop();
    // Elevated for a user: whose permissions the walks read.
    std::optional<TProcessIdentity> Reader() const;

    TIsolatedGitOptions fOptions;
    TGitRepositoryCheck fCheck;
    std::vector<std::unique_ptr<TAlternate>> fAlternates;
    std::unique_ptr<TPrivateTempFolder> fFolder;
    std::string fIndexHash;
    std::string fReflogState;
    std::vector<std::string> fModuleStores;
    bool fStopped = false;
};

// The largest index (with its shared index files) the inspection copies.
constexpr int64_t kMaximumGitIndexSize = int64_t(1) << 30;
// The largest reflogs the inspection copies.
constexpr int64_t kMaximumGitReflogSize = int64_t(1) << 30;
// The most memory Git may hold in data while it inspects.
constexpr uint64_t kIsolatedGitDataLimit = uint64_t(4) << 30;

// Removes the private Git folders of earlier runs that ended without
// removing them (killed): the program's own, and as root those of the user
// it acts for. Folders of a running inspection are held and stay.
void RemoveLeftoverGitFolders();

} // namespace bh
