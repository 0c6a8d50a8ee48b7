/*
 * Ties a volume to its mount point and serial number, and checks later whether that pair still
 * holds.
 */
#include "session/volume_identity.h"

#include "platform/disk_space.h"
#include "platform/volume_info.h"

namespace bh {

bool IsSameVolume(const std::string& volumeRoot, uint32_t serialNumber) {
    if (volumeRoot.empty())
        return false;
    std::optional<TMountEntry> mount = GetMountOfPath(volumeRoot);
    // The mount found must sit at the root itself: if "/" were found for "/media/usb", its serial
    // number would belong to another volume.
    if (!mount || mount->MountPoint != volumeRoot)
        return false;
    return GetVolumeSerialNumber(*mount) == serialNumber;
}

bool GetVolumeIdentity(const std::string& path, std::string& volumeRoot, uint32_t& serialNumber) {
    std::string root = GetVolumePathName(path);
    if (root.empty())
        return false;
    std::optional<TMountEntry> mount = GetMountOfPath(root);
    if (!mount || mount->MountPoint != root)
        return false;
    // Both results are written only here, so a failed call leaves the caller's values as they
    // were.
    volumeRoot = std::move(root);
    serialNumber = GetVolumeSerialNumber(*mount);
    return true;
}

} // namespace bh
