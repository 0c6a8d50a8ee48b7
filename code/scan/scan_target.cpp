/*
 * MakeScanTarget resolves the path first, since the status, the mount lookup and the space query
 * all start from the resolved RootPath. A query that fails does not stop the later ones; its
 * fields keep their defaults or, for the space, an error code. The members then answer from the
 * stored fields alone: without a mount point the drive-root tests are false, and without a fast
 * disk the task limit is 2.
 */
#include "scan/scan_target.h"

#include "platform/disk_speed.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/thread_pool.h"
#include "platform/volume_info.h"

namespace bh {

bool TScanTarget::IsLocalDriveRoot() const {
    return IsDriveRoot() && (DriveType == DRIVE_FIXED || DriveType == DRIVE_REMOVABLE);
}

bool TScanTarget::IsFixedDriveRoot() const {
    return IsDriveRoot() && DriveType == DRIVE_FIXED;
}

int32_t TScanTarget::GetTaskLimit() const {
    return FastDisk ? 2 * GetLogicalProcessorCount() : 2;
}

TCacheRootIdentity TScanTarget::GetRootIdentity() const {
    return MakeDirectoryIdentity(RootPath, RootDevice, RootInode);
}

// Device equals RootPath when the root is itself a block device or an image file, and the mount
// that merely holds that file must not be used. An image "/home/a.img" gives that path twice; a
// folder on "/dev/sda2" mounted at "/home" gives "/home" and "/dev/sda2".
TVolumeDevice TScanTarget::GetVolumeDevice() const {
    if (!Device.empty() && Device == RootPath)
        return {RootPath, RootPath};
    return {MountPoint, Device};
}

std::string ResolveScanRoot(const std::string& path) {
    return ResolvePathForMounts(path);
}

TScanTarget MakeScanTarget(const std::string& path) {
    TScanTarget target;
    target.RootPath = ResolveScanRoot(path);
    if (target.RootPath.empty())
        target.RootPath = NormalizePath(path);
    TFileStatus status;
    const bool found = StatPath(target.RootPath, status) == ERROR_SUCCESS;
    if (found) {
        target.RootDevice = status.Device;
        target.RootInode = status.Inode;
    }
    std::vector<TMountEntry> mounts = ReadMountTable();
    if (const TMountEntry* mount = FindMountOf(mounts, target.RootPath)) {
        target.MountPoint = mount->MountPoint;
        target.Device = GetMountBlockDevice(*mount);
        target.FileSystemType = mount->FileSystemType;
        target.FileSystemName = GetFileSystemDisplayName(*mount);
        target.SerialNumber = GetVolumeSerialNumber(*mount);
        target.DriveType = GetMountDriveType(*mount);
        TDiskSpeed speed = ClassifyMountDiskSpeed(*mount);
        target.FastDisk = speed.Fast;
        target.DiskDevice = speed.Device;
        target.DiskRule = speed.Rule;
    }
    // A block device or an image file named directly is the volume itself.
    if (found && status.Kind != fkDirectory)
        target.Device = target.RootPath;
    DWORD error = ERROR_SUCCESS;
    if (GetDiskFreeSpace(target.RootPath, target.Space, &error))
        target.SpaceError = ERROR_SUCCESS;
    else
        target.SpaceError = error == ERROR_SUCCESS ? ERROR_NOT_READY : error;
    return target;
}

std::string DescribeDiskSpeed(const TScanTarget& target) {
    return "Root=\"" + target.RootPath + "\"; Device=\"" + target.DiskDevice + "\"; Rule=\"" +
           target.DiskRule + "\"; TaskLimit=" + std::to_string(target.GetTaskLimit());
}

} // namespace bh
