#pragma once
// The mounted file systems of the process (/proc/self/mountinfo). A "drive" is
// a mounted file system and its root is the mount point.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TMountEntry {
    int MountId = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;           // the folder of the file system mounted here ("/" for all of it)
    std::string MountPoint;     // with its escapes decoded
    std::string FileSystemType; // "ext4", "vfat", "fuseblk", ...
    std::string Source;         // "/dev/sda1", "server:/export", "tmpfs", ...
};

// The entries of a mountinfo text in its order; malformed lines are skipped.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// Decodes the octal escapes ("\040" for a blank) that mountinfo puts in its fields.
std::string DecodeMountInfoField(std::string_view field);

// The mount table of the process; empty when it cannot be read.
std::vector<TMountEntry> ReadMountTable();

// The entry whose mount point is the longest one containing `resolvedPath` (an
// absolute path without symbolic links). Of stacked mounts on one point the
// last listed, the visible one, wins.
const TMountEntry* FindMountOf(const std::vector<TMountEntry>& mounts, std::string_view resolvedPath);

// The absolute path without symbolic links, "." or ".."; a path that does not
// exist resolves its longest existing part and keeps the rest as written.
// Empty when nothing of it resolves.
std::string ResolvePathForMounts(const std::string& path);

// True when a file system is mounted on the folder `resolvedPath` or on a
// folder below it.
bool HasMountAtOrBelow(const std::vector<TMountEntry>& mounts, std::string_view resolvedPath);

// The mount that holds the path, read from the current mount table.
std::optional<TMountEntry> GetMountOfPath(const std::string& path);

// The mount point that holds the path ("" when none).
std::string GetMountPointOfPath(const std::string& path);

// The same for a path already resolved (a path of the scan tree), from the
// mount table alone: a file system that does not answer is never asked.
std::string MountPointHoldingResolvedPath(const std::string& resolvedPath);
// The same for each path, from one reading of the mount table.
std::vector<std::string> MountPointsHoldingResolvedPaths(const std::vector<std::string>& resolvedPaths);

} // namespace bh
