#include "scan/volume_reader_build.h"

#include "foundation/diagnostic_log.h"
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

// The state of one build: how many entries each id holds, and the record of
// each folder id that became a tree folder: the folder and the batched sums
// of its files. The tree is not shared yet, so nothing here enters the epoch
// gate, and files go in batched on this one thread.
class TVolumeTreeBuild {
public:
    TVolumeTreeBuild(TIndexedRootFolder& root, const std::vector<TVolumeEntry>& entries)
        : fRoot(root), fEntries(entries), fChildEntryCounts(entries.size() + 1, 0),
          fFolderOfId(entries.size() + 1, kNoFolder) {
        for (const TVolumeEntry& entry : entries)
            if (entry.ParentId < fChildEntryCounts.size())
                ++fChildEntryCounts[entry.ParentId];
        fFolderOfId[0] = 0;
        fFolders.push_back({&root, {}});
    }

    // Both return false when the root was cancelled before an entry.
    bool AddFolders();
    bool AddFiles();
    // Every folder has all its files now.
    void MarkFoldersInitialized();

private:
    struct TFolderBuild {
        TIndexedFolder* Folder;
        TPendingFolderSums Pending{};
    };
    static constexpr uint32_t kNoFolder = UINT32_MAX;

    // The record of the entry's parent; null when the parent id names no
    // folder of the tree (not a folder, refused by the filter, or never placed).
    TFolderBuild* EntryParent(const TVolumeEntry& entry) {
        const uint32_t folder = entry.ParentId < fFolderOfId.size() ? fFolderOfId[entry.ParentId] : kNoFolder;
        return folder == kNoFolder ? nullptr : &fFolders[folder];
    }
    uint32_t OwnChildCount(const TVolumeEntry& entry) const {
        return entry.Id < fChildEntryCounts.size() ? fChildEntryCounts[entry.Id] : 0;
    }

    TIndexedRootFolder& fRoot;
    const std::vector<TVolumeEntry>& fEntries;
    std::vector<uint32_t> fChildEntryCounts;
    // The record of each id that is a folder of the tree, else kNoFolder.
    std::vector<uint32_t> fFolderOfId;
    std::vector<TFolderBuild> fFolders;
};

bool TVolumeTreeBuild::AddFolders() {
    fRoot.PrepareChildCapacity(fChildEntryCounts[0]);
    for (const TVolumeEntry& entry : fEntries) {
        if (fRoot.GetCancelled())
            return false;
        if (!IsFolderEntry(entry))
            continue;
        TFolderBuild* parent = EntryParent(entry);
        if (!parent) {
            // Its whole subtree fails the same way: each subfolder is recorded, each file skipped.
            fRoot.AddFailedFolder(entry.Name, ERROR_PATH_NOT_FOUND, "", true);
            continue;
        }
        TIndexedFile* added =
            parent->Folder->DoAddChild(VolumeEntryToFindData(entry), -1, OwnChildCount(entry));
        TIndexedFolder* folder = added ? added->AsFolder() : nullptr;
        if (folder)
            folder->SetWin32ActionsSafe(entry.Win32ActionsSafe);
        if (entry.Id < fFolderOfId.size()) {
            fFolderOfId[entry.Id] = folder ? static_cast<uint32_t>(fFolders.size()) : kNoFolder;
            if (folder)
                fFolders.push_back({folder, {}});
        }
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
        TFolderBuild* parent = EntryParent(entry);
        if (!parent)
            continue;
        TIndexedFile* added = parent->Folder->AddChildWithAllocation(
            VolumeEntryToFindData(entry), parent->Pending, static_cast<int64_t>(entry.AllocatedSize));
        if (added)
            added->SetWin32ActionsSafe(entry.Win32ActionsSafe);
    }
    return true;
}

void TVolumeTreeBuild::MarkFoldersInitialized() {
    for (uint32_t record : fFolderOfId) {
        if (record == kNoFolder)
            continue;
        TIndexedFolder* folder = fFolders[record].Folder;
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
        RebuildInitialScanTotals(this);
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
                LogDiagnostic("VolumeReader", DescribeException(std::current_exception()));
            }
        }
        endBuild();
        throw;
    }
    endBuild();
}

} // namespace bh
