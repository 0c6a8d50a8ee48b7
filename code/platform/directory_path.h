#pragma once
// Path helpers of the safe directory services. Paths are absolute POSIX
// paths; "/" is the root of every chain. No length limit applies: deep paths
// are reached one component at a time, relative to open descriptors.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The absolute form of a folder path: resolved against the current folder,
// "." and ".." resolved by name, doubled and trailing "/" removed ("/" stays
// "/"). "" when the path is empty, blank or holds a NUL byte, or the current
// folder cannot be read.
std::string NormalizeDirectoryPath(const std::string& path);

// The path as given when it is absolute, else below the current folder,
// nothing resolved ("." and links stay for the one who resolves them).
std::string MakePathAbsolute(const std::string& path);

// "/" followed by every ancestor of a normalised path and the path itself,
// from the root down; empty when the path is not absolute.
std::vector<std::string> GetDirectoryChain(const std::string& path);

// True when Path equals Root or lies below it; names compare byte for byte.
bool IsPathWithinRoot(std::string_view path, std::string_view root);

// The path with every symbolic link resolved, fit for deciding whether two
// paths name the same file; the absolute path when it cannot be resolved.
// Raises EArgumentException for an empty path or one holding a NUL byte.
std::string ResolveFinalPath(const std::string& path);

// Where the folder open on `fd` lies now, whatever was renamed since it was
// opened, as the kernel names it; "" when it was removed or cannot be told.
std::string GetPathOfOpenFolder(int fd);

} // namespace bh
