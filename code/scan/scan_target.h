#pragma once
// What one scan is about, found once when the scan is requested: the scanned
// folder made absolute and resolved (a symbolic link given as the folder, or
// met on its way, is followed once, here, and never again), the folder's own
// device and inode, and the file system that holds it: mount point, block
// device, name, serial, drive type, disk speed and space. The scan command,
// its workers, the volume readers and the tree root all read this one value;
// none of them asks the system again.

#include "platform/directory_identity.h"
#include "platform/disk_space.h"
#include "platform/raw_device.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

struct TScanTarget {
    // The folder to scan, absolute and without symbolic links; a path that
    // does not exist keeps its missing part as written.
    std::string RootPath{};
    // The root folder's device and inode when the scan was requested; 0 and 0
    // when it could not be read.
    uint64_t RootDevice = 0;
    uint64_t RootInode = 0;

    // The file system that holds the root; "" and 0 when there is none.
    std::string MountPoint{};
    // The block device to read it from, "" when it has none; for a block
    // device or an image file named as the root, the root itself.
    std::string Device{};
    std::string FileSystemType{}; // the mount's own type ("ext4", "vfat", "fuseblk")
    std::string FileSystemName{}; // "NTFS", "FAT32", "exFAT", else the type
    uint32_t SerialNumber = 0;
    uint32_t DriveType = 0; // DRIVE_* of platform/volume_info.h, DRIVE_UNKNOWN without a mount

    // The disk speed (platform/disk_speed.h): fast disks are scanned with
    // twice the processor count of tasks, others with 2.
    bool FastDisk = false;
    std::string DiskDevice{}; // the device the speed was asked of
    std::string DiskRule{};   // how it was decided

    // Cluster geometry and free space; SpaceError is 0 when they were read.
    TDiskFreeSpace Space{};
    DWORD SpaceError = ERROR_NOT_READY;

    bool HasSpace() const { return SpaceError == ERROR_SUCCESS; }
    uint64_t GetClusterSize() const { return uint64_t{Space.SectorsPerCluster} * Space.BytesPerSector; }
    uint64_t GetTotalBytes() const { return Space.TotalNumberOfClusters * GetClusterSize(); }
    uint64_t GetFreeBytes() const { return Space.NumberOfFreeClusters * GetClusterSize(); }

    // The root is a mount point.
    bool IsDriveRoot() const { return !MountPoint.empty() && MountPoint == RootPath; }
    // A mount point of a removable or fixed drive; of a fixed one.
    bool IsLocalDriveRoot() const;
    bool IsFixedDriveRoot() const;
    // The limit on enumeration tasks: twice the processor count on a fast
    // disk, else 2.
    int32_t GetTaskLimit() const;
    // The root folder's identity, for checks before later work below it.
    TCacheRootIdentity GetRootIdentity() const;
    // The volume as the readers open it.
    TVolumeDevice GetVolumeDevice() const;
};

// The path made absolute with symbolic links, "." and ".." resolved; a path
// that does not exist resolves its existing part and keeps the rest as
// written. Empty for an empty path.
std::string ResolveScanRoot(const std::string& path);

// Everything of the target, read from the system now: the mount table once,
// the root's status, the disk's sysfs entries and the file system's space.
// Never raises; what cannot be read stays empty.
TScanTarget MakeScanTarget(const std::string& path);

// "Root=\"...\"; Device=\"...\"; Rule=\"...\"; TaskLimit=16": the disk-speed
// decision for the log.
std::string DescribeDiskSpeed(const TScanTarget& target);

} // namespace bh
