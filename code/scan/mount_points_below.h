#pragma once
// The mount points below a scanned folder, taken from the mount table when
// its listing begins, by the folder that holds each. The listing reads their
// status off its thread, bounded (platform/mount_point_status.h): a mount
// that does not answer, as a dead network mount, holds the scan a few seconds
// at most, and its folder is left out as not read.

#include "platform/directory_enumerator.h"
#include "platform/mount_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bh {

// How long a listing waits for a mount point's status before it goes on without it.
constexpr uint32_t kMountPointAnswerWithinMs = 5000;

class TMountPointsBelow {
public:
    TMountPointsBelow() = default;
    // Those of the mounts that lie below `rootPath` (resolved) and are seen
    // there: a mount hidden by another mounted over its parent is left out.
    TMountPointsBelow(const std::vector<TMountEntry>& mounts, const std::string& rootPath);
    // From the process's mount table now.
    static TMountPointsBelow Read(const std::string& rootPath);

    // The mount points of the folder named `name` whose path `path()` gives
    // (asked only for a folder that may hold some), or null.
    template <typename TPathFunc>
    const TListedMountPoints* In(std::string_view name, const TPathFunc& path) const {
        if (fByFolder.empty() || !fFolderNames.contains(std::string(name)))
            return nullptr;
        auto found = fByFolder.find(path());
        return found == fByFolder.end() ? nullptr : &found->second;
    }
    // The mount points of the folder at `path`, or null.
    const TListedMountPoints* In(const std::string& path) const {
        auto found = fByFolder.find(path);
        return found == fByFolder.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<std::string, TListedMountPoints> fByFolder;
    // The names of those folders (the last part of their paths).
    std::unordered_set<std::string> fFolderNames;
};

// The text of a scan's failed folder that a mount point that did not answer left out.
std::string MountPointNotReadText(const std::string& mountPoint);

} // namespace bh
