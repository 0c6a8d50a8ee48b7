#pragma once
// Whether the file system a file lives on is a given volume, found by the
// device number of the open file (st_dev) rather than by a path that could
// have changed meanwhile.

#include <cstdint>

namespace bh {

// True when a mount of the process whose device is `device` shows the volume
// of that serial (GetVolumeSerialNumber). One file system mounted at two
// places has one device and may be two volumes: any of its mounts counts.
bool IsDeviceOfVolume(uint64_t device, uint32_t volumeSerial);

} // namespace bh
