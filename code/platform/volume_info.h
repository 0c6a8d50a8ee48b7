#pragma once
// What Windows tells of a volume, for a mounted Linux file system: its
// file-system name, serial number, space, drive type and block device.

#include "platform/mount_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// GetDriveType's numbering.
enum : uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// nfs, cifs, smb3, sshfs, 9p, fuse.sshfs and the other file systems that live on another machine.
bool IsNetworkFileSystemType(std::string_view type);

// The device number of the mount's block device: the mount's own, or for an
// anonymous one (btrfs) its source's; nothing for a file system without one.
std::optional<uint64_t> GetMountDeviceNumber(const TMountEntry& mount);

// The device node of the mount ("/dev/sda1"), or "" for a file system without one.
std::string GetMountBlockDevice(const TMountEntry& mount);

// The sysfs folder of the whole disk under the mount (/sys/devices/.../block/sda
// for /dev/sda1), or "".
std::string GetMountDiskSysfsFolder(const TMountEntry& mount);

// "NTFS" for ntfs, ntfs3 and ntfs-3g (fuseblk), "exFAT" for exfat, "FAT32" or
// "FAT" for vfat and msdos, else the mount's own type. The FAT type comes from
// the boot sector when the device can be read, else from the cluster count
// that vfat reports as the block count of statvfs (65,525 or more is FAT32).
// A fuseblk mount whose device cannot be read is named by the udev database.
std::string GetFileSystemDisplayName(const TMountEntry& mount);

// The 32-bit serial of the whole file system: the boot sector's for NTFS, FAT
// and exFAT when the device can be read; else a fold of the file-system UUID
// (/dev/disk/by-uuid, or btrfs's own folder in sysfs); else of statfs' f_fsid.
uint32_t GetFileSystemSerialNumber(const TMountEntry& mount);

// The serial of the volume the mount shows: the file system and the folder
// of it at the mount's root (mountinfo's root field). A mount of the whole
// file system has the file system's serial; a bind mount or a btrfs
// subvolume shows another folder of it and gets that serial mixed with the
// folder, so that two mounts of different folders are two volumes.
uint32_t GetVolumeSerialNumber(const TMountEntry& mount);

// The file system's serial mixed with the folder the mount shows: unchanged
// for "/" (or "") and for 0 (no serial); never 0 otherwise.
uint32_t MixMountRootIntoSerial(uint32_t fileSystemSerial, std::string_view mountRoot);

// The serial of the whole file system behind the volume mounted at
// `mountPoint` whose volume serial is `volumeSerial`; nothing when no such
// volume is mounted there now.
std::optional<uint32_t> GetFileSystemSerialOfVolume(const std::string& mountPoint, uint32_t volumeSerial);

// A UUID as udev names it, folded to 32 bits: up to 8 hex digits (FAT and
// exFAT "1234-ABCD") are the serial itself, 16 (NTFS) give the low 32 bits as
// Windows shows them, longer ones the XOR of their 32-bit words. Nothing for
// text that is not hex.
std::optional<uint32_t> FoldFileSystemUuid(std::string_view uuid);

// DRIVE_REMOTE for network file systems, DRIVE_REMOVABLE when the disk is
// marked removable in sysfs, otherwise DRIVE_FIXED.
uint32_t GetMountDriveType(const TMountEntry& mount);

// statvfs of the path: the total size and the bytes free to the caller.
bool GetVolumeSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes);

// The space of a volume as df shows it.
struct TVolumeSpace {
    uint64_t TotalBytes = 0;
    // The blocks in use (f_blocks - f_bfree): the blocks a file system keeps
    // back for root (ext4's reserve) are not among them.
    uint64_t UsedBytes = 0;
    // The bytes free to the caller (f_bavail).
    uint64_t FreeBytes = 0;
};

// statvfs of the path; nothing when it cannot be asked.
std::optional<TVolumeSpace> GetVolumeSpace(const std::string& path);

} // namespace bh
