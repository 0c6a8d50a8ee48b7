#pragma once
// A path resolved one name at a time, each name looked at on the thread of
// the mount that holds it, so that a link or ".." into a mount that does not
// answer holds only that mount's thread: the walk stops where the next name
// lies on another mount and goes on on that mount's thread.

#include "platform/mount_table.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct TMountPathWalk {
    // Absolute, without links, "." or "..".
    std::string Resolved = "/";
    // The names still to resolve, in order.
    std::deque<std::string> Left;
    int32_t Links = 0;
};

// A walk of the path from "/" (a relative path from the current folder).
TMountPathWalk BeginMountPathWalk(const std::string& path);

// The mount point whose thread the walk's next look waits on: the mount
// holding its next name (a mount point is looked at by its own file
// system), or, when no name is left, the one holding the path.
std::string NextMountOfWalk(const TMountPathWalk& walk, const std::vector<TMountEntry>& mounts);

// Resolves names while they lie on `mountPoint`, following links; a name
// that is not there keeps the rest as written. Gives the mount point the walk
// goes on on, or nothing once the path is resolved and lies on this mount.
std::optional<std::string> WalkOnMount(TMountPathWalk& walk, const std::string& mountPoint,
                                       const std::vector<TMountEntry>& mounts);

// A path read below `walked` (a path as a walk resolved it) named below
// `asWritten` instead, as the user knows it; any other path as it is.
std::string NamedAsWritten(const std::string& path, const std::string& walked, const std::string& asWritten);

} // namespace bh
