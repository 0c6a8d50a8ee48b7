#pragma once
// Entries of the shown scan compared with the disk. A folder about to open
// in the folder tree, and each subfolder it is about to show: one statx each
// tells whether it is gone, its modification time differs from the one the
// scan recorded, or its change time is not before the moment its entries
// were read (a change that kept the modification time, or came within the
// time's last tick). The entries a command acts on: whether each is still
// there as the scan holds it, and the text that says which are not. UI
// thread, while the scan task does not run.

#include <string>
#include <vector>

namespace bh {

class TFolderReadMoments;
class TIndexedFile;
class TIndexedFolder;

// The folders whose own entries are to be read again before `folder` shows
// its entries: each that changed, and for one that is gone or no longer a
// folder the nearest folder above it that is still there. A subfolder on
// another file system, or one that cannot be looked at, is left as it is.
std::vector<std::string> FoldersToReadAgain(TIndexedFolder* folder, const TFolderReadMoments& moments);

// The entries that are gone from disk, or are not of the kind the scan holds
// any more (a file that is a folder now).
std::vector<TIndexedFile*> EntriesGoneFromDisk(const std::vector<TIndexedFile*>& entries);

// The nearest folder above the entry that is still a folder on disk, or none.
TIndexedFolder* NearestFolderOnDisk(const TIndexedFile* entry);

// "<path> no longer exists." for one path; for several their count and the
// listing of a deletion's question.
std::string FormatEntriesGoneText(const std::vector<std::string>& paths);

} // namespace bh
