/*
 * Answers Windows-style questions about a mounted Linux file system from its mount table entry,
 * using the boot sector, udev's database and links, sysfs and statvfs. A mount is first turned
 * into a device number, which leads to the kernel's device name, the node to read the boot sector
 * from and the sysfs folder of the disk. Names and serials are sought from the most exact source
 * to the weakest, so a failed read falls through to the next source. No result is kept here
 * between calls.
 */
#include "platform/volume_info.h"

#include "platform/blocking_check.h"
#include "platform/boot_sector.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace bh {

namespace {

// Matching is exact and case-sensitive. FUSE file systems are listed with their subtype, so a
// plain "fuse" does not match.
constexpr std::array kNetworkTypes = {
    "nfs",   "nfs4",       "cifs",        "smb3",      "smbfs",          "ncpfs",
    "9p",    "afs",        "ceph",        "glusterfs", "lustre",         "davfs",
    "sshfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs",
};

std::string ReadFirstLine(const std::string& path) {
    auto bytes = ReadFileBytes(path);
    if (!bytes)
        return {};
    // Sysfs ends its values with a line break; left in, "1\n" would not equal the "1" that
    // GetMountDriveType compares with.
    auto end = bytes->find('\n');
    return end == std::string::npos ? *bytes : bytes->substr(0, end);
}

// The entry is a link named major:minor, "8:1" for example, so it must be resolved before its
// parent folder means anything.
std::string SysDevFolder(dev_t device) {
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A value of the udev database entry of a block device ("E:ID_FS_TYPE=ntfs").
std::string UdevProperty(dev_t device, const std::string& name) {
    auto text = ReadFileBytes("/run/udev/data/b" + std::to_string(major(device)) + ":" +
                              std::to_string(minor(device)));
    if (!text)
        return {};
    // The closing "=" keeps a longer key with the same beginning from matching.
    std::string wanted = "E:" + name + "=";
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos)
            end = text->size();
        // Compared only at the start of a line. "E:ID_FS_TYPE=" has 13 characters, so the line
        // "E:ID_FS_TYPE=ntfs" returns its last 4.
        if (text->compare(pos, wanted.size(), wanted) == 0)
            return text->substr(pos + wanted.size(), end - pos - wanted.size());
        pos = end + 1;
    }
    return {};
}

std::optional<TBootSectorInfo> ReadMountBootSector(const TMountEntry& mount) {
    std::string device = GetMountBlockDevice(mount);
    if (device.empty())
        return std::nullopt;
    auto sector = ReadBootSector(device);
    if (!sector)
        return std::nullopt;
    return ParseBootSector(*sector);
}

std::string FatNameFromClusterCount(const std::string& mountPoint) {
    struct statvfs st {};
    CheckMayBlock("statvfs");
    // This is the last source for a FAT name, so a failed query still yields one.
    if (::statvfs(mountPoint.c_str(), &st) != 0)
        return "FAT32";
    return st.f_blocks >= 65525 ? "FAT32" : "FAT";
}

