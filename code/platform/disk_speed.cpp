/*
 * Judges whether the storage behind a mount is fast by walking sysfs from its block device down to
 * the disks. Network and FUSE types are settled by name first; for the rest, Classify descends
 * through partitions, stacked devices and loop files. Each end point adds a "name=kind" item to
 * one shared rule string, and the result is fast only when all of them are. A disk whose kind
 * cannot be told is noted as unknown and not fast.
 */
#include "platform/disk_speed.h"

#include "platform/blocking_check.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace bh {

namespace {

// Stacks deeper than this (a loop over a loop over ...) are not followed.
constexpr int kMaxStackDepth = 8;

std::string FirstLine(const std::string& path) {
    // A file that cannot be read gives "", which matches none of the values tested for. Cutting
    // the newline lets callers compare with plain "0" or "1".
    std::string text = ReadKernelFileBytes(path).value_or("");
    auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::optional<uint64_t> RealDeviceOfFile(const std::string& path) {
    struct stat st {};
    CheckMayBlock("stat");
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // This is the device of the file system that holds the file, which is where a loop device's
    // data lies.
    return static_cast<uint64_t>(st.st_dev);
}

// The folders that the entries of a sysfs folder link to ("slaves/sda1").
std::vector<std::string> LinkedFolders(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Links are resolved because Classify takes the parent folder and looks for bus names in
        // the path, and both need the real location.
        std::string resolved = ResolvePathForMounts(folder + "/" + name);
        if (!resolved.empty() && DirectoryExists(resolved))
            found.push_back(resolved);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps the rule text the same from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

class TDiskSpeedProbe {
public:
    explicit TDiskSpeedProbe(const TDiskSpeedSources& sources) : fSources(sources) {}

    // The folder of a block device by its number, "" when sysfs lacks it.
    std::string DeviceFolder(uint64_t device) const {
        // Device 8:1 is looked up as "/dev/block/8:1" below the sysfs root.
        std::string folder =
            ResolvePathForMounts(fSources.SysfsRoot + "/dev/block/" + std::to_string(major(device)) + ":" +
                                 std::to_string(minor(device)));
        return !folder.empty() && DirectoryExists(folder) ? folder : std::string();
    }

    // Appends "disk=kind" for every disk at the bottom of the device in
    // `folder`; false when one of them is not fast.
    bool Classify(std::string folder, int depth, std::string& rule) {
        // A partition's folder lies inside its disk's folder.
        if (FileExists(folder + "/partition"))
            folder = ExtractFileDir(folder);
        // Taken after the partition step, so ".../sda/sda1" is noted as "sda".
        std::string name = ExtractFileName(folder);
        // The mount's own device has depth 0, so depth 8 is still examined and depth 9 is noted as
        // unknown.
        if (depth > kMaxStackDepth)
            return Note(rule, name, "unknown", false);
        std::vector<std::string> slaves = LinkedFolders(folder + "/slaves");
        if (!slaves.empty()) {
            bool fast = true;
            // The recursive call stands to the left of && so that it runs even after a slow disk,
            // and the rule names them all: "sda=hdd,sdb=ssd". Two partitions of one disk list that
            // disk twice.
            for (const std::string& slave : slaves)
                fast = Classify(slave, depth + 1, rule) && fast;
            return fast;
        }
        if (DirectoryExists(folder + "/loop"))
            return ClassifyLoop(folder, name, depth, rule);
        // Must come before the rotational flag is read, or a virtual disk reporting 1 would be
        // classed as "hdd".
        if (const char* kind = VirtualKind(folder, name))
            return Note(rule, name, kind, true);
        std::string rotational = FirstLine(folder + "/queue/rotational");
        if (rotational == "0")
            return Note(rule, name, "ssd", true);
        if (rotational == "1")
            return Note(rule, name, "hdd", false);
        return Note(rule, name, "unknown", false);
    }

private:
    static bool Note(std::string& rule, const std::string& name, const char* kind, bool fast) {
        if (!rule.empty())
            rule += ",";
        rule += name + "=" + kind;
        return fast;
    }

    // Disks whose rotational flag says nothing of the disk behind them.
    static const char* VirtualKind(const std::string& folder, const std::string& name) {
        // The bus shows in the resolved path and not in the disk's name, so the folder is
        // searched.
        if (folder.find("/virtio") != std::string::npos)
            return "virtio";
        if (StartsWith(name, "xvd") || folder.find("/vbd-") != std::string::npos)
            return "xen";
        if (StartsWith(name, "nbd"))
            return "nbd";
        if (StartsWith(name, "zram"))
            return "zram";
        // The only test here that reads a file, so it comes after the plain string tests.
        if (StartsWith(FirstLine(folder + "/device/vendor"), "VMware"))
            return "vmware";
        return nullptr;
    }

    bool ClassifyLoop(const std::string& folder, const std::string& name, int depth, std::string& rule) {
        std::string backing = FirstLine(folder + "/loop/backing_file");
        // A DeviceOfFile function in the sources takes the place of the real stat. No backing
        // file, or no device for it, ends as "unknown".
        std::optional<uint64_t> device =
            backing.empty()
                ? std::nullopt
                : (fSources.DeviceOfFile ? fSources.DeviceOfFile(backing) : RealDeviceOfFile(backing));
        std::string below = device ? DeviceFolder(*device) : std::string();
        if (below.empty())
            return Note(rule, name, "unknown", false);
        // The disk below the backing file decides. Depth grows here too, so loop files lying on
        // one another also reach the limit.
        return Classify(below, depth + 1, rule);
    }

    // Only a reference is kept, so the sources must outlive the probe.
    const TDiskSpeedSources& fSources;
};

bool IsFuseType(const std::string& type) {
    // The dot matters: "fuse.sshfs" matches, while "fusectl", which is no FUSE mount, does not.
    return type == "fuse" || type == "fuseblk" || StartsWith(type, "fuse.") || StartsWith(type, "fuseblk.");
}

} // namespace

TDiskSpeed ClassifyMountDiskSpeed(const TMountEntry& mount, const TDiskSpeedSources& sources) {
    TDiskSpeed speed;
    if (IsNetworkFileSystemType(mount.FileSystemType)) {
        speed.Rule = "network";
        return speed;
    }
    // A "fuseblk" mount has a block device, yet it stops here and its disk is not looked at.
    if (IsFuseType(mount.FileSystemType)) {
        speed.Rule = "fuse";
        return speed;
    }
    std::optional<uint64_t> device = GetMountDeviceNumber(mount);
    TDiskSpeedProbe probe(sources);
    std::string folder = device ? probe.DeviceFolder(*device) : std::string();
    if (folder.empty()) {
        speed.Rule = "no block device";
        return speed;
    }
    // This is the mounted device itself, so a partition shows as "sda1" here while the rule names
    // its disk, "sda=ssd".
    speed.Device = ExtractFileName(folder);
    speed.Fast = probe.Classify(folder, 0, speed.Rule);
    return speed;
}

} // namespace bh
