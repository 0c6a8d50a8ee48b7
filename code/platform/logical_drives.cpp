/*
 * Turns mount table entries into the sorted list of drive roots. SelectLogicalDriveRoots works in
 * passes over its argument: it keeps one mount per point, drops what is no drive or is already
 * shown by an accepted one, then sorts the points. GetLogicalDriveRoots feeds it the table as read
 * at the moment of the call.
 */
#include "platform/logical_drives.h"

#include "platform/directory_path.h"
#include "platform/text.h"
#include "platform/volume_info.h"

#include <algorithm>
#include <string_view>

namespace bh {

namespace {

constexpr std::string_view kPseudoTypes[] = {
    "proc",        "sysfs",      "cgroup", "cgroup2",  "devtmpfs",  "devpts",  "mqueue",    "debugfs",
    "tracefs",     "securityfs", "pstore", "bpf",      "configfs",  "fusectl", "hugetlbfs", "autofs",
    "binfmt_misc", "rpc_pipefs", "nsfs",   "efivarfs", "selinuxfs", "ramfs",   "tmpfs",     "squashfs",
    "overlay",     "aufs",       "nfsd",   "rootfs",   "none",
};

constexpr std::string_view kSystemAreas[] = {
    "/proc", "/sys", "/dev", "/run", "/snap", "/var/snap", "/var/lib/docker", "/var/lib/containers"};

bool IsInSystemArea(std::string_view mountPoint) {
    // Tested first because /run/media lies below /run and would otherwise match that area.
    if (IsPathWithinRoot(mountPoint, "/run/media"))
        return false;
    for (std::string_view area : kSystemAreas)
        if (IsPathWithinRoot(mountPoint, area))
            return true;
    return false;
}

bool IsDriveType(const TMountEntry& mount) {
    const std::string& type = mount.FileSystemType;
    // Must come before the search below, where both types are listed as pseudo types.
    if ((type == "tmpfs" || type == "ramfs") && mount.MountPoint == "/tmp")
        return true;
    if (IsNetworkFileSystemType(type))
        return false;
    // A prefix test: "fuse.sshfs" is turned away, while "fuseblk" has no dot and goes on.
    if (type.rfind("fuse.", 0) == 0)
        return false;
    return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) == std::end(kPseudoTypes);
}

} // namespace

std::vector<std::string> SelectLogicalDriveRoots(const std::vector<TMountEntry>& mounts) {
    // The visible mount of each point: the last one listed.
    std::vector<const TMountEntry*> visible;
    for (const TMountEntry& mount : mounts) {
        auto same = std::find_if(visible.begin(), visible.end(), [&](const TMountEntry* other) {
            return other->MountPoint == mount.MountPoint;
        });
        // Replacing in place keeps the point's first position, and the duplicate test below
        // depends on that order.
        if (same != visible.end())
            *same = &mount;
        else
            visible.push_back(&mount);
    }
    std::vector<const TMountEntry*> drives;
    for (const TMountEntry* mount : visible) {
        bool drive = mount->MountPoint == "/" || (IsDriveType(*mount) && !IsInSystemArea(mount->MountPoint));
        if (!drive)
            continue;
        // Only drives accepted so far are compared: with root "/" of a device accepted, a later
        // mount of its "/home" is dropped.
        bool shownElsewhere = std::any_of(drives.begin(), drives.end(), [&](const TMountEntry* other) {
            return other->Major == mount->Major && other->Minor == mount->Minor &&
                   IsPathWithinRoot(mount->Root, other->Root) &&
                   other->FileSystemType == mount->FileSystemType;
        });
        if (!shownElsewhere)
            drives.push_back(mount);
    }
    std::vector<std::string> roots;
    for (const TMountEntry* mount : drives)
        roots.push_back(mount->MountPoint);
    // Points that differ only in case, such as /Data and /data, keep their table order.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const std::string& a, const std::string& b) { return CompareTextAscii(a, b) < 0; });
    return roots;
}

std::vector<std::string> GetLogicalDriveRoots() {
    return SelectLogicalDriveRoots(ReadMountTable());
}

} // namespace bh
