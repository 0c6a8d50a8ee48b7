#pragma once
// Which volume a path is on: its mount point and 32-bit serial number, and
// whether a remembered volume is still mounted there.

#include <cstdint>
#include <string>

namespace bh {

// False with an empty root when the volume cannot be read; the serial is 0
// then too.
bool GetVolumeIdentity(const std::string& path, std::string& volumeRoot, uint32_t& serialNumber);

// True when the root is not empty, is still a mount point whose volume can be
// read, and has that serial number.
bool IsSameVolume(const std::string& volumeRoot, uint32_t serialNumber);

} // namespace bh
