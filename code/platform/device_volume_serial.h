#pragma once
// The volume serial number of the file system a file lives on, found by the
// device number of the open file (st_dev) rather than by a path that could
// have changed meanwhile.

#include <cstdint>

namespace bh {

// GetVolumeSerialNumber of the mount whose device is `device`; false when
// no mount of the process has that device.
bool TryGetVolumeSerialOfDevice(uint64_t device, uint32_t& serial);

} // namespace bh
