#include "main/node_data.h"

#include "foundation/diagnostic_log.h"
#include "main/fake_folder.h"
#include "main/retired_watchers.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

constexpr uint32_t kWatcherIntervalMs = 300;

} // namespace

TNameComparison NameComparisonOf(const TIndexedFile* entry) {
    TIndexedRootFolder* root = entry ? entry->GetRootFolder() : nullptr;
    return root ? root->GetComparison() : TNameComparison::Exact;
}

uint64_t ChangeValueOf(const TIndexedFile* entry) {
    if (!entry)
        return 0;
    if (const TIndexedFolder* folder = entry->AsFolder())
        return static_cast<uint64_t>(folder->GetTotalFileNumber() + folder->GetTotalFolderNumber());
    return static_cast<uint64_t>(entry->GetSize());
}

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
    children.reserve(folders.size() + 1);
    children.assign(folders.begin(), folders.end());
    if (!files.empty())
        children.push_back(new TFakeFolder(folder, files));
}

TNodeData::TNodeData(TTreeNode* aNode, TIndexedFile* aFileOrFolder, TRetiredWatchers* retiredWatchers)
    : Node(aNode), FileOrFolder(aFileOrFolder), fRetiredWatchers(retiredWatchers),
      fAlive(std::make_shared<TNodeData*>(this)) {}

TNodeData::~TNodeData() {
    StopMonitoring();
    ClearSortedChildren();
}

void TNodeData::ClearSortedChildren() {
    std::vector<TIndexedFile*> children;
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
    if (!folder || TFakeFolder::From(folder) || !folder->GetWin32ActionsSafe() || DirectoryMonitor)
        return;
    auto hook = [this](TFileSystemWatcher& watcher) {
        watcher.SetOnFileSystemChange([this](TFileSystemWatcher&, const TFileSystemChangeRecord& change) {
            // A copy: the handler may free this record.
            if (TMainWindowFileSystemChangeEvent handler = fOnFileSystemChange)
                handler(this, change);
        });
    };
    try {
        const std::string path = folder->GetFullPath();
        // The folder's watcher from before a rebuild, with what it holds.
        if (fRetiredWatchers)
            if (auto parked = fRetiredWatchers->TakeParked(FileOrFolder, path)) {
                hook(*parked);
                DirectoryMonitor = std::move(parked);
                return;
            }
        auto watcher = std::make_unique<TFileSystemWatcher>(path);
        hook(*watcher);
        watcher->SetInterval(kWatcherIntervalMs);
        if (watcher->TryStart())
            DirectoryMonitor = std::move(watcher);
    } catch (...) {
        // No live updates for this node.
        LogDiagnostic("FileSystemWatcher", DescribeException(std::current_exception()));
    }
}

void TNodeData::StopMonitoring() {
    if (!DirectoryMonitor)
        return;
    DirectoryMonitor->SetOnFileSystemChange(nullptr);
    if (fRetiredWatchers)
        fRetiredWatchers->Retire(std::move(DirectoryMonitor), FileOrFolder);
    DirectoryMonitor.reset();
}

bool TNodeData::IsChanged() const {
    return ChangeValueOf(FileOrFolder) != ChangeHash;
}

void TNodeData::MarkUnchanged() {
    ChangeHash = ChangeValueOf(FileOrFolder);
}

} // namespace bh
