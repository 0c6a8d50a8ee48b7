#pragma once
// Entries of the shown scan compared with the disk. A folder about to open
// in the folder tree, and each subfolder it is about to show: one statx each
// tells whether it is gone, its modification time differs from the one the
// scan recorded, or its change time is not before the moment its entries
// were read (a change that kept the modification time, or came within the
// time's last tick). UI thread, while the scan task does not run.

#include <string>
#include <vector>

namespace bh {

class TFolderReadMoments;
class TIndexedFolder;

// The folders whose own entries are to be read again before `folder` shows
// its entries: each that changed, and for one that is gone or no longer a
// folder the nearest folder above it that is still there. A subfolder on
// another file system, or one that cannot be looked at, is left as it is.
std::vector<std::string> FoldersToReadAgain(TIndexedFolder* folder, const TFolderReadMoments& moments);

} // namespace bh
