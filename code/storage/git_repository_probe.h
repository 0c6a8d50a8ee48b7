#pragma once
// Whether a folder on disk is a Git repository, as the clean-up checks it
// right before it moves one.

#include <string>
#include <string_view>

namespace bh {

// Exactly 40 or 64 hexadecimal digits (either case): a commit id.
bool IsCommitIdText(std::string_view text);

// True when the folder, its ".git" and the ".git" folders "objects" and
// "refs" are plain folders all the way from "/" (no symbolic link at any
// depth), and ".git/HEAD" (1 to 4096 bytes) holds a symbolic reference
// ("ref:" in any letter case) or a commit id. A ".git" file (a linked
// worktree or submodule) is not a repository here. Never raises.
bool IsGitRepositoryFolder(const std::string& folder);

} // namespace bh
