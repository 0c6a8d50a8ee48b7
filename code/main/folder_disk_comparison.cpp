#include "main/folder_disk_comparison.h"

#include "foundation/size_format.h"
#include "ui/delete_confirmation.h"
#include "main/folder_read_moments.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/folder_stamp.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

uint64_t RecordedWriteTicks(const TIndexedFile& entry) {
    const FILETIME recorded = entry.GetLastWriteTime();
    return IsEmptyFileTime(recorded) ? 0 : FileTimeTicks(recorded);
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
    for (const TFolderCheckEntry& subfolder : folder.Subfolders) {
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

std::string NearestFolderOnDisk(const std::string& path, const std::string& scanRootPath) {
    std::string above = path;
    while (above != scanRootPath && IsPathWithinRoot(above, scanRootPath)) {
        std::string parent = ExtractFileDir(above);
        if (parent.empty() || parent == above)
            break;
        above = std::move(parent);
        if (TFolderStamps(above).Folder().Presence == TFolderPresence::fpFolder)
            return above;
    }
    return {};
}

std::vector<TIndexedFile*> EntriesGoneFromDisk(const std::vector<TIndexedFile*>& entries) {
    std::vector<TIndexedFile*> gone;
    for (TIndexedFile* entry : entries) {
        TFileStatus status;
        const DWORD error = StatPath(entry->GetFullPath(), status);
        // Any other failure is the command's to report.
        if (IsNotFoundError(error) ||
            (error == ERROR_SUCCESS && (status.Kind == fkDirectory) != entry->IsFolder()))
            gone.push_back(entry);
    }
    return gone;
}

std::vector<std::string> PathsGoneFromDisk(const std::vector<std::string>& paths) {
    std::vector<std::string> gone;
    for (const std::string& path : paths)
        if (IsEntryGone(path))
            gone.push_back(path);
    return gone;
}

TGoneFromDisk DescribeGoneFromDisk(const std::vector<TIndexedFile*>& goneEntries,
                                   const std::vector<std::string>& gonePaths) {
    TGoneFromDisk gone;
    for (const TIndexedFile* entry : goneEntries) {
        gone.Paths.push_back(entry->GetFullPath());
        const std::string folder =
            NearestFolderOnDisk(gone.Paths.back(), entry->GetRootFolder()->GetFullPath());
        if (!folder.empty() &&
            std::find(gone.Folders.begin(), gone.Folders.end(), folder) == gone.Folders.end())
            gone.Folders.push_back(folder);
    }
    gone.Paths.insert(gone.Paths.end(), gonePaths.begin(), gonePaths.end());
    return gone;
}

std::string FormatEntriesGoneText(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return CompactDisplayPath(paths.front()) + " no longer exists.";
    return "These " + FormatCount(static_cast<int64_t>(paths.size())) +
           " selected items no longer exist:\r\n" + FormatDeleteSelectionList(paths);
}

} // namespace bh
