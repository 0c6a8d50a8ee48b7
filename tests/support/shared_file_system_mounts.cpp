/*
 * Builds one file system that is visible at two folders, either by a bind mount or by two btrfs
 * subvolumes. The constructor picks the way, and fMounted becomes true only when both mounts
 * stand. What was mounted before a failure stays in fMounts, and the destructor undoes it.
 */
#include "support/shared_file_system_mounts.h"

#include "support/run_tool.h"
#include "support/scoped_mount.h"

#include <filesystem>
#include <fstream>

namespace bh::test {

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, which flushes the text.
    std::ofstream(path, std::ios::binary) << text;
}

std::string MakeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
}

} // namespace

SharedFileSystemMounts::SharedFileSystemMounts(SharedMountKind kind, const std::string& folder) {
    if (kind == SharedMountKind::BindOfSubfolder)
        MountBind(folder);
    else
        MountBtrfs(folder);
}

SharedFileSystemMounts::~SharedFileSystemMounts() {
    // Popped one by one because the bind sits on top of the drive's file system and has to go
    // first. The loop device is released after the mounts that use it.
    while (!fMounts.empty())
        fMounts.pop_back();
    if (!fLoopDevice.empty())
        RunTool({"losetup", "--detach", fLoopDevice});
}

void SharedFileSystemMounts::MountBind(const std::string& folder) {
    fFirst = MakeFolder(folder + "/drive");
    fSecond = MakeFolder(folder + "/bind");
    auto drive = std::make_unique<ScopedMount>(
        ScopedMount::LoopImage({"mkfs.ext4", "-q"}, "ext4", folder + "/ext4.img", 8, fFirst));
    if (!drive->Mounted())
        return;
    fMounts.push_back(std::move(drive));
    // drive/x/in.txt is another file than bind/x/in.txt, which is drive/sub/x/in.txt.
    WriteText(fFirst + "/x/in.txt", "drive");
    // This also creates the folder "sub", which the bind needs as its source.
    WriteText(fFirst + "/sub/x/in.txt", "sub of drive");
    auto bind = std::make_unique<ScopedMount>(ScopedMount::Bind(fFirst + "/sub", fSecond));
    fMounted = bind->Mounted();
    fMounts.push_back(std::move(bind));
}

void SharedFileSystemMounts::MountBtrfs(const std::string& folder) {
    const std::string image = folder + "/btrfs.img";
    const std::string top = MakeFolder(folder + "/top");
    fFirst = MakeFolder(folder + "/a");
    fSecond = MakeFolder(folder + "/b");
    {
        // Mounted only to create and fill the subvolumes. The end of the block unmounts it, before
        // the image gets the loop device that both later mounts share.
        ScopedMount whole = ScopedMount::LoopImage("btrfs", image, 128, top);
        if (!whole.Mounted())
            return;
        for (const char* name : {"@a", "@b"})
            if (RunTool({"btrfs", "-q", "subvolume", "create", top + "/" + name}).ExitCode != 0)
                return;
        WriteText(top + "/@a/x/in.txt", "subvolume a");
        WriteText(top + "/@b/x/in.txt", "subvolume b");
    }
    // One loop device under both mounts, as one disk would be.
    ToolResult loop = RunTool({"losetup", "--find", "--show", image});
    if (loop.ExitCode != 0)
        return;
    // losetup prints the device name and a newline, which is cut off. The name is stored before
    // mounting, so the destructor frees the device even when a mount below fails.
    fLoopDevice = loop.Output.substr(0, loop.Output.find('\n'));
    for (const auto& [subvolume, target] : {std::pair{"@a", fFirst}, std::pair{"@b", fSecond}}) {
        auto mount = std::make_unique<ScopedMount>(ScopedMount::Command(
            {"mount", "-t", "btrfs", "-o", std::string("subvol=") + subvolume, fLoopDevice, target}, target));
        if (!mount->Mounted())
            return;
        fMounts.push_back(std::move(mount));
    }
    fMounted = true;
}

} // namespace bh::test
