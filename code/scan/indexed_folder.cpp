#include "scan/indexed_folder.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/entry_arena.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/path_compare.h"

#include <new>

namespace bh {

namespace {

// Folders up to this many children are searched by their names directly.
constexpr uint64_t kNameIndexThreshold = 32;
constexpr uint32_t kMaxChildListCapacity = 0x40000;
constexpr int32_t kBatchSize = 128;

size_t RoundUp(size_t value, size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

bool IsDotName(std::string_view name) {
    return name == "." || name == "..";
}

} // namespace

// ---- Construction, allocation and freeing ---------------------------------

TIndexedFolder::TIndexedFolder(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                               const TFindData* findFileData, uint32_t ExpectedInitialChildCount,
                               char* inlineName)
    : TIndexedFile(aParent, kIsFolder, inlineName), fRootFolder(aRootFolder) {
    if (findFileData) {
        ReloadEntry(findFileData, -1, -1, aRootFolder);
        SetSize(0);
        SetAllocatedSize(0);
    }
    if (ExpectedInitialChildCount) {
        fFiles.Reserve(ChildListCapacity(ExpectedInitialChildCount));
        if (ExpectedInitialChildCount > kNameIndexThreshold)
            fNameIndex.Reset(ChildListCapacity(ExpectedInitialChildCount));
    }
}

TIndexedFolder::~TIndexedFolder() {
    // Wait out a holder of the lock (a snapshot on another thread) before the
    // lists go; the lock itself needs no freeing.
    fLock.lock();
    fLock.unlock();
    FreeChildren(true);
}

uint32_t TIndexedFolder::ChildListCapacity(uint32_t N) {
    return N < kMaxChildListCapacity ? N : kMaxChildListCapacity;
}

uint32_t TIndexedFolder::NameIndexCapacity(uint32_t N) {
    return N == 0 ? 0 : static_cast<uint32_t>((4ull * ChildListCapacity(N) + 2) / 3);
}

size_t TIndexedFolder::BlockSizeOf(const TIndexedFile* entry) {
    if (entry->IsFolder()) {
        const auto* folder = static_cast<const TIndexedFolder*>(entry);
        const char* inlineName = reinterpret_cast<const char*>(folder) + sizeof(TIndexedFolder);
        return RoundUp(sizeof(TIndexedFolder) + EncodedTextSize(DecodeArenaText(inlineName)), 8);
    }
    const char* inlineName = reinterpret_cast<const char*>(entry) + sizeof(TIndexedFile);
    return RoundUp(sizeof(TIndexedFile) + EncodedTextSize(DecodeArenaText(inlineName)), 8);
}

TIndexedFile* TIndexedFolder::NewChildEntry(const TFindData& findFileData, int64_t CompressedSize,
                                            int64_t AuthoritativeAllocatedSize,
                                            uint32_t ExpectedInitialChildCount) {
    TIndexedRootFolder* root = GetRootFolder();
    const bool isFolder = (findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!root) {
        if (isFolder)
            return new TIndexedFolder(this, nullptr, &findFileData, ExpectedInitialChildCount);
        TIndexedFilePtr file(new TIndexedFile(this, 0, nullptr));
        file->ReloadEntry(&findFileData, CompressedSize, AuthoritativeAllocatedSize, nullptr);
        return file.release();
    }
    const std::string_view name = findFileData.cFileName;
    const size_t objectSize = isFolder ? sizeof(TIndexedFolder) : sizeof(TIndexedFile);
    const size_t alignment = isFolder ? 64 : 8;
    const size_t blockSize = RoundUp(objectSize + EncodedTextSize(name), 8);
    auto* block = static_cast<char*>(root->GetArena().Allocate(blockSize, alignment));
    char* inlineName = block + objectSize;
    EncodeArenaText(inlineName, name);
    try {
        if (isFolder) {
            auto* folder =
                new (block) TIndexedFolder(this, root, &findFileData, ExpectedInitialChildCount, inlineName);
            folder->SetFlag(kArenaBlock, true);
            return folder;
        }
        auto* file = new (block) TIndexedFile(this, 0, inlineName);
        file->SetFlag(kArenaBlock, true);
        try {
            file->ReloadEntry(&findFileData, CompressedSize, AuthoritativeAllocatedSize, root);
        } catch (...) {
            file->~TIndexedFile();
            throw;
        }
        return file;
    } catch (...) {
        root->GetArena().Release(block, blockSize, alignment);
        throw;
    }
}

void TIndexedFolder::FreeChildren(bool releaseBlocks) {
    if (fFiles.Count() == 0 && fFolders.Count() == 0) {
        fFiles.Release();
        fFolders.Release();
        fNameIndex.Release();
        return;
    }
    // Every folder below, in the order met; none is freed while it still
    // holds subfolders, and nothing recurses, so any depth can be freed.
    std::vector<TIndexedFolder*> folders;
    for (TIndexedFolder* child : fFolders.View())
        folders.push_back(child);
    for (size_t i = 0; i < folders.size(); ++i)
        for (TIndexedFolder* child : folders[i]->fFolders.View())
            folders.push_back(child);

    auto freeFiles = [&](TIndexedFolder* folder) {
        if (releaseBlocks)
            for (TIndexedFile* file : folder->fFiles.View())
                TEntryDeleter()(file);
        folder->fFiles.Release();
    };
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        TIndexedFolder* folder = *it;
        freeFiles(folder);
        folder->fFolders.Release();
        folder->fNameIndex.Release();
        DestroyEntry(folder, releaseBlocks);
    }
    freeFiles(this);
    fFolders.Release();
    fNameIndex.Release();
}

void TIndexedFolder::DestroyEntry(TIndexedFile* entry, bool releaseBlock) {
    TIndexedRootFolder* root = entry->GetRootFolder();
    const bool inArena = entry->HasFlag(kArenaBlock);
    const size_t size = inArena ? BlockSizeOf(entry) : 0;
    if (entry->IsFolder()) {
        auto* folder = static_cast<TIndexedFolder*>(entry);
        if (!inArena) {
            delete folder;
            return;
        }
        folder->~TIndexedFolder();
        if (releaseBlock)
            root->GetArena().Release(folder, size, 64);
        return;
    }
    if (!inArena) {
        delete entry;
        return;
    }
    entry->~TIndexedFile();
    if (releaseBlock)
        root->GetArena().Release(entry, size, 8);
}

// ---- Operations a folder redefines ------------------------------------------

double TIndexedFolder::GetPercentOfParent() const {
    TIndexedFolder* parent = GetParent();
    if (!parent)
        return 1;
    const int64_t own = GetTotalFolderSize();
    const int64_t parentTotal = parent->GetTotalFolderSize();
    return own == 0 || parentTotal == 0 ? 0 : static_cast<double>(own) / static_cast<double>(parentTotal);
}

void TIndexedFolder::Reload(const TFindData* findFileData, int64_t CompressedSize,
                            int64_t AuthoritativeAllocatedSize) {
    const int64_t size = GetSize();
    const int64_t allocated = GetAllocatedSize();
    ReloadEntry(findFileData, CompressedSize, AuthoritativeAllocatedSize, GetRootFolder());
    SetSize(size);
    SetAllocatedSize(allocated);
    // A folder stays marked while compressed entries lie below it.
    if (fTotals.CompressedNumber.load(std::memory_order_relaxed) > 0)
        SetFlag(kIsCompressed, true);
}

bool TIndexedFolder::GetIsCompressed() const {
    return HasFlag(kIsCompressed);
}
TIndexedRootFolder* TIndexedFolder::GetRootFolder() const {
    return fRootFolder;
}
int64_t TIndexedFolder::GetPotentialReclaimableSize() const {
    return fTotals.ReclaimableFolderSize.load(std::memory_order_relaxed);
}
void TIndexedFolder::Reset() {
    ResetEntry();
}
TIndexedFilePtr TIndexedFolder::Clone() const {
    throw ENotSupportedException("Cloning is not supported for folders");
}

int64_t TIndexedFolder::GetTotalAllocatedFolderSize() const {
    return fTotals.AllocatedFolderSize.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetTotalCompressedNumber() const {
    return fTotals.CompressedNumber.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetTotalFileNumber() const {
    return fTotals.FileNumber.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetTotalFolderNumber() const {
    return fTotals.FolderNumber.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetTotalFolderSize() const {
    return fTotals.FolderSize.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetThisFolderSize() const {
    return fThisFolderSize.load(std::memory_order_relaxed);
}
int64_t TIndexedFolder::GetThisAllocatedSize() const {
    return fThisAllocatedSize.load(std::memory_order_relaxed);
}

int64_t TIndexedFolder::GetThisFolderFileNumber() const {
    const int64_t stored = fThisFolderFileNumber.load(std::memory_order_relaxed);
    return stored < 0 ? fFiles.Count() : stored;
}

int64_t TIndexedFolder::GetThisFolderSubfolderNumber() const {
    const int64_t stored = fThisFolderSubfolderNumber.load(std::memory_order_relaxed);
    return stored < 0 ? fFolders.Count() : stored;
}

// ---- Children and the name index --------------------------------------------

void TIndexedFolder::GetChildCounts(int32_t& FileCount, int32_t& FolderCount) const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    FileCount = static_cast<int32_t>(fFiles.Count());
    FolderCount = static_cast<int32_t>(fFolders.Count());
}

void TIndexedFolder::GetChildrenSnapshot(std::vector<TIndexedFile*>& Files,
                                         std::vector<TIndexedFolder*>& Folders) const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    auto files = fFiles.View();
    auto folders = fFolders.View();
    Files.assign(files.begin(), files.end());
    Folders.assign(folders.begin(), folders.end());
}

TIndexedFile* TIndexedFolder::FindChild(std::string_view Name) const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    return FindChildMatch(Name, false, nullptr).Entry;
}

TFolderInitializedProc TIndexedFolder::GetOnInitialized() const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    return fOnInitialized ? *fOnInitialized : TFolderInitializedProc();
}

void TIndexedFolder::SetOnInitialized(TFolderInitializedProc value) {
    std::lock_guard lock(fLock);
    fOnInitialized = value ? std::make_unique<TFolderInitializedProc>(std::move(value)) : nullptr;
}

TNameComparison TIndexedFolder::Comparison() const {
    TIndexedRootFolder* root = GetRootFolder();
    return root ? root->GetComparison() : TNameComparison::Exact;
}

uint64_t TIndexedFolder::HashOfName(std::string_view name) const {
    return MixNameHash(HashName(name, Comparison()));
}

TIndexedFile* TIndexedFolder::ChildAt(TChildPosition position) const {
    return position.IsFolder ? fFolders[position.Index] : fFiles[position.Index];
}

TIndexedFolder::TChildMatch TIndexedFolder::FindChildMatch(std::string_view name, bool exactFileOnly,
                                                           const TIndexedFile* other) const {
    const TNameComparison kind = Comparison();
    auto matches = [&](TIndexedFile* entry, bool isFolder) {
        if (entry == other)
            return false;
        if (exactFileOnly)
            return !isFolder && entry->GetName() == name;
        return SameNames(entry->GetName(), name, kind);
    };
    if (!fNameIndex.IsBuilt()) {
        for (uint32_t i = 0; i < fFiles.Count(); ++i)
            if (matches(fFiles[i], false))
                return {fFiles[i], {false, i}};
        if (!exactFileOnly)
            for (uint32_t i = 0; i < fFolders.Count(); ++i)
                if (matches(fFolders[i], true))
                    return {fFolders[i], {true, i}};
        return {};
    }
    // Several children may share a key (case variants, or a folder met twice
    // while the volume changed): the first in list order wins.
    TChildMatch best;
    fNameIndex.Find(HashOfName(name), [&](TChildPosition position) {
        TIndexedFile* entry = ChildAt(position);
        if (!matches(entry, position.IsFolder))
            return false;
        const bool earlier =
            !best.Entry || (best.Position.IsFolder && !position.IsFolder) ||
            (best.Position.IsFolder == position.IsFolder && position.Index < best.Position.Index);
        if (earlier)
            best = {entry, position};
        return false;
    });
    return best;
}

void TIndexedFolder::EnsureIndexFor(uint64_t count) {
    if (fNameIndex.IsBuilt() ? fNameIndex.HasRoomForOneMore() : count <= kNameIndexThreshold)
        return;
    fNameIndex.Reset(count * 2);
    for (uint32_t i = 0; i < fFiles.Count(); ++i)
        fNameIndex.Insert(HashOfName(fFiles[i]->GetName()), {false, i});
    for (uint32_t i = 0; i < fFolders.Count(); ++i)
        fNameIndex.Insert(HashOfName(fFolders[i]->GetName()), {true, i});
}

void TIndexedFolder::AppendChild(TIndexedFile* entry) {
    EnsureIndexFor(static_cast<uint64_t>(fFiles.Count()) + fFolders.Count() + 1);
    TChildPosition position;
    if (entry->IsFolder()) {
        fFolders.Append(static_cast<TIndexedFolder*>(entry));
        position = {true, fFolders.Count() - 1};
    } else {
        fFiles.Append(entry);
        position = {false, fFiles.Count() - 1};
    }
    if (fNameIndex.IsBuilt())
        fNameIndex.Insert(HashOfName(entry->GetName()), position);
}

void TIndexedFolder::UnindexChild(TChildPosition position) {
    if (!fNameIndex.IsBuilt())
        return;
    fNameIndex.Remove(HashOfName(ChildAt(position)->GetName()), position,
                      [this](TChildPosition other) { return HashOfName(ChildAt(other)->GetName()); });
}

void TIndexedFolder::ReindexChild(TChildPosition position) {
    if (fNameIndex.IsBuilt())
        fNameIndex.Insert(HashOfName(ChildAt(position)->GetName()), position);
}

void TIndexedFolder::UnlinkChild(TChildPosition position) {
    UnindexChild(position);
    if (position.IsFolder)
        fFolders.EraseAt(position.Index);
    else
        fFiles.EraseAt(position.Index);
    fNameIndex.ShiftAfterErase(position);
}

TChildPosition TIndexedFolder::PositionOf(const TIndexedFile* entry) const {
    if (entry->IsFolder()) {
        for (uint32_t i = 0; i < fFolders.Count(); ++i)
            if (fFolders[i] == entry)
                return {true, i};
    } else {
        for (uint32_t i = 0; i < fFiles.Count(); ++i)
            if (fFiles[i] == entry)
                return {false, i};
    }
    throw EInvalidOperation("The entry is not a child of this folder");
}

void TIndexedFolder::PrepareChildCapacity(uint32_t ExpectedChildCount) {
    if (ExpectedChildCount == 0)
        return;
    std::lock_guard lock(fLock);
    if (fFiles.Count() != 0 || fFolders.Count() != 0)
        throw EAssertionFailed("PrepareChildCapacity needs an empty folder");
    fFiles.Reserve(ChildListCapacity(ExpectedChildCount));
    if (ExpectedChildCount > kNameIndexThreshold)
        fNameIndex.Reset(ChildListCapacity(ExpectedChildCount));
    else
        fNameIndex.Release();
}

// ---- Insertion ------------------------------------------------------------

TIndexedFile* TIndexedFolder::AddChild(const TFindData& findFileData, int64_t CompressedSize) {
    return DoAddChild(findFileData, CompressedSize, 0);
}

TIndexedFile* TIndexedFolder::DoAddChild(const TFindData& findFileData, int64_t CompressedSize,
                                         uint32_t ExpectedInitialChildCount) {
    // The find data of a Linux listing knows the allocation (st_blocks).
    return AddChildEntry(findFileData, CompressedSize, false, ExpectedInitialChildCount,
                         findFileData.AllocationSize, 0, 0, 1, -1, true, true);
}

TIndexedFile* TIndexedFolder::AddChildBatched(const TFindData& findFileData, int64_t CompressedSize,
                                              int64_t AuthoritativeAllocatedSize) {
    return AddChildEntry(findFileData, CompressedSize, true, 0, AuthoritativeAllocatedSize, 0, 0, 1, -1, true,
                         false);
}

TIndexedFile*
TIndexedFolder::AddChildBatchedWithIdentity(const TFindData& findFileData, int64_t CompressedSize,
                                            int64_t AuthoritativeAllocatedSize, uint32_t VolumeSerialNumber,
                                            uint64_t FileReference, uint16_t HardLinkCount,
                                            int64_t PhysicalAllocatedSize, bool AllocationAttributed) {
    return AddChildEntry(findFileData, CompressedSize, true, 0, AuthoritativeAllocatedSize,
                         VolumeSerialNumber, FileReference, HardLinkCount, PhysicalAllocatedSize,
                         AllocationAttributed, true);
}

TIndexedFile* TIndexedFolder::AddChildWithAllocation(const TFindData& findFileData, int64_t AllocatedSize) {
    TIndexedFile* entry = AddChildEntry(findFileData, -1, true, 0, -1, 0, 0, 1, -1, true, false);
    if (entry)
        ApplyChildAllocation(entry, AllocatedSize);
    return entry;
}

TIndexedFile* TIndexedFolder::AddChildEntry(const TFindData& findFileData, int64_t CompressedSize,
                                            bool Batched, uint32_t ExpectedInitialChildCount,
                                            int64_t AuthoritativeAllocatedSize, uint32_t VolumeSerialNumber,
                                            uint64_t FileReference, uint16_t HardLinkCount,
                                            int64_t PhysicalAllocatedSize, bool AllocationAttributed,
                                            bool ResolveHardLink) {
    const std::string_view name = findFileData.cFileName;
    if (IsDotName(name))
        return nullptr;
    // Batched insertions come from a builder that holds this folder's lock or
    // owns the tree alone; all others lock around the lists.
    auto locked = [&](auto&& action) {
        if (Batched)
            return action();
        std::lock_guard lock(fLock);
        return action();
    };
    const bool isFolder = (findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder) {
        TIndexedFile* existing = locked([&] { return FindChildMatch(name, true, nullptr).Entry; });
        if (existing) {
            LogDiagnostic("MftTree", "Coalesced duplicate file entry while the volume was changing. Path=\"" +
                                         JoinEntryPath(GetFullPath(), name) + "\"");
            return existing;
        }
    }

    TIndexedRootFolder* root = GetRootFolder();
    TIndexedFilePtr entry(
        NewChildEntry(findFileData, CompressedSize, AuthoritativeAllocatedSize, ExpectedInitialChildCount));
    if (root && !root->IncludeByFilter(*entry))
        return nullptr;
    if (!isFolder) {
        const TPhysicalFileIdentity identity{VolumeSerialNumber, FileReference};
        if (FileReference == 0 && ResolveHardLink) {
            if (!root || !root->TryReattachHardLinkPath(entry.get()))
                entry->SetPhysicalFileIdentity(identity, HardLinkCount, PhysicalAllocatedSize,
                                               AllocationAttributed);
        } else if (FileReference != 0) {
            entry->SetPhysicalFileIdentity(identity, HardLinkCount, PhysicalAllocatedSize,
                                           AllocationAttributed);
        }
    }
    try {
        locked([&] {
            AppendChild(entry.get());
            return 0;
        });
    } catch (...) {
        if (root && entry->GetIsHardLinked())
            root->UnregisterHardLink(entry.get(), false);
        throw;
    }
    TIndexedFile* added = entry.release();
    if (added->GetIsCompressed())
        MarkCompressedChain(this);
    if (isFolder) {
        AdjustTotalFolderNumber(this, 1); // a new folder has no sizes yet
        return added;
    }
    const int64_t size = added->GetSize();
    const int64_t allocated = added->GetAllocatedSize();
    const int64_t reclaimable = added->GetPotentialReclaimableSize();
    if (Batched) {
        fSize.fetch_add(size, std::memory_order_relaxed);
        fThisFolderSize.fetch_add(size, std::memory_order_relaxed);
        fThisAllocatedSize.fetch_add(allocated, std::memory_order_relaxed);
        fThisReclaimableSize.fetch_add(reclaimable, std::memory_order_relaxed);
        AddPendingInitialScanChange(this, size, allocated, reclaimable);
    } else {
        MoveChildSums(size, allocated, reclaimable, 1, +1);
    }
    return added;
}

void TIndexedFolder::MoveChildSums(int64_t size, int64_t allocated, int64_t reclaimable, int64_t files,
                                   int sign) {
    size *= sign;
    allocated *= sign;
    reclaimable *= sign;
    files *= sign;
    fSize.fetch_add(size, std::memory_order_relaxed);
    fThisFolderSize.fetch_add(size, std::memory_order_relaxed);
    fThisAllocatedSize.fetch_add(allocated, std::memory_order_relaxed);
    fThisReclaimableSize.fetch_add(reclaimable, std::memory_order_relaxed);
    // One pass: each ancestor's totals line is taken once per change.
    for (TIndexedFolder* f = this; f; f = f->GetParent()) {
        f->fTotals.FolderSize.fetch_add(size, std::memory_order_relaxed);
        f->fTotals.AllocatedFolderSize.fetch_add(allocated, std::memory_order_relaxed);
        f->fTotals.ReclaimableFolderSize.fetch_add(reclaimable, std::memory_order_relaxed);
        if (files)
            f->fTotals.FileNumber.fetch_add(files, std::memory_order_relaxed);
    }
}

void TIndexedFolder::ApplyChildAllocation(TIndexedFile* Entry, int64_t AllocatedSize) {
    const int64_t oldReclaimable = Entry->GetPotentialReclaimableSize();
    const int64_t delta = AllocatedSize - Entry->GetAllocatedSize();
    if (delta == 0)
        return;
    Entry->SetAllocatedSize(AllocatedSize);
    fThisAllocatedSize.fetch_add(delta, std::memory_order_relaxed);
    fPendingInitialScanAllocatedFolderSize.fetch_add(delta, std::memory_order_relaxed);
    const int64_t reclaimableDelta = Entry->GetPotentialReclaimableSize() - oldReclaimable;
    fThisReclaimableSize.fetch_add(reclaimableDelta, std::memory_order_relaxed);
    fPendingInitialScanReclaimableFolderSize.fetch_add(reclaimableDelta, std::memory_order_relaxed);
}

// ---- Sums -------------------------------------------------------------------

void TIndexedFolder::AddToTotalsChain(TIndexedFolder* folder, std::atomic<int64_t> TTotals::*total,
                                      int64_t delta) {
    for (TIndexedFolder* f = folder; f; f = f->GetParent())
        (f->fTotals.*total).fetch_add(delta, std::memory_order_relaxed);
}

void AdjustTotalFolderSize(TIndexedFolder* Folder, int64_t Delta) {
    TIndexedFolder::AddToTotalsChain(Folder, &TIndexedFolder::TTotals::FolderSize, Delta);
}

void AdjustTotalAllocatedFolderSize(TIndexedFolder* Folder, int64_t Delta) {
    TIndexedFolder::AddToTotalsChain(Folder, &TIndexedFolder::TTotals::AllocatedFolderSize, Delta);
}

void AdjustTotalReclaimableFolderSize(TIndexedFolder* Folder, int64_t Delta) {
    TIndexedFolder::AddToTotalsChain(Folder, &TIndexedFolder::TTotals::ReclaimableFolderSize, Delta);
}

void AdjustTotalFileNumber(TIndexedFolder* Folder, int64_t Delta) {
    TIndexedFolder::AddToTotalsChain(Folder, &TIndexedFolder::TTotals::FileNumber, Delta);
}

void AdjustTotalFolderNumber(TIndexedFolder* Folder, int64_t Delta) {
    TIndexedFolder::AddToTotalsChain(Folder, &TIndexedFolder::TTotals::FolderNumber, Delta);
}

void MarkCompressedChain(TIndexedFolder* Folder) {
    for (TIndexedFolder* f = Folder; f; f = f->GetParent()) {
        f->SetFlag(TIndexedFolder::kIsCompressed, true);
        f->fTotals.CompressedNumber.fetch_add(1, std::memory_order_relaxed);
    }
}

void DecrementCompressedChain(TIndexedFolder* Folder, int64_t N) {
    if (N <= 0)
        return;
    for (TIndexedFolder* f = Folder; f; f = f->GetParent()) {
        if (f->fTotals.CompressedNumber.fetch_sub(N, std::memory_order_relaxed) - N <= 0) {
            f->fTotals.CompressedNumber.store(0, std::memory_order_relaxed);
            f->SetFlag(TIndexedFolder::kIsCompressed,
                       TIndexedFolder::HasOwnCompressedState(f->GetAttributes()));
        }
    }
}

void AddPendingInitialScanChange(TIndexedFolder* Folder, int64_t Size, int64_t Allocated,
                                 int64_t Reclaimable) {
    // One inserting thread per folder at a time: plain arithmetic on atomics.
    auto add = [](std::atomic<int64_t>& field, int64_t delta) {
        field.store(field.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    };
    add(Folder->fPendingInitialScanFileNumber, 1);
    add(Folder->fPendingInitialScanFolderSize, Size);
    add(Folder->fPendingInitialScanAllocatedFolderSize, Allocated);
    add(Folder->fPendingInitialScanReclaimableFolderSize, Reclaimable);
    const int32_t changes = Folder->fPendingInitialScanChangeCount.load(std::memory_order_relaxed) + 1;
    Folder->fPendingInitialScanChangeCount.store(changes, std::memory_order_relaxed);
    if (changes >= kBatchSize)
        PropagatePendingTotals(Folder);
}

void PropagatePendingTotals(TIndexedFolder* Folder) {
    if (Folder->fPendingInitialScanChangeCount.load(std::memory_order_relaxed) == 0 &&
        Folder->fPendingInitialScanAllocatedFolderSize.load(std::memory_order_relaxed) == 0 &&
        Folder->fPendingInitialScanReclaimableFolderSize.load(std::memory_order_relaxed) == 0)
        return;
    const int64_t files = Folder->fPendingInitialScanFileNumber.exchange(0, std::memory_order_relaxed);
    const int64_t logical = Folder->fPendingInitialScanFolderSize.exchange(0, std::memory_order_relaxed);
    const int64_t allocated =
        Folder->fPendingInitialScanAllocatedFolderSize.exchange(0, std::memory_order_relaxed);
    const int64_t reclaimable =
        Folder->fPendingInitialScanReclaimableFolderSize.exchange(0, std::memory_order_relaxed);
    Folder->fPendingInitialScanChangeCount.store(0, std::memory_order_relaxed);
    for (TIndexedFolder* f = Folder; f; f = f->GetParent()) {
        f->fTotals.FileNumber.fetch_add(files, std::memory_order_relaxed);
        f->fTotals.FolderSize.fetch_add(logical, std::memory_order_relaxed);
        f->fTotals.AllocatedFolderSize.fetch_add(allocated, std::memory_order_relaxed);
        f->fTotals.ReclaimableFolderSize.fetch_add(reclaimable, std::memory_order_relaxed);
    }
    if (TIndexedRootFolder* root = Folder->GetRootFolder())
        root->fCounters.InitialScanBatchPropagationCount.fetch_add(1, std::memory_order_relaxed);
}

void TIndexedFolder::ResetPendingInitialScanChanges() {
    fPendingInitialScanFileNumber.store(0, std::memory_order_relaxed);
    fPendingInitialScanFolderSize.store(0, std::memory_order_relaxed);
    fPendingInitialScanAllocatedFolderSize.store(0, std::memory_order_relaxed);
    fPendingInitialScanReclaimableFolderSize.store(0, std::memory_order_relaxed);
    fPendingInitialScanChangeCount.store(0, std::memory_order_relaxed);
}

void RebuildInitialScanTotals(TIndexedFolder* Folder, int64_t& PendingFolderCount) {
    WalkIndexedTreeLeaves(
        Folder,
        [&PendingFolderCount](TIndexedFolder* g, int32_t) {
            int64_t logical = g->GetThisFolderSize();
            int64_t allocated = g->GetThisAllocatedSize();
            int64_t reclaimable = g->GetThisReclaimableSize();
            int64_t files = g->fFiles.Count();
            int64_t folders = g->fFolders.Count();
            for (TIndexedFolder* c : g->fFolders.View()) {
                logical += c->GetTotalFolderSize();
                allocated += c->GetTotalAllocatedFolderSize();
                reclaimable += c->GetPotentialReclaimableSize();
                files += c->GetTotalFileNumber();
                folders += c->GetTotalFolderNumber();
            }
            if (g->fPendingInitialScanChangeCount.load(std::memory_order_relaxed) != 0)
                ++PendingFolderCount;
            g->ResetPendingInitialScanChanges();
            g->fTotals.FolderSize.store(logical, std::memory_order_relaxed);
            g->fTotals.AllocatedFolderSize.store(allocated, std::memory_order_relaxed);
            g->fTotals.ReclaimableFolderSize.store(reclaimable, std::memory_order_relaxed);
            g->fTotals.FileNumber.store(files, std::memory_order_relaxed);
            g->fTotals.FolderNumber.store(folders, std::memory_order_relaxed);
        },
        nullptr, itcaDirect);
}

void InvalidateDescendantFullPaths(TIndexedFolder* Folder) {
    WalkIndexedTree(
        Folder,
        [Folder](TIndexedFolder* f, int32_t) {
            if (f != Folder)
                f->fFullPath.store(nullptr, std::memory_order_release);
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
}

void TIndexedFolder::Protect(const std::function<void()>& proc) {
    std::lock_guard lock(fLock);
    proc();
}

} // namespace bh
