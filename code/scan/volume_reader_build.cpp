#include "scan/volume_reader_build.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"
#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace bh {

namespace {

// cFileName holds 260 UTF-16 units with its terminating NUL.
constexpr size_t kFindDataNameUnits = 259;
constexpr uint64_t kMaxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool IsFolderEntry(const TVolumeEntry& entry) {
    return (entry.Attributes & kVolumeDirectoryAttribute) != 0;
}

// The state of one build: how many entries each id holds, and the tree
// folder each folder id became. The tree is not shared yet, so nothing here
// enters the epoch gate, and files go in batched on this one thread.
class TVolumeTreeBuild {
public:
    TVolumeTreeBuild(TIndexedRootFolder& root, const std::vector<TVolumeEntry>& entries)
        : fRoot(root), fEntries(entries), fChildEntryCounts(entries.size() + 1, 0),
          fFolderIndex(entries.size() + 1, nullptr) {
        for (const TVolumeEntry& entry : entries)
            if (entry.ParentId < fChildEntryCounts.size())
                ++fChildEntryCounts[entry.ParentId];
        fFolderIndex[0] = &root;
    }

    // Both return false when the root was cancelled before an entry.
    bool AddFolders();
    bool AddFiles();
    // Every folder has all its files now.
    void MarkFoldersInitialized();

private:
    // The tree folder of the entry's parent; false when the parent id names no
    // folder of the tree (not a folder, refused by the filter, or never placed).
    bool TryGetEntryParent(const TVolumeEntry& entry, TIndexedFolder*& folder) const {
        folder = entry.ParentId < fFolderIndex.size() ? fFolderIndex[entry.ParentId] : nullptr;
        return folder != nullptr;
    }
    uint32_t OwnChildCount(const TVolumeEntry& entry) const {
        return entry.Id < fChildEntryCounts.size() ? fChildEntryCounts[entry.Id] : 0;
    }

    TIndexedRootFolder& fRoot;
    const std::vector<TVolumeEntry>& fEntries;
    std::vector<uint32_t> fChildEntryCounts;
    // Null for ids that are not (or not yet) folders of the tree.
    std::vector<TIndexedFolder*> fFolderIndex;
};

bool TVolumeTreeBuild::AddFolders() {
    fRoot.PrepareChildCapacity(fChildEntryCounts[0]);
    for (const TVolumeEntry& entry : fEntries) {
        if (fRoot.GetCancelled())
            return false;
        if (!IsFolderEntry(entry))
            continue;
        TIndexedFolder* parent = nullptr;
        if (!TryGetEntryParent(entry, parent)) {
            // Its whole subtree fails the same way: each subfolder is recorded, each file skipped.
            fRoot.AddFailedFolder(entry.Name, ERROR_PATH_NOT_FOUND, "", true);
            continue;
        }
        TIndexedFile* added = parent->DoAddChild(VolumeEntryToFindData(entry), -1, OwnChildCount(entry));
        TIndexedFolder* folder = added ? added->AsFolder() : nullptr;
        if (folder)
            folder->SetWin32ActionsSafe(entry.Win32ActionsSafe);
        if (entry.Id < fFolderIndex.size())
            fFolderIndex[entry.Id] = folder;
    }
    return true;
}

bool TVolumeTreeBuild::AddFiles() {
    for (const TVolumeEntry& entry : fEntries) {
        if (fRoot.GetCancelled())
            return false;
        if (IsFolderEntry(entry))
            continue;
        if (entry.LogicalSize > kMaxInt64 || entry.AllocatedSize > kMaxInt64) {
            fRoot.AddFailedFolder(entry.Name, ERROR_ARITHMETIC_OVERFLOW, "", true);
            continue;
        }
        TIndexedFolder* parent = nullptr;
        if (!TryGetEntryParent(entry, parent))
            continue;
        TIndexedFile* added = parent->AddChildWithAllocation(VolumeEntryToFindData(entry),
                                                             static_cast<int64_t>(entry.AllocatedSize));
        if (added)
            added->SetWin32ActionsSafe(entry.Win32ActionsSafe);
    }
    return true;
}

void TVolumeTreeBuild::MarkFoldersInitialized() {
    for (TIndexedFolder* folder : fFolderIndex) {
        if (!folder)
            continue;
        folder->SetIsInitialized(true);
        if (TFolderInitializedProc onInitialized = folder->GetOnInitialized())
            onInitialized(folder);
    }
}

} // namespace

TFindData VolumeEntryToFindData(const TVolumeEntry& entry) {
    TFindData data;
    data.dwFileAttributes = entry.Attributes != 0 ? entry.Attributes : kVolumeNormalAttribute;
    data.ftCreationTime = entry.CreationTime;
    data.ftLastAccessTime = entry.LastAccessTime;
    data.ftLastWriteTime = entry.LastWriteTime;
    data.nFileSizeHigh = static_cast<DWORD>(entry.LogicalSize >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.LogicalSize);
    const std::string_view name = entry.Name;
    data.cFileName = Utf16Prefix(name.substr(0, name.find('\0')), kFindDataNameUnits);
    return data;
}

std::string VolumeErrorPath(std::string_view rootPath, std::string_view errorPath) {
    if (errorPath.empty() || errorPath.front() != '/')
        return std::string(errorPath);
    if (errorPath.size() == 1)
        return std::string(rootPath);
    return JoinEntryPath(rootPath, errorPath.substr(1));
}

void TIndexedRootFolder::InitializeFromVolumeReader(const TVolumeMetadataReader* reader) {
    if (!reader)
        throw EArgumentNilException("Volume metadata reader is required");
    const std::vector<TVolumeEntry> entries = reader->GetEntries();
    const std::vector<TVolumeReaderError> errors = reader->GetErrors();
    TVolumeTreeBuild build(*this, entries);
    ResetInitialScanBatchPropagationCount();
    BeginFolderInit();
    ResetInitDone();

    bool totalsRebuilt = false;
    auto rebuildTotals = [&] {
        int64_t pendingFolderCount = 0;
        RebuildInitialScanTotals(this, pendingFolderCount);
        totalsRebuilt = true;
    };
    auto endBuild = [this] {
        EndFolderInit();
        SetInitDone();
    };
    try {
        // After a cancellation no folder is marked initialised and the reader's errors are not recorded.
        if (build.AddFolders() && build.AddFiles()) {
            build.MarkFoldersInitialized();
            const std::string rootPath = GetFullPath();
            for (const TVolumeReaderError& error : errors)
                AddFailedFolder(VolumeErrorPath(rootPath, error.Path), static_cast<int32_t>(error.ErrorCode),
                                error.MessageText, error.Win32ActionsSafe);
        }
        rebuildTotals();
    } catch (...) {
        // The totals and the completion event must not be left half-way whatever failed.
        if (!totalsRebuilt) {
            try {
                rebuildTotals();
            } catch (...) {
            }
        }
        endBuild();
        throw;
    }
    endBuild();
}

} // namespace bh
