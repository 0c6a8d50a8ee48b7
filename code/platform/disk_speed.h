#pragma once
// Whether the disk under a mounted file system is fast enough for a wide
// scan. The file system's own device is followed through device-mapper and
// md (their slaves) and loop devices (their backing files) down to the disks
// that hold it: it is fast when every one of them is non-rotational, or a
// virtual disk whose rotational flag means nothing (virtio, xen, vmware,
// nbd, zram). A rotational disk, a network or FUSE file system and an
// unknown device are not.

#include "platform/mount_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bh {

struct TDiskSpeed {
    bool Fast = false;
    // The device the answer was asked of ("vda", "dm-0"), "" without one.
    std::string Device;
    // How it was decided: each disk at the bottom with its kind
    // ("nvme0n1=ssd", "sda=hdd,sdb=ssd", "vda=virtio"), or the kind of file
    // system ("network", "fuse", "no block device", "unknown").
    std::string Rule;
};

// Where the answer is read from; tests give a fake sysfs tree.
struct TDiskSpeedSources {
    std::string SysfsRoot = "/sys";
    // The device number of the file system that holds a file (a loop
    // device's backing file); the real one when empty.
    std::function<std::optional<uint64_t>(const std::string& path)> DeviceOfFile;
};

TDiskSpeed ClassifyMountDiskSpeed(const TMountEntry& mount, const TDiskSpeedSources& sources = {});

} // namespace bh