// The kernel's name of a block device ("sda1", "loop0"), from its sysfs uevent; "" when unknown.
std::string KernelDeviceName(dev_t device) {
    std::string uevent = ReadFileBytes(SysDevFolder(device) + "/uevent").value_or("");
    auto at = uevent.find("DEVNAME=");
    if (at == std::string::npos)
        return {};
    auto end = uevent.find('\n', at);
    // Skips the 8 characters of "DEVNAME=" and stops before the line break:
    // "DEVNAME=sda1\nDEVTYPE=partition" gives "sda1".
    return uevent.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

std::optional<std::string> FindFileSystemUuid(dev_t device) {
    DIR* dir = ::opendir("/dev/disk/by-uuid");
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // stat follows the link to the device node, whose st_rdev is the device it stands for;
        // st_dev would be the file system that holds the node. A dangling link fails here and is
        // passed over.
        if (::stat(("/dev/disk/by-uuid/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == device) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// btrfs names each file system's folder in sysfs after its UUID and lists its
// devices in it by kernel name; this finds the UUID where udev keeps no links.
std::optional<std::string> FindBtrfsUuid(dev_t device) {
    const std::string kernelName = KernelDeviceName(device);
    // The name becomes the last component of the path tested below. An empty one would test the
    // "devices" folder itself and match the first file system found.
    if (kernelName.empty() || kernelName.find('/') != std::string::npos)
        return std::nullopt;
    DIR* dir = ::opendir("/sys/fs/btrfs");
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // A UUID with its four hyphens has 36 characters; other entries, such as "features", are
        // passed over.
        if (name.size() != 36 || name.find('/') != std::string::npos)
            continue;
        struct stat st {};
        if (::lstat(("/sys/fs/btrfs/" + name + "/devices/" + kernelName).c_str(), &st) == 0) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// FNV-1a of the text.
uint32_t HashText(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        // Where char is signed, a byte of 0x80 or more would otherwise be sign-extended and change
        // the upper 24 bits too.
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// A major number of 0 marks an anonymous device, so the search turns to the source. That counts
// only if it lies in /dev and is a block device now, which leaves out "tmpfs" or "server:/share".
std::optional<uint64_t> GetMountDeviceNumber(const TMountEntry& mount) {
    if (mount.Major != 0)
        return makedev(mount.Major, mount.Minor);
    // btrfs and a few others list an anonymous device; their source names the real one.
    struct stat st {};
    if (mount.Source.rfind("/dev/", 0) == 0 && ::stat(mount.Source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return st.st_rdev;
    return std::nullopt;
}

bool IsNetworkFileSystemType(std::string_view type) {
    for (const char* t : kNetworkTypes)
        if (type == t)
            return true;
    return false;
}

// The kernel's name goes first because the source may be an alias, such as a /dev/mapper link. The
// source serves only when sysfs gives no name.
std::string GetMountBlockDevice(const TMountEntry& mount) {
    auto device = GetMountDeviceNumber(mount);
    if (!device)
        return {};
    if (std::string name = KernelDeviceName(*device); !name.empty())
        return "/dev/" + name;
    return mount.Source.rfind("/dev/", 0) == 0 ? mount.Source : std::string();
}

std::string GetMountDiskSysfsFolder(const TMountEntry& mount) {
    auto device = GetMountDeviceNumber(mount);
    if (!device)
        return {};
    // Only the real path shows the nesting, as in .../block/sda/sda1, that the step to the parent
    // folder relies on.
    std::string folder = ResolvePathForMounts(SysDevFolder(*device));
    if (folder.empty() || !DirectoryExists(folder))
        return {};
    // A partition's folder lies inside its disk's folder.
    if (FileExists(folder + "/partition"))
        folder = ExtractFileDir(folder);
    return folder;
}

std::string GetFileSystemDisplayName(const TMountEntry& mount) {
    const std::string& type = mount.FileSystemType;
    if (type == "ntfs" || type == "ntfs3")
        return "NTFS";
    if (type == "exfat")
        return "exFAT";
    if (type == "vfat" || type == "msdos") {
        // One driver serves all FAT widths, so the mount type cannot tell them apart and the boot
        // sector has to.
        auto info = ReadMountBootSector(mount);
        if (info && info->Kind != TBootSectorKind::Unknown)
            return BootSectorFileSystemName(info->Kind);
        return FatNameFromClusterCount(mount.MountPoint);
    }
    if (type == "fuseblk" || type.rfind("fuseblk.", 0) == 0) {
        auto info = ReadMountBootSector(mount);
        if (info && info->Kind != TBootSectorKind::Unknown)
            return BootSectorFileSystemName(info->Kind);
        std::string probed;
        if (auto device = GetMountDeviceNumber(mount))
            probed = UdevProperty(*device, "ID_FS_TYPE");
        // The prefix "fuseblk." has 8 characters: "fuseblk.exfat" leaves "exfat", while a plain
        // "fuseblk" has 7 and nothing to cut.
        if (probed.empty() && type.size() > 8)
            probed = type.substr(8);
        if (probed.find("ntfs") != std::string::npos)
            return "NTFS";
        if (probed.find("exfat") != std::string::npos)
            return "exFAT";
    }
    return type;
}

std::optional<uint32_t> FoldFileSystemUuid(std::string_view uuid) {
    std::string digits;
    for (char c : uuid) {
        if (c == '-')
            continue;
        // One foreign character refuses the whole text, so the fold below never meets a negative
        // digit value.
        if (HexDigitValue(c) < 0)
            return std::nullopt;
        digits.push_back(c);
    }
    if (digits.empty())
        return std::nullopt;
    // Must come before the fold: "0123456789ABCDEF" is to give 89ABCDEF, whereas XOR of both
    // halves would give 88888888.
    if (digits.size() > 8 && digits.size() <= 16)
        digits = digits.substr(digits.size() - 8);
    // Longer UUIDs: XOR of the 32-bit words, counted from the right.
    uint32_t folded = 0;
    for (size_t end = digits.size(); end > 0;) {
        // The leftmost word may be short: 20 digits are taken as words of 8, 8 and 4.
        size_t begin = end >= 8 ? end - 8 : 0;
        uint32_t word = 0;
        for (size_t i = begin; i < end; ++i)
            word = word << 4 | static_cast<uint32_t>(HexDigitValue(digits[i]));
        folded ^= word;
        end = begin;
    }
    return folded;
}

// A UUID that is missing or does not fold is no failure; the search goes on to statfs. The result
// is 0, meaning no serial, only if that fails or its two words cancel out.
uint32_t GetFileSystemSerialNumber(const TMountEntry& mount) {
    if (auto info = ReadMountBootSector(mount); info && info->HasSerial)
        return info->SerialNumber;
    if (auto device = GetMountDeviceNumber(mount)) {
        std::optional<std::string> uuid = FindFileSystemUuid(*device);
        if (!uuid && mount.FileSystemType == "btrfs")
            uuid = FindBtrfsUuid(*device);
        if (uuid)
            if (auto folded = FoldFileSystemUuid(*uuid))
                return *folded;
    }
    struct statfs st {};
    CheckMayBlock("statfs");
    if (::statfs(mount.MountPoint.c_str(), &st) != 0)
        return 0;
    int words[2];
    static_assert(sizeof words == sizeof st.f_fsid);
    // The members of f_fsid have no portable names, so its bytes are copied; the assertion stops
    // the build if the sizes differ.
    std::memcpy(words, &st.f_fsid, sizeof words);
    return static_cast<uint32_t>(words[0]) ^ static_cast<uint32_t>(words[1]);
}

uint32_t MixMountRootIntoSerial(uint32_t fileSystemSerial, std::string_view mountRoot) {
    if (fileSystemSerial == 0 || mountRoot.empty() || mountRoot == "/")
        return fileSystemSerial;
    const uint32_t mixed = fileSystemSerial ^ HashText(mountRoot);
    // The XOR is 0 when the hash equals the serial, and 0 is reserved for "no serial".
    return mixed == 0 ? 1 : mixed;
}

uint32_t GetVolumeSerialNumber(const TMountEntry& mount) {
    return MixMountRootIntoSerial(GetFileSystemSerialNumber(mount), mount.Root);
}

// The serial is computed afresh from the current mount and compared, not recovered by undoing the
// mix, so another volume mounted at the same place is noticed.
std::optional<uint32_t> GetFileSystemSerialOfVolume(const std::string& mountPoint, uint32_t volumeSerial) {
    if (mountPoint.empty() || volumeSerial == 0)
        return std::nullopt;
    std::string point = mountPoint;
    // The mount table lists its points without a trailing slash; the size test keeps "/" itself.
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    const std::vector<TMountEntry> mounts = ReadMountTable();
    // Of stacked mounts the visible one, the last listed.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        if (it->MountPoint != point)
            continue;
        const uint32_t fileSystem = GetFileSystemSerialNumber(*it);
        // A mismatch ends the search, because mounts listed earlier at this point are hidden
        // beneath this one.
        if (MixMountRootIntoSerial(fileSystem, it->Root) != volumeSerial)
            return std::nullopt;
        return fileSystem;
    }
    return std::nullopt;
}

// The network test needs only the type, so it comes before the device lookup. The removable flag
// is read from the whole disk's folder, and a mount without a known disk counts as fixed.
uint32_t GetMountDriveType(const TMountEntry& mount) {
    if (IsNetworkFileSystemType(mount.FileSystemType))
        return DRIVE_REMOTE;
    std::string disk = GetMountDiskSysfsFolder(mount);
    if (!disk.empty() && ReadFirstLine(disk + "/removable") == "1")
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

bool GetVolumeSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes) {
    // On failure both amounts become 0, so no old value is left in the caller's variables.
    const std::optional<TVolumeSpace> space = GetVolumeSpace(path);
    totalBytes = space ? space->TotalBytes : 0;
    freeBytes = space ? space->FreeBytes : 0;
    return space.has_value();
}

std::optional<TVolumeSpace> GetVolumeSpace(const std::string& path) {
    struct statvfs st {};
    CheckMayBlock("statvfs");
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    const uint64_t blockSize = st.f_frsize;
    // The block counts are in units of f_frsize. The minimum keeps the unsigned subtraction from
    // wrapping if more blocks are reported free than exist. With 1000 blocks of 4096 bytes, 300
    // free and 250 of them open to the caller, used is 700 * 4096 = 2867200 bytes, and used plus
    // free falls 50 blocks short of the total.
    return TVolumeSpace{.TotalBytes = static_cast<uint64_t>(st.f_blocks) * blockSize,
                        .UsedBytes = static_cast<uint64_t>(st.f_blocks - std::min(st.f_bfree, st.f_blocks)) *
                                     blockSize,
                        .FreeBytes = static_cast<uint64_t>(st.f_bavail) * blockSize};
}

} // namespace bh
