#pragma once
// Whether a remembered volume (a scan target's mount point and serial
// number) is still mounted there.

#include <cstdint>
#include <string>

namespace bh {

// True when the root is not empty, is still a mount point whose volume can be
// read, and has that serial number.
bool IsSameVolume(const std::string& volumeRoot, uint32_t serialNumber);

// The mount point that holds the path and its volume's serial number; false
// when either cannot be read.
bool GetVolumeIdentity(const std::string& path, std::string& volumeRoot, uint32_t& serialNumber);

} // namespace bh
