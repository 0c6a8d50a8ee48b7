#pragma once
// Preparing paths for file functions and finding the programs the system starts.

#include "platform/file_system.h" // GetFileSizeFromPath

#include <string>

namespace bh {

// Linux has no long-path prefix: the path comes back unchanged.
inline std::string AddLongPathPrefix(const std::string& path) {
    return path;
}

// The full path of a tool in the absolute directories of PATH ("xdg-open",
// "bin/tool"). Raises EArgumentException "A relative Windows executable path
// is required." for an empty or rooted path, "Parent-directory segments are
// not allowed in a Windows executable path." for a ".." segment and "Illegal
// characters in path." for a NUL; EInOutError when no directory holds it.
std::string ResolveWindowsExecutablePath(const std::string& relativePath);

} // namespace bh
