/*
 * Walks the mount table and accepts the first mount whose device number and volume serial both
 * match; serial 0 matches nothing.
 */
#include "platform/device_volume_serial.h"

#include "platform/mount_table.h"
#include "platform/volume_info.h"

#include <sys/sysmacros.h>

namespace bh {

bool IsDeviceOfVolume(uint64_t device, uint32_t volumeSerial) {
    if (volumeSerial == 0)
        return false;
    for (const TMountEntry& mount : ReadMountTable())
        if (makedev(mount.Major, mount.Minor) == device && GetVolumeSerialNumber(mount) == volumeSerial)
            return true;
    return false;
}

} // namespace bh
