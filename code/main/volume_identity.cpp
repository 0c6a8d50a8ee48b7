/*
 * Tells whether a remembered mount point still holds its volume, refusing a root that now resolves
 * to another mount point.
 */
#include "main/volume_identity.h"

#include "platform/volume_info.h"

namespace bh {

bool IsSameVolume(const std::string& volumeRoot, uint32_t serialNumber) {
    if (volumeRoot.empty())
        return false;
    std::optional<TMountEntry> mount = GetMountOfPath(volumeRoot);
    if (!mount || mount->MountPoint != volumeRoot)
        return false;
    return GetVolumeSerialNumber(*mount) == serialNumber;
}

} // namespace bh
