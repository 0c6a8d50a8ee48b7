#pragma once
// The walks that bound what Git reads of a repository, made on its pinned
// folders before Git runs. Below the Git folder, everything Git reads is a
// regular file or a folder of the repository's own file system: no
// symbolic link out of it, no pipe, device or socket Git would wait on or
// read without end. In the work tree, every folder Git walks is looked at:
// no .gitignore or .gitattributes Git would wait on, a top-level
// .gitmodules Git can read, no other file system mounted inside and no
// folder deeper than Git's walk is checked to. Each walk lists names and
// types only, and reads a status only where the listing gives no type. A
// folder the reviewing user cannot list and enter is refused, named: what
// Git cannot read there could be work. Elevated for a user (`reader` set),
// that user's permission bits are read for each folder.

#include "platform/acting_user.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// How deep below a walk's folder folders are looked at; a deeper one is refused.
constexpr int kMaximumGitWalkDepth = 256;

enum class TGitWalkEnd { gwChecked, gwStopped, gwRefused };

struct TGitWalkResult {
    TGitWalkEnd End = TGitWalkEnd::gwChecked;
    std::string Refusal; // with gwRefused: why, in words
};

// The refusal of a folder of the Git folder (".git/refs") the reviewing user cannot read.
std::string GitFolderUnreadableText(const std::string& path);

// The folder open on dirFd is walked to every depth Git may read; `name`
// is how a refusal names it (".git/refs").
TGitWalkResult CheckGitDataFolder(int dirFd, const std::string& name, const std::function<bool()>& isStopped,
                                  const std::optional<TProcessIdentity>& reader);

// The work tree open on dirFd (the repository's folder).
TGitWalkResult CheckGitWorkTree(int dirFd, const std::function<bool()>& isStopped,
                                const std::optional<TProcessIdentity>& reader);

// The Git folders of submodules kept anywhere below the Git folder open on
// dirFd's "modules" (.git/modules/<name>, and inside another such folder):
// each a folder Git itself takes for a Git folder (objects and refs
// folders, and a HEAD that is a link into refs/ or a file Git takes),
// their names, at most one more than kMaximumGitModuleStores. A folder with
// objects and refs whose HEAD Git would not take is refused, named.
constexpr size_t kMaximumGitModuleStores = 100;
TGitWalkResult FindGitModuleStores(int dirFd, const std::function<bool()>& isStopped,
                                   const std::optional<TProcessIdentity>& reader,
                                   std::vector<std::string>& stores);

} // namespace bh
