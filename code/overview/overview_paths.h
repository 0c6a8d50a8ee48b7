#pragma once
// The path rules of the overview's rows: sets of folders, captions relative to
// the scan root, and the fixed names of protected folders and of files the
// system manages. Paths compare under the scan tree's rule (byte for byte on
// trees of Linux file systems, without case on NTFS, FAT32 and exFAT trees);
// "/" contains every absolute path.

#include "platform/text.h"
#include "storage/path_keys.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bh {

// Folders kept without trailing "/", each once under the rule, in the order added.
class TOverviewPathSet {
public:
    explicit TOverviewPathSet(TNameComparison rule = TNameComparison::Exact);

    // False for an empty path or one already held.
    bool Add(std::string_view path);
    bool Contains(std::string_view path) const;
    size_t Size() const { return fPaths.size(); }
    const std::vector<std::string>& Paths() const { return fPaths; }

private:
    std::vector<std::string> fPaths;
    std::unordered_set<std::string, TPathHash, TPathEqual> fKeys;
};

// The part of `path` below `rootPath` without its leading "/"; `path` itself
// when that part is empty or the path lies outside the root.
std::string RelativeCaption(std::string_view rootPath, std::string_view path, TNameComparison rule);

// "pagefile.sys", "hiberfil.sys" and "swapfile.sys", in any case.
bool IsSystemManagedFileName(std::string_view name);

// The system folders the concentration walk passes through instead of
// listing them (Windows names, in any case, at any depth), and user profiles.
bool IsWindowsProtectedFolderName(std::string_view name);
bool IsWindowsProfileParentName(std::string_view name);
// The top folders of a Linux system, directly below a mount root.
bool IsLinuxSystemFolderName(std::string_view name);

} // namespace bh
