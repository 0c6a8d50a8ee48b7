#pragma once
// Entries of the shown scan compared with the disk. A folder about to open
// in the folder tree, each subfolder and each file it is about to show: one
// statx each tells whether it is gone, is no longer of its kind, its
// modification time differs from the one the scan recorded, or its change
// time is not before the moment its entries were read (a change that kept
// the modification time, or came within the time's last tick). The folder
// is copied on the UI thread, so that the disk is asked elsewhere while the
// tree changes or goes. And the text that says which entries of a command
// are gone (ui/paths_on_disk.h looks).

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

class TFolderReadMoments;
class TIndexedFile;
class TIndexedFolder;

// An entry of a folder about to open, as the scan and the tree hold it.
struct TFolderCheckEntry {
    std::string Name;
    // The modification time the scan recorded, in FILETIME ticks; 0: none.
    uint64_t WriteTicks = 0;
    // When it was read: a file with its folder's entries, a subfolder's own entries.
    uint64_t ReadMoment = 0;
};

struct TFolderCheckSnapshot {
    std::string Path;
    std::string ScanRootPath;
    TFolderCheckEntry Folder;
    std::vector<TFolderCheckEntry> Subfolders;
    std::vector<TFolderCheckEntry> Files;
};

// The folder as it is to be compared; UI thread, while the scan task does
// not change it.
TFolderCheckSnapshot SnapshotForDiskCheck(TIndexedFolder* folder, const TFolderReadMoments& moments);

// The folders whose own entries are to be read again before the folder's
// rows show what is on disk: each subfolder that changed, the folder itself
// when it or a file of it changed or a subfolder went, and for a folder that
// is gone or no longer a folder the nearest folder above it that is still
// there. A subfolder on another file system (a mount point, known from the
// mount table without looking at it), or an entry that cannot be looked at,
// is left as it is. Any thread: it reads only the disk.
std::vector<std::string> FoldersToReadAgain(const TFolderCheckSnapshot& folder);

// "<path> no longer exists." for one path; for several their count and the
// listing of a deletion's question.
std::string FormatEntriesGoneText(const std::vector<std::string>& paths);

} // namespace bh
