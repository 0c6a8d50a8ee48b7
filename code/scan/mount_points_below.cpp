/*
 * Groups the mount points strictly below a root by the folder that holds them, so that a listing
 * can find those of a folder by its path.
 */
#include "scan/mount_points_below.h"

#include "platform/directory_path.h"
#include "platform/file_system.h"

#include <algorithm>

namespace bh {

TMountPointsBelow::TMountPointsBelow(const std::vector<TMountEntry>& mounts, const std::string& rootPath) {
    for (const TMountEntry& mount : mounts) {
        const std::string& point = mount.MountPoint;
        if (point == rootPath || !IsPathWithinRoot(point, rootPath))
            continue;
        const std::string folder = ExtractFileDir(point);
        // Seen only where the mount it was mounted on is the one seen at its folder.
        const TMountEntry* holder = FindMountOf(mounts, folder);
        // If another mount now covers /a, the mount found for /a is the covering one; its id
        // differs from the parent id of an older mount at /a/b, which is left out.
        if (!holder || holder->MountId != mount.ParentId)
            continue;
        TListedMountPoints& listed = fByFolder[folder];
        if (listed.Names.empty()) {
            listed.FolderPath = folder;
            listed.AnswerWithinMs = kMountPointAnswerWithinMs;
            fFolderNames.insert(ExtractFileName(folder));
        }
        std::string name = ExtractFileName(point);
        // A point that the table lists twice gives its name once.
        if (std::find(listed.Names.begin(), listed.Names.end(), name) == listed.Names.end())
            listed.Names.push_back(std::move(name));
    }
}

TMountPointsBelow TMountPointsBelow::Read(const std::string& rootPath) {
    return TMountPointsBelow(ReadMountTable(), rootPath);
}

std::string MountPointNotReadText(const std::string& mountPoint) {
    return mountPoint + " does not answer: the folder was not read.";
}

} // namespace bh
