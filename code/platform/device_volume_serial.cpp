#include "platform/device_volume_serial.h"

#include "platform/mount_table.h"
#include "platform/volume_info.h"

#include <sys/sysmacros.h>

namespace bh {

bool TryGetVolumeSerialOfDevice(uint64_t device, uint32_t& serial) {
    serial = 0;
    for (const TMountEntry& mount : ReadMountTable()) {
        if (makedev(mount.Major, mount.Minor) == device) {
            serial = GetVolumeSerialNumber(mount);
            return true;
        }
    }
    return false;
}

} // namespace bh
