#pragma once
// Whether a folder on disk is a Git repository, as the clean-up checks it
// right before it moves one, and the small reads of Git's own files that the
// repository probes of the scan tree make.

#include "storage/read_cancellation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TSafeDirectoryPathPin;

// A small file read whole with one read, opened below its pinned folder,
// never through a symbolic link and only as a regular file. False without
// touching the disk when the check asks to stop; false when the file cannot
// be opened, is larger than `maximumSize`, or (for an `expectedSize` of 0 or
// more) is not of that size. An empty file gives empty text; the bytes are
// kept as they are.
bool ReadSmallTextFile(const std::string& path, int64_t expectedSize, int64_t maximumSize, std::string& text,
                       const TReadCancellationCheck& isCancelled = {});
// The same for the file `name` inside a pinned folder.
bool ReadSmallTextFileIn(const TSafeDirectoryPathPin& folder, const std::string& name, int64_t expectedSize,
                         int64_t maximumSize, std::string& text,
                         const TReadCancellationCheck& isCancelled = {});

// The path leads to a directory through directories only: it can be pinned
// from "/" down without meeting a symbolic link.
bool IsPlainDirectoryOnDisk(const std::string& path);

// Exactly 40 or 64 hexadecimal digits (either case): a commit id.
bool IsCommitIdText(std::string_view text);

// The bytes of a HEAD file as Git itself tells a repository by them: "ref:"
// (in lower case), any white space and a reference below "refs/", or 40
// hexadecimal digits at the very start. Whatever Git would not take is
// refused, so that Git never looks elsewhere for the repository.
bool IsGitHeadText(std::string_view bytes);

// True when the folder, its ".git" and the ".git" folders "objects" and
// "refs" are plain folders all the way from "/" (no symbolic link at any
// depth), and ".git/HEAD" (1 to 4096 bytes) passes IsGitHeadText. A ".git"
// file (a linked worktree or submodule) is not a repository here. Never
// raises.
bool IsGitRepositoryFolder(const std::string& folder);

} // namespace bh
