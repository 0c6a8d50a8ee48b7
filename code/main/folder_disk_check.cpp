#include "main/folder_disk_check.h"

#include "foundation/parallel.h"
#include "foundation/size_format.h"
#include "main/delete_confirmation.h"
#include "main/folder_read_moments.h"
#include "platform/file_status.h"
#include "platform/folder_stamp.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <atomic>

namespace bh {

namespace {

// Whether the folder changed on disk since its entries were read at `readMoment`.
bool ChangedSince(const TIndexedFolder& folder, const TFolderStamp& stamp, uint64_t readMoment) {
    // The scan keeps no time for its root.
    const FILETIME recorded = folder.GetLastWriteTime();
    if (!IsEmptyFileTime(recorded) && FileTimeTicks(recorded) != FileTimeTicks(stamp.LastWriteTime))
        return true;
    return readMoment != 0 && FileTimeTicks(stamp.ChangeTime) >= readMoment;
}

// Below this many subfolders one thread stamps them all; above it they are
// stamped in lanes, each taking blocks of them as it gets to them.
constexpr size_t kSubfoldersPerLane = 1024;
constexpr size_t kStampBlock = 256;

std::vector<TFolderStamp> StampSubfolders(const TFolderStamps& stamps,
                                          const std::vector<TIndexedFolder*>& subfolders) {
    std::vector<TFolderStamp> result(subfolders.size());
    std::atomic<size_t> next{0};
    auto lane = [&](int32_t) {
        std::string name;
        for (size_t from; (from = next.fetch_add(kStampBlock)) < subfolders.size();) {
            const size_t to = std::min(from + kStampBlock, subfolders.size());
            for (size_t i = from; i < to; ++i) {
                name.assign(subfolders[i]->GetName());
                result[i] = stamps.Child(name.c_str());
            }
        }
    };
    const size_t lanes = std::min<size_t>(static_cast<size_t>(std::max(GetLogicalProcessorCount(), 1)),
                                          subfolders.size() / kSubfoldersPerLane);
    if (lanes <= 1)
        lane(0);
    else
        RunLanes(static_cast<int32_t>(lanes), lane);
    return result;
}

} // namespace

TIndexedFolder* NearestFolderOnDisk(const TIndexedFile* entry) {
    for (TIndexedFolder* above = entry->GetParent(); above; above = above->GetParent())
        if (TFolderStamps(above->GetFullPath()).Folder().Presence == TFolderPresence::fpFolder)
            return above;
    return nullptr;
}

std::vector<TIndexedFile*> EntriesGoneFromDisk(const std::vector<TIndexedFile*>& entries) {
    std::vector<TIndexedFile*> gone;
    for (TIndexedFile* entry : entries) {
        TFileStatus status;
        const DWORD error = StatPath(entry->GetFullPath(), status);
        // Any other failure is the command's to report.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (missing || (error == ERROR_SUCCESS && (status.Kind == fkDirectory) != entry->IsFolder()))
            gone.push_back(entry);
    }
    return gone;
}

std::string FormatEntriesGoneText(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return CompactDisplayPath(paths.front()) + " no longer exists.";
    return "These " + FormatCount(static_cast<int64_t>(paths.size())) +
           " selected items no longer exist:\r\n" + FormatDeleteSelectionList(paths);
}

std::vector<std::string> FoldersToReadAgain(TIndexedFolder* folder, const TFolderReadMoments& moments) {
    std::vector<std::string> paths;
    TFolderStamps stamps(folder->GetFullPath());
    const TFolderStamp& own = stamps.Folder();
    switch (own.Presence) {
    case TFolderPresence::fpFolder:
        break;
    case TFolderPresence::fpGone:
    case TFolderPresence::fpNotFolder:
        if (TIndexedFolder* above = NearestFolderOnDisk(folder))
            paths.push_back(above->GetFullPath());
        return paths;
    default:
        return paths;
    }
    // The root of another file system stays empty, as the scan left it.
    if (own.MountRoot && folder->GetRootFolder() != folder)
        return paths;
    bool folderChanged = ChangedSince(*folder, own, moments.Of(folder));
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> subfolders;
    folder->GetChildrenSnapshot(files, subfolders);
    const uint64_t below = moments.OfFoldersBelow(folder);
    const std::vector<TFolderStamp> subfolderStamps = StampSubfolders(stamps, subfolders);
    for (size_t i = 0; i < subfolders.size(); ++i) {
        const TIndexedFolder* subfolder = subfolders[i];
        const TFolderStamp& stamp = subfolderStamps[i];
        switch (stamp.Presence) {
        case TFolderPresence::fpFolder:
            if (ChangedSince(*subfolder, stamp, moments.OfSubfolder(subfolder, below)))
                paths.push_back(subfolder->GetFullPath());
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
    if (folderChanged)
        paths.push_back(folder->GetFullPath());
    return paths;
}

} // namespace bh
