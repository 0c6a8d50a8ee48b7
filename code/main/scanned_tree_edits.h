#pragma once
// Edits of the scan tree for content known to be gone from disk (the clean-up
// actions and the uninstall follow-up), without reading the disk again. UI
// thread, while no tree reader and no scan task runs.

#include <cstdint>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

// Frees the folder's content and takes it out of every total above; the
// folder's own file and subfolder counts stay as they were.
void ClearScannedFolderContents(TIndexedFolder* folder);

// Takes the child (a file or a folder with its subtree) out of the folder and
// every total above, lowers the folder's own count of such children, and frees it.
void RemoveScannedChild(TIndexedFolder* folder, TIndexedFile* child);

// Lowers the compressed-entry count of the folder and each ancestor by Count;
// one that reaches 0 is no longer marked compressed.
void SubtractCompressedFolderCount(TIndexedFolder* folder, int64_t count);

} // namespace bh
