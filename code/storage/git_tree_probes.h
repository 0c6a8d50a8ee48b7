#pragma once
// Git repositories and linked worktrees found in the scan tree. The tree
// answers wherever it can; the few small Git files read from disk are read
// whole in one read, only below pinned folders and never through a link.

#include <string>

namespace bh {

class TDevelopmentContext;
class TIndexedFile;
class TIndexedFolder;

// A scanned ".git" folder is a repository's: usable and completely scanned,
// it holds "objects" and "refs" folders and a "HEAD" file of 1 to 4096 bytes
// whose text (read while the three folders are pinned, of the size the scan
// found) is a symbolic reference ("ref:" in any letter case) or a commit id.
bool IsGitDirectoryInTree(const TIndexedFolder* gitFolder, const TDevelopmentContext& context);

// The nearest scanned folder at or above `folderPath`, up to the scan root,
// whose ".git" folder passes IsGitDirectoryInTree; else `defaultRoot`, and
// without one `folderPath` (both without a trailing "/"). Answers are cached
// for every folder visited.
std::string GetRepositoryRoot(const std::string& folderPath, const std::string& defaultRoot,
                              TDevelopmentContext& context);

// The folder, whose ".git" entry is the file `gitFile`, is a linked worktree:
// the file says "gitdir:" and an administrative folder that lies in the
// "worktrees" folder of a ".git" folder, reached through directories only,
// whose "commondir" names that ".git" folder and whose "gitdir" names this
// very ".git" file.
bool IsLinkedWorktreeFolder(const TIndexedFolder* folder, const TIndexedFile* gitFile,
                            const TDevelopmentContext& context);

} // namespace bh
