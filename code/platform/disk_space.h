#pragma once
// The geometry and free space of the file system that holds a path, in the
// terms of GetDiskFreeSpace, and the mount point (volume root) of a path.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

struct TDiskFreeSpace {
    uint32_t SectorsPerCluster = 0;
    uint32_t BytesPerSector = 0;
    // Clusters available to the caller, and all clusters of the file system.
    uint64_t NumberOfFreeClusters = 0;
    uint64_t TotalNumberOfClusters = 0;
};

// A cluster is the file system's fragment size; it is split into 512-byte
// sectors when it is a multiple of 512, else it is one sector.
bool GetDiskFreeSpace(const std::string& path, TDiskFreeSpace& space, DWORD* error = nullptr);

// The mount point of the file system that holds `path` (the topmost folder
// on the way up that is on the same device), or "" when it cannot be read.
std::string GetVolumePathName(const std::string& path);

// The device number of the file system that holds `path`; 0 when unknown.
uint64_t GetPathDevice(const std::string& path);

} // namespace bh
