/*
 * Checks how a mount is judged fast or slow from the disks below it, using a sysfs tree built in a
 * temporary folder so that the machine's own hardware plays no part. FakeSysfs lays out disks,
 * partitions, stacked devices and loop devices, each reachable by its major:minor number. The test
 * fills one such tree, then runs a table of mounts against it and compares the verdict, the device
 * name and the text of the rule that decided.
 */
#include "platform/disk_speed.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace bh {
namespace {

// A fake sysfs: devices/<path>/<disk> folders with their flags, and
// dev/block/<major:minor> links to them, as the kernel lays them out.
class FakeSysfs {
public:
    // A disk (or a partition of `disk` when `partition` is given) at a
    // device path, with its rotational flag ("" for none).
    void Disk(const std::string& devicePath, const std::string& name, unsigned major, unsigned minor,
              const std::string& rotational) {
        std::string folder = "devices/" + devicePath + "/" + name;
        // An empty flag leaves out the queue folder altogether, which stands for a device that
        // does not say what it is.
        if (!rotational.empty())
            fSys.WriteFile(folder + "/queue/rotational", rotational + "\n");
        else
            fSys.MakeFolder(folder);
        Link(folder, major, minor);
    }
    void Partition(const std::string& devicePath, const std::string& disk, const std::string& name,
                   unsigned major, unsigned minor) {
        std::string folder = "devices/" + devicePath + "/" + disk + "/" + name;
        // A partition has no rotational flag of its own; it is found in the disk's folder, one
        // level up.
        fSys.WriteFile(folder + "/partition", "1\n");
        Link(folder, major, minor);
    }
    // A stacked device (dm, md) over the devices at the slave paths.
    void Stacked(const std::string& name, unsigned major, unsigned minor,
                 const std::vector<std::string>& slaveFolders) {
        std::string folder = "devices/virtual/block/" + name;
        fSys.WriteFile(folder + "/queue/rotational", "0\n"); // what dm says means nothing
        fSys.MakeFolder(folder + "/slaves");
        // Each link points to a device folder made by an earlier call, such as virtual/block/md0,
        // so a stacked device can lie on another one.
        for (const std::string& slave : slaveFolders)
            test::MakeSymlink(fSys / ("devices/" + slave), fSys / (folder + "/slaves/" + LastName(slave)));
        Link(folder, major, minor);
    }
    void Loop(const std::string& name, unsigned major, unsigned minor, const std::string& backingFile) {
        std::string folder = "devices/virtual/block/" + name;
        // Claims to be rotational, while the loop over the SSD is expected to be fast: the answer
        // has to come from the backing file's disk.
        fSys.WriteFile(folder + "/queue/rotational", "1\n");
        fSys.WriteFile(folder + "/loop/backing_file", backingFile + "\n");
        Link(folder, major, minor);
    }
    // Here `folder` includes the disk's own name, unlike the device paths passed to Disk and
    // Partition.
    void Vendor(const std::string& folder, const std::string& vendor) {
        fSys.WriteFile("devices/" + folder + "/device/vendor", vendor + "\n");
    }
    const std::string& Root() const { return fSys.Path(); }

private:
    static std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    void Link(const std::string& folder, unsigned major, unsigned minor) {
        fSys.MakeFolder("dev/block");
        // The target is relative to dev/block, so two levels up is the root of the fake tree and
        // the link never leads into the real sysfs.
        test::MakeSymlink("../../" + folder,
                          fSys / ("dev/block/" + std::to_string(major) + ":" + std::to_string(minor)));
    }
    test::TempFolder fSys;
};

// The mount point is the same for all cases, as they differ only in type, device number and
// source.
TMountEntry Mount(const std::string& type, unsigned major, unsigned minor, const std::string& source = "") {
    TMountEntry mount;
    mount.MountPoint = "/data";
    mount.FileSystemType = type;
    mount.Major = major;
    mount.Minor = minor;
    mount.Source = source;
    return mount;
}

TEST(DiskSpeed, EachFileSystemIsAskedAboutTheDisksBelowIt) {
    FakeSysfs sys;
    sys.Disk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 8, 0, "0");
    sys.Partition("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", "sda", "sda1", 8, 1);
    sys.Disk("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block", "sdb", 8, 16, "1");
    sys.Partition("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block", "sdb", "sdb1", 8, 17);
    // Says rotational although its device path runs through virtio; the case below expects the
    // path to outweigh the flag.
    sys.Disk("pci0000:00/0000:00:02.0/virtio1/block", "vda", 254, 0, "1");
    sys.Disk("pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1", 259, 0, "0");
    sys.Partition("pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1", "nvme0n1p2", 259, 2);
    sys.Disk("vbd-51712/block", "xvda", 202, 0, "1");
    sys.Disk("pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block", "sdc", 8, 32, "1");
    // The vendor text is padded with blanks, so it has to be matched without them.
    sys.Vendor("pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block/sdc", "VMware  ");
    sys.Disk("virtual/block", "nbd0", 43, 0, "1");
    sys.Disk("virtual/block", "zram0", 252, 0, "0");
    sys.Disk("virtual/block", "odd0", 240, 0, "");
    sys.Stacked("dm-0", 253, 0, {"pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2"});
    // One fast and one slow disk under a single array: the slow one decides, and the rule names
    // both.
    sys.Stacked("md0", 9, 0,
                {"pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                 "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1"});
    // Two levels of stacking, dm-1 over md0 over the partitions, so the search must go on until it
    // reaches real disks.
    sys.Stacked("dm-1", 253, 1, {"virtual/block/md0"});
    sys.Loop("loop0", 7, 0, "/srv/images/disk.img");
    sys.Loop("loop1", 7, 1, "/gone/disk.img");

    TDiskSpeedSources sources;
    sources.SysfsRoot = sys.Root();
    // The loop device's image lies on the SSD's partition.
    sources.DeviceOfFile = [](const std::string& path) -> std::optional<uint64_t> {
        // Takes the place of asking the file system: device 8:1 is sda1, so loop0 ends at sda and
        // counts as an SSD. The image of loop1 gets no device, which makes that loop unknown and
        // therefore not fast.
        if (path == "/srv/images/disk.img")
            return makedev(8, 1);
        return std::nullopt;
    };

    // Device is the mounted device itself, while Rule names the disks found below it: for dm-0
    // that is nvme0n1. Unknown disks, network and FUSE mounts and mounts without a block device
    // all count as not fast. The type goes before the number: ntfs-3g sits on 8:1, the same SSD
    // partition as the first case, yet ends as "fuse" with no device. Number 65:0 is in no link of
    // the fake tree.
    struct TCase {
        const char* Name;
        TMountEntry Mount;
        bool Fast;
        const char* Device;
        const char* Rule;
    } cases[] = {
        {"ssd partition", Mount("ext4", 8, 1), true, "sda1", "sda=ssd"},
        {"hdd partition", Mount("ext4", 8, 17), false, "sdb1", "sdb=hdd"},
        {"virtio disk that says rotational", Mount("ext4", 254, 0), true, "vda", "vda=virtio"},
        {"xen disk", Mount("ext4", 202, 0), true, "xvda", "xvda=xen"},
        {"vmware disk", Mount("ext4", 8, 32), true, "sdc", "sdc=vmware"},
        {"nbd", Mount("ext4", 43, 0), true, "nbd0", "nbd0=nbd"},
        {"zram", Mount("ext4", 252, 0), true, "zram0", "zram0=zram"},
        {"no rotational flag", Mount("ext4", 240, 0), false, "odd0", "odd0=unknown"},
        {"dm-crypt over nvme", Mount("ext4", 253, 0), true, "dm-0", "nvme0n1=ssd"},
        {"md over hdd and ssd", Mount("ext4", 9, 0), false, "md0", "sda=ssd,sdb=hdd"},
        {"dm over md", Mount("xfs", 253, 1), false, "dm-1", "sda=ssd,sdb=hdd"},
        {"loop over a file on the ssd", Mount("vfat", 7, 0), true, "loop0", "sda=ssd"},
        {"loop over a file that is gone", Mount("vfat", 7, 1), false, "loop1", "loop1=unknown"},
        {"nfs", Mount("nfs4", 0, 55, "server:/export"), false, "", "network"},
        {"sshfs", Mount("fuse.sshfs", 0, 56, "me@host:"), false, "", "network"},
        {"fuse", Mount("fuse.bindfs", 0, 58, "/home/me"), false, "", "fuse"},
        {"ntfs-3g", Mount("fuseblk", 8, 1, "/dev/sda1"), false, "", "fuse"},
        {"tmpfs", Mount("tmpfs", 0, 57, "tmpfs"), false, "", "no block device"},
        {"device sysfs lacks", Mount("ext4", 65, 0), false, "", "no block device"},
    };
    for (const TCase& c : cases) {
        TDiskSpeed speed = ClassifyMountDiskSpeed(c.Mount, sources);
        EXPECT_EQ(speed.Fast, c.Fast) << c.Name;
        EXPECT_EQ(speed.Device, c.Device) << c.Name;
        EXPECT_EQ(speed.Rule, c.Rule) << c.Name;
    }
}

} // namespace
} // namespace bh
