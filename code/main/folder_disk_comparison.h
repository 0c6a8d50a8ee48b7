#pragma once
// Entries of the shown scan compared with the disk. A folder about to open
// in the folder tree, each subfolder and each file it is about to show: one
// statx each tells whether it is gone, is no longer of its kind, its
// modification time differs from the one the scan recorded, or its change
// time is not before the moment its entries were read (a change that kept
// the modification time, or came within the time's last tick). The folder
// is copied on the UI thread, so that the disk is asked elsewhere while the
// tree changes or goes. The entries a command acts on: whether each is still
// there as the scan holds it, and the text that says which are not.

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
// there. A subfolder on another file system, or an entry that cannot be
// looked at, is left as it is. Any thread: it reads only the disk.
std::vector<std::string> FoldersToReadAgain(const TFolderCheckSnapshot& folder);

// The entries that are gone from disk, or are not of the kind the scan holds
// any more (a file that is a folder now).
std::vector<TIndexedFile*> EntriesGoneFromDisk(const std::vector<TIndexedFile*>& entries);
// The paths that name nothing on disk any more.
std::vector<std::string> PathsGoneFromDisk(const std::vector<std::string>& paths);

// The nearest folder above the path, up to the scan's root, that is still a
// folder on disk; "" when there is none.
std::string NearestFolderOnDisk(const std::string& path, const std::string& scanRootPath);

// What a command found gone from disk: the paths, and the nearest folders
// still on disk above the gone entries of the scan, to be read again.
struct TGoneFromDisk {
    std::vector<std::string> Paths;
    std::vector<std::string> Folders;
};
TGoneFromDisk DescribeGoneFromDisk(const std::vector<TIndexedFile*>& goneEntries,
                                   const std::vector<std::string>& gonePaths);

// "<path> no longer exists." for one path; for several their count and the
// listing of a deletion's question.
std::string FormatEntriesGoneText(const std::vector<std::string>& paths);

} // namespace bh
