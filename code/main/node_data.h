#pragma once
// The folder tree's record of one node: the scan entry it shows, the snapshot
// of that entry's children (child node i shows SortedChildren[i] when it is
// made), the watcher of a shown folder, the icon and type text, and the
// change value of the entry when the node was last brought up to date.
//
// Entries belong to the scan; a loose-files node (TFakeFolder) in
// SortedChildren belongs to the record. Records live on the UI thread and go
// before the scan tree does.

#include "foundation/file_system_watcher.h"
#include "platform/text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TFolderWatchOpener;
class TIndexedFile;
class TNodeData;
class TRetiredWatchers;
struct TTreeNode;

using PNodeData = TNodeData*;
using TMainWindowFileSystemChangeEvent =
    std::function<void(PNodeData sender, const TFileSystemChangeRecord& aRecord)>;

// The name rule of the entry's scan: exact for trees of Linux file systems,
// without regard to case for those read from NTFS, FAT32 and exFAT.
TNameComparison NameComparisonOf(const TIndexedFile* entry);

// The change value: a folder's (also a loose-files node's) file and folder
// counts summed, a file's size. Folder sizes are not part of it.
uint64_t ChangeValueOf(const TIndexedFile* entry);

// The child snapshot of a folder entry, from one snapshot taken under the
// folder's lock: a loose-files node's own files; else the subfolders, then
// either one new TFakeFolder with all files (when there are subfolders and
// files) or the files one by one (when there is no subfolder). Nothing for
// a file.
void TakeChildSnapshot(TIndexedFile* entry, std::vector<TIndexedFile*>& children);

class TNodeData {
public:
    // Create: the entry, the node, an empty snapshot, no watcher. Retired
    // watchers go to `retiredWatchers`, folders are opened for a watcher by
    // `watchOpener` (both outlive the record).
    TNodeData(TTreeNode* aNode, TIndexedFile* aFileOrFolder, TRetiredWatchers* retiredWatchers,
              TFolderWatchOpener* watchOpener);
    // Destroy: StopMonitoring, then ClearSortedChildren.
    ~TNodeData();
    TNodeData(const TNodeData&) = delete;
    TNodeData& operator=(const TNodeData&) = delete;

    std::unique_ptr<TFileSystemWatcher> DirectoryMonitor;
    TMainWindowFileSystemChangeEvent fOnFileSystemChange;
    TTreeNode* Node;
    TIndexedFile* FileOrFolder;
    std::string Name;
    bool ImageIndexRetrieved = false;
    int32_t OpenIndex = 0;
    int32_t CloseIndex = 0;
    int32_t Index = 0;
    std::vector<TIndexedFile*> SortedChildren;
    std::string Description;
    uint64_t ChangeHash = 0;

    // Frees the loose-files nodes of the snapshot, then empties it.
    void ClearSortedChildren();
    // ClearSortedChildren, then the entry's child snapshot.
    void TakeSortedChildren();
    // A watcher on a real folder that can be addressed by its path, at 300 ms,
    // once its folder was opened off the UI thread; none (silently) when it
    // cannot start.
    void StartMonitoring();
    // The watcher is unhooked and goes; no change reaches this record afterwards.
    void StopMonitoring();
    bool IsChanged() const;
    void MarkUnchanged();

    // Null once the record is gone: for work that may outlive it.
    std::weak_ptr<TNodeData*> GetAliveToken() const { return fAlive; }

private:
    // The folder at `path` came open (or not): its watcher starts.
    void StartWatching(const std::string& path, TUniqueFd folder);
    // Changes the watcher reports reach this record's handler.
    void HookWatcher(TFileSystemWatcher& watcher);

    TRetiredWatchers* fRetiredWatchers;
    TFolderWatchOpener* fWatchOpener;
    // The folder is being opened for the watcher.
    bool fOpening = false;
    std::shared_ptr<TNodeData*> fAlive;
};

} // namespace bh
