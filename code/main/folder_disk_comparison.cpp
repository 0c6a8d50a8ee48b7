#include "main/folder_disk_comparison.h"

#include "foundation/size_format.h"
#include "main/folder_read_moments.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/folder_stamp.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "scan/indexed_root_folder.h"
#include "ui/delete_confirmation.h"
#include "ui/paths_on_disk.h"

#include <unordered_set>

namespace bh {

namespace {

uint64_t RecordedWriteTicks(const TIndexedFile& entry) {
    const FILETIME recorded = entry.GetLastWriteTime();
    return IsEmptyFileTime(recorded) ? 0 : FileTimeTicks(recorded);
}

// The names in the folder on which another file system is mounted, from the
// mount table alone: they are not looked at, as that file system may not answer.
std::unordered_set<std::string> MountedNamesIn(const std::string& folder) {
    std::unordered_set<std::string> names;
    for (const TMountEntry& mount : ReadMountTable())
        if (mount.MountPoint != folder && ExtractFileDir(mount.MountPoint) == folder)
            names.insert(ExtractFileName(mount.MountPoint));
    return names;
}

// Whether the entry changed on disk since it was read.
bool ChangedSince(const TFolderCheckEntry& entry, const TFolderStamp& stamp) {
    // The scan keeps no time for its root.
    if (entry.WriteTicks != 0 && entry.WriteTicks != FileTimeTicks(stamp.LastWriteTime))
        return true;
    return entry.ReadMoment != 0 && FileTimeTicks(stamp.ChangeTime) >= entry.ReadMoment;
}

} // namespace

TFolderCheckSnapshot SnapshotForDiskCheck(TIndexedFolder* folder, const TFolderReadMoments& moments) {
    TFolderCheckSnapshot snapshot;
    snapshot.Path = folder->GetFullPath();
    snapshot.ScanRootPath = folder->GetRootFolder()->GetFullPath();
    const uint64_t own = moments.Of(folder);
    snapshot.Folder = {.Name = {}, .WriteTicks = RecordedWriteTicks(*folder), .ReadMoment = own};
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> subfolders;
    folder->GetChildrenSnapshot(files, subfolders);
    const uint64_t below = moments.OfFoldersBelow(folder);
    snapshot.Subfolders.reserve(subfolders.size());
    for (const TIndexedFolder* subfolder : subfolders)
        snapshot.Subfolders.push_back({.Name = std::string(subfolder->GetName()),
                                       .WriteTicks = RecordedWriteTicks(*subfolder),
                                       .ReadMoment = moments.OfSubfolder(subfolder, below)});
    // A file was read with its folder's entries.
    snapshot.Files.reserve(files.size());
    for (const TIndexedFile* file : files)
        snapshot.Files.push_back({.Name = std::string(file->GetName()),
                                  .WriteTicks = RecordedWriteTicks(*file),
                                  .ReadMoment = own});
    return snapshot;
}

std::vector<std::string> FoldersToReadAgain(const TFolderCheckSnapshot& folder) {
    std::vector<std::string> paths;
    TFolderStamps stamps(folder.Path);
    const TFolderStamp& own = stamps.Folder();
    switch (own.Presence) {
    case TFolderPresence::fpFolder:
        break;
    case TFolderPresence::fpGone:
    case TFolderPresence::fpNotFolder:
        if (std::string above = NearestFolderOnDisk(folder.Path, folder.ScanRootPath); !above.empty())
            paths.push_back(std::move(above));
        return paths;
    default:
        return paths;
    }
    // The root of another file system stays empty, as the scan left it.
    if (own.MountRoot && folder.Path != folder.ScanRootPath)
        return paths;
    bool folderChanged = ChangedSince(folder.Folder, own);
    const std::unordered_set<std::string> mounted = MountedNamesIn(folder.Path);
    for (const TFolderCheckEntry& subfolder : folder.Subfolders) {
        if (mounted.contains(subfolder.Name))
            continue;
        const TFolderStamp stamp = stamps.Child(subfolder.Name.c_str());
        switch (stamp.Presence) {
        case TFolderPresence::fpFolder:
            if (ChangedSince(subfolder, stamp))
                paths.push_back(JoinPath(folder.Path, subfolder.Name));
            break;
        case TFolderPresence::fpGone:
        case TFolderPresence::fpNotFolder:
            // Its folder loses it.
            folderChanged = true;
            break;
        default:
            break;
        }
    }
    // A file that changed is read again with its folder's entries: once one did, the rest need no look.
    for (size_t i = 0; i < folder.Files.size() && !folderChanged; ++i) {
        if (mounted.contains(folder.Files[i].Name))
            continue;
        const TFolderStamp stamp = stamps.Child(folder.Files[i].Name.c_str());
        switch (stamp.Presence) {
        case TFolderPresence::fpNotFolder:
            folderChanged = ChangedSince(folder.Files[i], stamp);
            break;
        case TFolderPresence::fpGone:
        case TFolderPresence::fpFolder:
        case TFolderPresence::fpOtherFileSystem:
            folderChanged = true;
            break;
        case TFolderPresence::fpUnknown:
            break;
        }
    }
    if (folderChanged)
        paths.push_back(folder.Path);
    return paths;
}

std::string FormatEntriesGoneText(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return CompactDisplayPath(paths.front()) + " no longer exists.";
    return "These " + FormatCount(static_cast<int64_t>(paths.size())) +
           " selected items no longer exist:\r\n" + FormatDeleteSelectionList(paths);
}

} // namespace bh
