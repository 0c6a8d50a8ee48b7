/*
 * Keeps a tree node in step with its scan entry: a snapshot of children, a change value and a
 * directory watcher. A watcher is either taken back from the retired ones or started after the
 * folder was opened elsewhere, with the answer arriving through a weak token. Loose-files nodes
 * are created with the snapshot and freed with it, while all other entries are only pointed to.
 * Stopping unhooks the watcher before it is handed on, because its callback holds a bare pointer
 * to the record.
 */
#include "main/node_data.h"

#include "foundation/diagnostic_log.h"
#include "main/fake_folder.h"
#include "main/folder_watch_opener.h"
#include "main/retired_watchers.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"

#include <cassert>

namespace bh {

namespace {

constexpr uint32_t kWatcherIntervalMs = 300;

} // namespace

// Without an entry or a root the exact rule applies.
TNameComparison NameComparisonOf(const TIndexedFile* entry) {
    TIndexedRootFolder* root = entry ? entry->GetRootFolder() : nullptr;
    return root ? root->GetComparison() : TNameComparison::Exact;
}

// A folder with 10 files and 2 subfolders in total has the value 12. A null entry gives 0, as an
// empty folder does.
uint64_t ChangeValueOf(const TIndexedFile* entry) {
    if (!entry)
        return 0;
    if (const TIndexedFolder* folder = entry->AsFolder())
        return static_cast<uint64_t>(folder->GetTotalFileNumber() + folder->GetTotalFolderNumber());
    return static_cast<uint64_t>(entry->GetSize());
}

// The caller owns a TFakeFolder put into the list and must free it, as ClearSortedChildren does.
// Clearing the list here frees nothing, so it must not hold such a node on entry.
void TakeChildSnapshot(TIndexedFile* entry, std::vector<TIndexedFile*>& children) {
    children.clear();
    TIndexedFolder* folder = entry ? entry->AsFolder() : nullptr;
    if (!folder)
        return;
    if (TFakeFolder* fake = TFakeFolder::From(folder)) {
        children.reserve(fake->GetFileCount());
        for (const TIndexedFilePtr& file : fake->GetHeldFiles())
            children.push_back(file.get());
        return;
    }
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    folder->GetChildrenSnapshot(files, folders);
    if (folders.empty()) {
        children = std::move(files);
        return;
    }
    // Room for one more than the folders, so adding the loose-files node below cannot reallocate
    // and fail after it was allocated. With 3 subfolders and 5 files the list ends up with 4
    // entries.
    children.reserve(folders.size() + 1);
    children.assign(folders.begin(), folders.end());
    if (!files.empty())
        children.push_back(new TFakeFolder(folder, files));
}

TNodeData::TNodeData(TTreeNode* aNode, TIndexedFile* aFileOrFolder, TRetiredWatchers* retiredWatchers,
                     TFolderWatchOpener* watchOpener)
    : Node(aNode), FileOrFolder(aFileOrFolder), fRetiredWatchers(retiredWatchers), fWatchOpener(watchOpener),
      fAlive(std::make_shared<TNodeData*>(this)) {}

TNodeData::~TNodeData() {
    // The watcher is unhooked while the record is still whole.
    StopMonitoring();
    ClearSortedChildren();
}

void TNodeData::ClearSortedChildren() {
    std::vector<TIndexedFile*> children;
    // The member is emptied first, so it never holds a pointer to a freed node.
    children.swap(SortedChildren);
    for (TIndexedFile* child : children)
        if (TFakeFolder* fake = TFakeFolder::From(child))
            TEntryDeleter()(fake);
}

void TNodeData::TakeSortedChildren() {
    ClearSortedChildren();
    TakeChildSnapshot(FileOrFolder, SortedChildren);
}

void TNodeData::StartMonitoring() {
    TIndexedFolder* folder = FileOrFolder ? FileOrFolder->AsFolder() : nullptr;
    // A watcher already present or an opening under way makes a repeated call do nothing, so a
    // node does not ask for two.
    if (!folder || TFakeFolder::From(folder) || !folder->GetWin32ActionsSafe() || DirectoryMonitor ||
        fOpening)
        return;
    const std::string path = folder->GetFullPath();
    // The folder's watcher from before a rebuild, with what it holds.
    if (fRetiredWatchers)
        if (auto parked = fRetiredWatchers->TakeParked(FileOrFolder, path)) {
            // Retiring cleared the handler, so a parked watcher must be hooked to this record
            // before it reports here.
            HookWatcher(*parked);
            DirectoryMonitor = std::move(parked);
            return;
        }
    assert(fWatchOpener);
    fOpening = true;
    // The record may be gone when the folder comes open; the weak token then yields nothing and
    // the descriptor is simply dropped.
    fWatchOpener->Open(path, [alive = GetAliveToken(), path](TUniqueFd opened) {
        if (auto self = alive.lock())
            (*self)->StartWatching(path, std::move(opened));
    });
}

void TNodeData::HookWatcher(TFileSystemWatcher& watcher) {
    watcher.SetOnFileSystemChange([this](TFileSystemWatcher&, const TFileSystemChangeRecord& change) {
        // A copy: the handler may free this record.
        if (TMainWindowFileSystemChangeEvent handler = fOnFileSystemChange)
            handler(this, change);
    });
}

void TNodeData::StartWatching(const std::string& path, TUniqueFd folder) {
    // Cleared before the checks, so that a later StartMonitoring can try again even if no watcher
    // comes of this opening.
    fOpening = false;
    // A folder that did not open (or whose file system did not answer) has no live updates.
    const TIndexedFolder* now = FileOrFolder ? FileOrFolder->AsFolder() : nullptr;
    // The entry may have changed or moved while the folder was being opened; a descriptor for
    // another path would report the wrong folder.
    if (!folder || DirectoryMonitor || !now || now->GetFullPath() != path)
        return;
    try {
        auto watcher = std::make_unique<TFileSystemWatcher>(path);
        HookWatcher(*watcher);
        watcher->SetInterval(kWatcherIntervalMs);
        // The watcher is kept only if it started; otherwise it is destroyed at the end of this
        // block.
        if (watcher->TryStartOpened(std::move(folder)))
            DirectoryMonitor = std::move(watcher);
    } catch (...) {
        // No live updates for this node.
        LogDiagnostic("FileSystemWatcher", DescribeException(std::current_exception()));
    }
}

void TNodeData::StopMonitoring() {
    if (!DirectoryMonitor)
        return;
    // Must come before the hand-over: the callback captured this record, which a retired watcher
    // may outlive.
    DirectoryMonitor->SetOnFileSystemChange(nullptr);
    if (fRetiredWatchers)
        fRetiredWatchers->Retire(std::move(DirectoryMonitor), FileOrFolder);
    // Destroys the watcher when there is no place to retire it to.
    DirectoryMonitor.reset();
}

bool TNodeData::IsChanged() const {
    return ChangeValueOf(FileOrFolder) != ChangeHash;
}

// Call it once the node shows the entry's present state; IsChanged compares with the value stored
// here.
void TNodeData::MarkUnchanged() {
    ChangeHash = ChangeValueOf(FileOrFolder);
}

} // namespace bh
