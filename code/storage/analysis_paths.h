#pragma once
// The path rules the analyses share. Paths are tree paths ("/" the only
// separator); two paths compare under the scan root's name rule (byte for
// byte on trees of Linux file systems, ignoring case on NTFS, FAT and exFAT
// trees). "/" is the boundary of containment: /a/Data2 is not within /a/Data.

#include "platform/mount_table.h"
#include "platform/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The path without trailing "/", except that "/" itself stays "/".
std::string_view TrimTrailingSeparators(std::string_view path);

// Path equals Folder or lies below it, both taken without trailing "/"; no
// special case for empty paths.
bool IsSameOrBelowPath(std::string_view path, std::string_view folder, TNameComparison rule);

// The same, but false when either path is empty.
bool IsPathWithin(std::string_view path, std::string_view folder, TNameComparison rule);

// Both non-empty paths lie on the same mounted file system of `mounts`, told
// from the paths alone (no disk access). Paths outside every mount count as
// one drive.
bool IsSameDrive(std::string_view pathA, std::string_view pathB, const std::vector<TMountEntry>& mounts);

// The last name of a path ("" for "/" or an empty path).
std::string_view LastPathComponent(std::string_view path);

// A CR or LF in a path: such a path cannot travel in a line-based list
// (a review list or an action data text), so no row takes it.
bool HasLineBreak(std::string_view path);

} // namespace bh
