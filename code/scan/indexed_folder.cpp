/*
 * Keeps one folder of a scanned tree: its child lists, a hash index over their names, and running
 * sums for the subtree. An insertion builds the entry, appends it to a list, indexes its name and
 * then moves the sums, either up the parent chain at once or into a pending record that is carried
 * up later. Sums are relaxed atomics, so a reader may see one counter ahead of another. The index
 * stores list positions, so a removal must unindex first, then erase, then shift. Trees are freed
 * from gathered lists instead of by recursion.
 */
#include "scan/indexed_folder.h"

#include "foundation/diagnostic_log.h"
#include "foundation/parallel.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/entry_arena.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/path_compare.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>
#include <utility>
#include <xxhash.h>

namespace bh {

namespace {

// Folders up to this many children are searched by their names directly.
constexpr uint64_t kNameIndexThreshold = 32;
// Caps what an expected child count may reserve at 262,144 slots, so a wildly high estimate costs
// bounded memory. ReserveChildren, which is given counts per list, does not apply it.
constexpr uint32_t kMaxChildListCapacity = 0x40000;
// File insertions gathered before the pending sums go up the parent chain, so 128 files touch each
// ancestor's totals once instead of 128 times. Added folders do not count towards it.
constexpr int32_t kBatchSize = 128;
// A tree freed whole with this many folders or more is freed on the pool.
constexpr size_t kParallelFreeFolderCount = 1024;
// Folders (or subtrees) a worker takes at a time while a tree is freed.
constexpr int32_t kFreeChunkSize = 8;

} // namespace

// ---- Construction, allocation and freeing ---------------------------------

TIndexedFolder::TIndexedFolder(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                               const TFindData* findFileData, uint32_t expectedInitialChildCount,
                               TNamePlace namePlace)
    : TIndexedFile(aParent, kIsFolder, namePlace), fRootFolder(aRootFolder) {
    if (findFileData) {
        // A name after the entry was placed with the block.
        if (namePlace == TNamePlace::AfterEntry)
            ReloadFields(findFileData, -1, -1, aRootFolder);
        else
            ReloadEntry(findFileData, -1, -1, aRootFolder);
        // A folder's size is the sum of its direct files and its allocated size is its own blocks.
        // Whatever the find data put there must go before children are added on top.
        SetSize(0);
        SetAllocatedSize(0);
    }
    // Zero means no estimate, and nothing is reserved. Otherwise only the file list is sized,
    // since the estimate does not say how many children are folders.
    if (expectedInitialChildCount) {
        // In a tree the list sits exactly sized in the arena, freed whole with the tree.
        if (aRootFolder)
            fFiles.ReserveExactlyIn(aRootFolder->GetArena(), ChildListCapacity(expectedInitialChildCount));
        else
            fFiles.Reserve(ChildListCapacity(expectedInitialChildCount), nullptr);
        // With 32 expected children there is no index; with 33 an empty one is built at once. The
        // lists are still empty here, so there is nothing to enter into it.
        if (expectedInitialChildCount > kNameIndexThreshold)
            fNameIndex.Reset(ChildListCapacity(expectedInitialChildCount));
    }
}

// The folder comes from plain new even when it has a root, and it does not get kArenaBlock.
// DestroyEntry therefore deletes it instead of giving a block back to the arena.
TIndexedFolderPtr TIndexedFolder::Create(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                                         const TFindData* findFileData, uint32_t expectedInitialChildCount) {
    return TIndexedFolderPtr(
        new TIndexedFolder(aParent, aRootFolder, findFileData, expectedInitialChildCount));
}

// Builds a folder from stored fields, with its name behind it in the same arena block. The root
// must not be null, as its arena supplies the block, and the new folder is not added to the
// parent's lists here.
TIndexedFolderPtr TIndexedFolder::CreateStored(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                                               const TStoredFolderFields& fields, std::string_view name) {
    void* block =
        aRootFolder->GetArena().Allocate(NamedBlockSize(BlockSizeOf(true), name), BlockAlignmentOf(true));
    PlaceName(block, BlockSizeOf(true), name);
    TIndexedFolderPtr folder(new (block)
                                 TIndexedFolder(aParent, aRootFolder, nullptr, 0, TNamePlace::AfterEntry));
    // Must be set before the folder can be destroyed: DestroyEntry chooses between delete and the
    // arena by this flag.
    folder->SetFlag(kArenaBlock, true);
    folder->SetStoredFields(fields);
    return folder;
}

// Totals are stored as given and no ancestor is adjusted, so the ancestors need stored totals of
// their own or a rebuild.
void TIndexedFolder::SetStoredFields(const TStoredFolderFields& fields) {
    StoreAttributes(fields.Attributes);
    SetFlag(kIsCompressed, HasOwnCompressedState(fields.Attributes));
    SetSize(fields.Size);
    SetAllocatedSize(fields.AllocatedSize);
    fCreationTime.store(FileTimeTicks(fields.CreationTime), std::memory_order_relaxed);
    fLastAccessTime.store(FileTimeTicks(fields.LastAccessTime), std::memory_order_relaxed);
    fLastWriteTime.store(FileTimeTicks(fields.LastWriteTime), std::memory_order_relaxed);
    fTotals.FolderSize.store(fields.TotalFolderSize, std::memory_order_relaxed);
    fTotals.FileNumber.store(fields.TotalFileNumber, std::memory_order_relaxed);
    fTotals.FolderNumber.store(fields.TotalFolderNumber, std::memory_order_relaxed);
    fTotals.CompressedNumber.store(fields.TotalCompressedNumber, std::memory_order_relaxed);
    fTotals.AllocatedFolderSize.store(fields.TotalAllocatedFolderSize, std::memory_order_relaxed);
    fTotals.ReclaimableFolderSize.store(fields.TotalReclaimableFolderSize, std::memory_order_relaxed);
    fThisFolderSize.store(fields.ThisFolderSize, std::memory_order_relaxed);
    fThisAllocatedSize.store(fields.ThisAllocatedSize, std::memory_order_relaxed);
    fThisReclaimableSize.store(fields.ThisReclaimableSize, std::memory_order_relaxed);
    // Once these two counts are zero or more, their getters answer with them instead of the
    // lengths of the child lists, so the counts hold even while the lists are empty.
    fThisFolderFileNumber.store(fields.ThisFolderFileNumber, std::memory_order_relaxed);
    fThisFolderSubfolderNumber.store(fields.ThisFolderSubfolderNumber, std::memory_order_relaxed);
}

TIndexedFolder::~TIndexedFolder() {
    // Wait out a holder of the lock (a snapshot on another thread) before the
    // lists go; the lock itself needs no freeing.
    fLock.lock();
    fLock.unlock();
    // When a folder is freed as part of a larger tree, freeFolder has already emptied its lists.
    // This call then takes the early exit, and destructors do not nest however deep the tree is.
    FreeChildren(true);
    // A root's own table goes with it.
    if (HasFlag(kNameInTable) && fRootFolder != this)
        NameTable().Forget(this);
}

uint32_t TIndexedFolder::ChildListCapacity(uint32_t n) {
    return n < kMaxChildListCapacity ? n : kMaxChildListCapacity;
}

// Four thirds of the capped child count, rounded up, which leaves at least a quarter of the slots
// free: 100 children give (400 + 2) / 3 = 134. Counts above the cap all give 349,526.
uint32_t TIndexedFolder::NameIndexCapacity(uint32_t n) {
    return n == 0 ? 0 : static_cast<uint32_t>((4ull * ChildListCapacity(n) + 2) / 3);
}

// Returns an entry the caller owns and must still put into a list. Without a root it lives on the
// heap; with one, entry and name share an arena block that must be given back with the same size
// and alignment it was taken with.
TIndexedFile* TIndexedFolder::NewChildEntry(const TFindData& findFileData, const TChildInsertion& insertion) {
    TIndexedRootFolder* root = GetRootFolder();
    const bool isFolder = (findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const uint32_t expected = insertion.ExpectedInitialChildCount;
    if (!root) {
        if (isFolder)
            return new TIndexedFolder(this, nullptr, &findFileData, expected);
        // Held by an owning pointer until it is filled, so an exception from ReloadEntry does not
        // leak it.
        TIndexedFilePtr file(new TIndexedFile(this, 0, TNamePlace::InTable));
        file->ReloadEntry(&findFileData, insertion.CompressedSize, insertion.AuthoritativeAllocatedSize,
                          nullptr);
        return file.release();
    }
    // The name follows the entry in its block: no pointer to it.
    const std::string_view name = findFileData.cFileName;
    const size_t blockSize = NamedBlockSize(BlockSizeOf(isFolder), name);
    const size_t alignment = BlockAlignmentOf(isFolder);
    void* block = root->GetArena().Allocate(blockSize, alignment);
    PlaceName(block, BlockSizeOf(isFolder), name);
    // Placement new does not own its memory. If construction or filling fails, the block has to be
    // handed back here before the exception goes on.
    try {
        if (isFolder) {
            auto* folder =
                new (block) TIndexedFolder(this, root, &findFileData, expected, TNamePlace::AfterEntry);
            folder->SetFlag(kArenaBlock, true);
            return folder;
        }
        // Attributes that fit the flags' word go in with them: no locked
        // write to the new entry's line while it is filled.
        const uint32_t attributes = findFileData.dwFileAttributes;
        // Both tests are needed: the first drops values with bits outside the mask, the second the
        // one value that fits but equals kWideAttributes. Either way 0 goes in here, and the full
        // attributes still reach ReloadFields with the find data.
        const uint32_t narrow =
            (attributes & kAttributeMask) == attributes && attributes != kWideAttributes ? attributes : 0;
        auto* file = new (block) TIndexedFile(this, kArenaBlock | narrow, TNamePlace::AfterEntry);
        try {
            file->ReloadFields(&findFileData, insertion.CompressedSize, insertion.AuthoritativeAllocatedSize,
                               root);
        } catch (...) {
            // The constructor has finished by now, so the entry must be destroyed by hand; the
            // outer handler gives back only the memory. A folder needs no such step, because its
            // fields are loaded inside its constructor.
            file->~TIndexedFile();
            throw;
        }
        return file;
    } catch (...) {
        root->GetArena().Release(block, blockSize, alignment);
        throw;
    }
}

// Empties this folder but leaves the folder itself, its block and its sums alone. With
// releaseBlocks false, the blocks below stay in the arena until the arena goes as a whole.
void TIndexedFolder::FreeChildren(bool releaseBlocks) {
    // Child lists the arena holds go back to it with the blocks; else the
    // arena frees them whole. A root's end lets its own lists go before its
    // arena goes, so the arena is not asked for then.
    const bool ownListsInArena = fFiles.IsInArena() || fFolders.IsInArena();
    TEntryArena* arena = releaseBlocks && fRootFolder && (fRootFolder != this || ownListsInArena)
                             ? &fRootFolder->GetArena()
                             : nullptr;
    // A folder without children may still hold reserved lists and an index, so these are released
    // here too.
    if (fFiles.Count() == 0 && fFolders.Count() == 0) {
        fFiles.Release(arena);
        fFolders.Release(arena);
        fNameIndex.Release();
        return;
    }
    // Every folder below, in the order met; none is freed while it still
    // holds subfolders, and nothing recurses, so any depth can be freed. A
    // tree whose blocks stay for the arena is gathered only until as many
    // folders wait to be looked into as make it large: their subtrees are
    // then gathered on the pool too.
    const size_t spreadCount = releaseBlocks ? std::numeric_limits<size_t>::max() : kParallelFreeFolderCount;
    std::vector<TIndexedFolder*> folders;
    for (TIndexedFolder* child : fFolders.View())
        folders.push_back(child);
    size_t gathered = 0; // folders whose subfolders are in the list
    // The list grows while it is walked, so each folder comes after its parent. On leaving,
    // folders before `gathered` have their subfolders listed and later ones stand for whole
    // subtrees. With 1,500 direct subfolders and blocks that stay, the loop stops at once with
    // `gathered` at 0, and each item is a subtree.
    for (; gathered < folders.size() && folders.size() - gathered < spreadCount; ++gathered)
        for (TIndexedFolder* child : folders[gathered]->fFolders.View())
            folders.push_back(child);

    auto freeFiles = [&](TIndexedFolder* folder) {
        // Files whose blocks stay are dropped without running their destructors, which saves a
        // visit to each one. Folders are still destroyed one by one, since they own heap memory
        // such as a callback.
        if (releaseBlocks)
            for (TIndexedFile* file : folder->fFiles.View())
                TEntryDeleter()(file);
        folder->fFiles.Release(arena);
    };
    // The lists must be empty before DestroyEntry runs, because the folder's destructor calls
    // FreeChildren again and would otherwise free the same children a second time.
    auto freeFolder = [&](TIndexedFolder* folder) {
        freeFiles(folder);
        folder->fFolders.Release(arena);
        folder->fNameIndex.Release();
        DestroyEntry(folder, releaseBlocks);
    };
    if (!releaseBlocks && folders.size() >= kParallelFreeFolderCount) {
        // The blocks stay for the arena to free whole, so no folder's end
        // touches another's: any order, on many threads. A folder not looked
        // into goes with its subtree, gathered before any of it is freed, so
        // that a failure to gather frees nothing of it.
        auto freeItem = [&](size_t index) {
            TIndexedFolder* folder = folders[index];
            if (index < gathered) {
                freeFolder(folder);
                return;
            }
            std::vector<TIndexedFolder*> subtree{folder};
            for (size_t i = 0; i < subtree.size(); ++i)
                for (TIndexedFolder* child : subtree[i]->fFolders.View())
                    subtree.push_back(child);
            // Going parent first is fine here: freeFolder clears a parent's list without reading
            // the children, and `subtree` already holds their pointers.
            for (TIndexedFolder* below : subtree)
                freeFolder(below);
        };
        // One byte per item, not a vector of bool: several workers write neighbouring marks at
        // once, and packed bits would share a word.
        std::vector<uint8_t> freed(folders.size(), 0);
        try {
            TParallelExecutionMetrics metrics;
            TParallel<TIndexedFolder*>::ParallelImmutableDynamic(
                folders, nullptr,
                [&](TIndexedFolder* const&, int32_t index) {
                    freeItem(static_cast<size_t>(index));
                    // Set only after the item is done. If gathering its subtree throws, the mark
                    // stays 0 and the loop after the handler frees the item on this thread.
                    freed[static_cast<size_t>(index)] = 1;
                },
                metrics, kFreeChunkSize);
        } catch (const std::exception& e) {
            LogDiagnostic("Scan", std::string("Freeing a tree on the pool failed; the rest is freed here: ") +
                                      e.what());
        }
        for (size_t i = 0; i < folders.size(); ++i)
            if (!freed[i])
                freeItem(i);
    } else {
        // The gathering loop stops early only when at least 1,024 folders wait, and then the list
        // is long enough for the branch above. Here each subtree is therefore fully listed.
        assert(gathered == folders.size());
        // Backwards, so subfolders go before their parents: a list of A, B and A's child C is
        // freed as C, B, A.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            freeFolder(*it);
    }
    freeFiles(this);
    fFolders.Release(arena);
    fNameIndex.Release();
}

// Destroys one entry of either kind and returns its block if nothing needs it any longer. Root,
// flags and kind are read at the start because the later steps run after the destructor, when the
// entry may no longer be read.
void TIndexedFolder::DestroyEntry(TIndexedFile* entry, bool releaseBlock) {
    TIndexedRootFolder* root = entry->GetRootFolder();
    const bool inArena = entry->HasFlag(kArenaBlock);
    const bool nameInLinkPath = entry->HasFlag(kNameInLinkPath);
    const bool isFolder = entry->IsFolder();
    // A folder's block starts at the folder, before the entry inside it.
    void* block = isFolder ? static_cast<void*>(static_cast<TIndexedFolder*>(entry)) : entry;
    (root ? root->GetWideFields() : TWideEntryFields::OfTreelessEntries()).Forget(entry);
    if (!isFolder && entry->HasFlag(kNameInTable))
        entry->NameTable().Forget(entry); // a folder forgets its own (~TIndexedFolder)
    // An entry without kArenaBlock came from new. It is deleted through its real type, since a
    // folder's block does not start at the entry inside it.
    if (!inArena) {
        if (isFolder)
            delete static_cast<TIndexedFolder*>(entry);
        else
            delete entry;
        return;
    }
    // A block that stays (a link path may name the file by the name in it)
    // needs no size: its name is not read, a miss in the cache per entry
    // when a whole tree goes.
    const bool blockStays = !releaseBlock || nameInLinkPath;
    const size_t blockSize =
        blockStays ? 0 : NamedBlockSize(BlockSizeOf(isFolder), DecodeArenaText(entry->FollowingName()));
    if (isFolder)
        static_cast<TIndexedFolder*>(entry)->~TIndexedFolder();
    else
        entry->~TIndexedFile();
    if (blockStays)
        return;
    // The folder is already destroyed, so its address serves only as a lookup key. If a link path
    // still refers to it, the block stays with the arena. A file needs no lookup, as its
    // kNameInLinkPath flag was read earlier.
    if (isFolder) {
        // A link path may name the folder by the name in its block.
        std::lock_guard lock(root->fLinkPathLock);
        if (root->fFolderPathNodes.Contains(static_cast<const TIndexedFolder*>(block)))
            return;
    }
    TEntryArena& arena = root->GetArena();
    arena.Release(block, blockSize, BlockAlignmentOf(isFolder));
}

// ---- Operations a folder redefines ------------------------------------------

double TIndexedFolder::GetPercentOfParent() const {
    // The result is a fraction, not a percentage: totals of 25 and 100 give 0.25. A folder without
    // a parent gives 1.
    TIndexedFolder* parent = GetParent();
    if (!parent)
        return 1;
    const int64_t own = GetTotalFolderSize();
    const int64_t parentTotal = parent->GetTotalFolderSize();
    // An empty parent would mean a division by zero, so a zero on either side gives 0.
    return own == 0 || parentTotal == 0 ? 0 : static_cast<double>(own) / static_cast<double>(parentTotal);
}

// ReloadEntry takes its sizes from the find data, but a folder's sizes are sums kept by the
// insertions below it. They are saved first and put back afterwards, so a refresh of times and
// attributes does not upset the totals.
void TIndexedFolder::Reload(const TFindData* findFileData, int64_t compressedSize,
                            int64_t authoritativeAllocatedSize) {
    const int64_t size = GetSize();
    const int64_t allocated = GetAllocatedSize();
    ReloadEntry(findFileData, compressedSize, authoritativeAllocatedSize, GetRootFolder());
    SetSize(size);
    SetAllocatedSize(allocated);
    // A folder stays marked while compressed entries lie below it.
    if (fTotals.CompressedNumber.load(std::memory_order_relaxed) > 0)
        SetFlag(kIsCompressed, true);
}

// True for a folder that is compressed itself and also for one with compressed entries below it,
// because MarkCompressedChain sets the same flag.
bool TIndexedFolder::GetIsCompressed() const {
    return HasFlag(kIsCompressed);
}
TIndexedRootFolder* TIndexedFolder::GetRootFolder() const {
    return fRootFolder;
}
// For a folder this is the total of the whole subtree, its own blocks included, not the share of
// its direct files.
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

// A negative stored value means that no count was stored, and the length of the list is used. A
// stored 0 is a real count and is returned as such.
int64_t TIndexedFolder::GetThisFolderFileNumber() const {
    const int64_t stored = fThisFolderFileNumber.load(std::memory_order_relaxed);
    return stored < 0 ? fFiles.Count() : stored;
}

int64_t TIndexedFolder::GetThisFolderSubfolderNumber() const {
    const int64_t stored = fThisFolderSubfolderNumber.load(std::memory_order_relaxed);
    return stored < 0 ? fFolders.Count() : stored;
}

// ---- Children and the name index --------------------------------------------

void TIndexedFolder::GetChildCounts(int32_t& fileCount, int32_t& folderCount) const {
    // Both counts are taken under one lock, so they belong to the same moment. The cast is needed
    // because locking changes the lock inside a const method.
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    fileCount = static_cast<int32_t>(fFiles.Count());
    folderCount = static_cast<int32_t>(fFolders.Count());
}

// Copies pointers, not entries. The caller can walk the copies without the lock, but nothing here
// keeps an entry from being freed in the meantime.
void TIndexedFolder::GetChildrenSnapshot(std::vector<TIndexedFile*>& files,
                                         std::vector<TIndexedFolder*>& folders) const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    auto fileView = fFiles.View();
    auto folderView = fFolders.View();
    files.assign(fileView.begin(), fileView.end());
    folders.assign(folderView.begin(), folderView.end());
}

// Names are compared the way the root asks for. When a file and a folder both match, the file is
// returned, because files are looked at first.
TIndexedFile* TIndexedFolder::FindChild(std::string_view name) const {
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    return FindChildMatch(name, false, nullptr).Entry;
}

// Few folders get a callback: the others are told by their flag, without the
// lock. A callback set as the folder is marked initialised is not missed: the
// setter's flag and the mark change the same word, so either the marker sees
// the flag or the setter then sees the mark.
TFolderInitializedProc TIndexedFolder::GetOnInitialized() const {
    if (!HasFlag(kHasOnInitialized))
        return {};
    std::lock_guard lock(const_cast<TFolderLock&>(fLock));
    // Hands out a copy, so the caller can run the callback without holding the lock even if
    // another thread replaces it.
    return fOnInitialized ? *fOnInitialized : TFolderInitializedProc();
}

// An empty function removes the callback and clears the flag.
void TIndexedFolder::SetOnInitialized(TFolderInitializedProc value) {
    std::lock_guard lock(fLock);
    fOnInitialized = value ? std::make_unique<TFolderInitializedProc>(std::move(value)) : nullptr;
    // Changed under the lock after the pointer, so a reader that sees the flag and then takes the
    // lock finds the callback that belongs to it.
    SetFlag(kHasOnInitialized, fOnInitialized != nullptr);
}

// A folder outside a rooted tree has no setting to follow and compares names byte for byte.
TNameComparison TIndexedFolder::Comparison() const {
    TIndexedRootFolder* root = GetRootFolder();
    return root ? root->GetComparison() : TNameComparison::Exact;
}

// Names that SameNames calls equal must get equal hashes, or FindIndexed would miss them. That is
// why the hash depends on the same comparison kind.
uint64_t TIndexedFolder::HashOfName(std::string_view name) const {
    const TNameComparison kind = Comparison();
    // The bytes themselves are hashed many at a time; a folded name a code point at a time.
    return kind == TNameComparison::Exact ? XXH3_64bits(name.data(), name.size())
                                          : MixNameHash(HashName(name, kind));
}

uint64_t TIndexedFolder::HashOfName(std::string_view name, TChildKey key) const {
    // Exact keys are seeded apart, so that a name and its folded form never share a run.
    return key == TChildKey::Folded ? HashOfName(name)
                                    : XXH3_64bits_withSeed(name.data(), name.size(), 0x9E3779B97F4A7C15ull);
}

// A position is an index into one of the two lists and is not checked here. It goes stale as soon
// as an earlier child of the same list is erased.
TIndexedFile* TIndexedFolder::ChildAt(TChildPosition position) const {
    return position.IsFolder ? fFolders[position.Index] : fFiles[position.Index];
}

namespace {

// Files come before folders, each list in its order.
bool Precedes(TChildPosition a, TChildPosition b) {
    // File 9 precedes folder 0, and file 2 precedes file 5. A position does not precede itself, so
    // indexing a child again at its own place changes nothing.
    return a.IsFolder != b.IsFolder ? !a.IsFolder : a.Index < b.Index;
}

} // namespace

TIndexedFolder::TChildMatch TIndexedFolder::FindIndexed(std::string_view name, TChildKey key) const {
    return FindIndexed(name, key, HashOfName(name, key));
}

// An equal hash only makes a candidate; the callback compares the names themselves, by the
// folder's comparison for a folded key and byte for byte for an exact one. The hash must be that
// of this name and key. It is a parameter so that IndexChild can use one hash for both the search
// and the insertion.
TIndexedFolder::TChildMatch TIndexedFolder::FindIndexed(std::string_view name, TChildKey key,
                                                        uint64_t hash) const {
    const TNameComparison kind = Comparison();
    TChildMatch found;
    fNameIndex.Find(hash, key, [&](TChildPosition position) {
        TIndexedFile* entry = ChildAt(position);
        const bool same =
            key == TChildKey::Folded ? SameNames(entry->GetName(), name, kind) : entry->GetName() == name;
        if (same)
            found = {entry, position};
        return same;
    });
    return found;
}

// Walks the lists instead of the index and skips `except`. `group` becomes the first child whose
// name compares equal and `exact` the first with the same bytes; they can be the same child. The
// walk may end once `exact` is found, because an exact match also counts as a group match. The
// cost grows with the number of children.
void TIndexedFolder::FindFirstOfName(std::string_view name, TChildPosition except, TChildMatch& group,
                                     TChildMatch& exact) const {
    const TNameComparison kind = Comparison();
    group = exact = {};
    auto visit = [&](TIndexedFile* entry, TChildPosition position) {
        if (position == except || !SameNames(entry->GetName(), name, kind))
            return;
        if (!group.Entry)
            group = {entry, position};
        if (!exact.Entry && entry->GetName() == name)
            exact = {entry, position};
    };
    for (uint32_t i = 0; i < fFiles.Count() && !exact.Entry; ++i)
        visit(fFiles[i], {false, i});
    for (uint32_t i = 0; i < fFolders.Count() && !exact.Entry; ++i)
        visit(fFolders[i], {true, i});
}

// Finds a child by name, passing over `other`. With exactFileOnly only a file with the very same
// bytes counts; otherwise any child that compares equal does. Takes no lock, so the caller must
// hold it or own the tree alone.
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
    auto scan = [&]() -> TChildMatch {
        for (uint32_t i = 0; i < fFiles.Count(); ++i)
            if (matches(fFiles[i], false))
                return {fFiles[i], {false, i}};
        if (!exactFileOnly)
            for (uint32_t i = 0; i < fFolders.Count(); ++i)
                if (matches(fFolders[i], true))
                    return {fFolders[i], {true, i}};
        return {};
    };
    if (!fNameIndex.IsBuilt())
        return scan();
    // The index holds the first child of every exact name: the first of a
    // group of names that compare equal under its folded key, the others
    // under their exact keys. Files come first, so the first of a name that
    // is a folder means no file has that name.
    const TChildMatch group = FindIndexed(name, TChildKey::Folded);
    if (exactFileOnly) {
        // No child of the group: none of the exact name either.
        if (!group.Entry)
            return {};
        // Under a comparison that ignores case, a search for "a.TXT" may find "A.txt" as the first
        // of the group. The wanted spelling can then only be under its exact key, so a second
        // lookup settles it.
        TChildMatch exact = group.Entry->GetName() == name ? group : FindIndexed(name, TChildKey::Exact);
        return exact.Entry && !exact.Position.IsFolder && exact.Entry != other ? exact : TChildMatch{};
    }
    // The second test covers a search with nothing to pass over: if no child matches, both
    // pointers are null, and the empty result must be returned instead of starting a needless
    // scan.
    if (group.Entry != other || !other)
        return group;
    return scan(); // the one to pass over is the first: the next is looked for
}

// Keeps the index's rule when a child is in the lists at `position`: the
// first child of each exact name is indexed, under the folded key when it is
// the first of its group, else under its exact key.
void TIndexedFolder::IndexChild(TChildPosition position) {
    const std::string_view name = ChildAt(position)->GetName();
    const uint64_t folded = HashOfName(name, TChildKey::Folded);
    const TChildMatch group = FindIndexed(name, TChildKey::Folded, folded);
    if (!group.Entry) {
        fNameIndex.Insert(folded, position, TChildKey::Folded);
        return;
    }
    // The folded entry already serves as the exact one when the group's first child has this very
    // name. The exact hash is then left at 0, as both ways out for that case return without using
    // it.
    const bool groupHasTheName = group.Entry->GetName() == name;
    const uint64_t exactHash = groupHasTheName ? 0 : HashOfName(name, TChildKey::Exact);
    const TChildMatch exact = groupHasTheName ? group : FindIndexed(name, TChildKey::Exact, exactHash);
    // Met again after its first (a folder twice): not indexed.
    if (exact.Entry && !Precedes(position, exact.Position))
        return;
    // The name is the same, so only the position changes. This happens when a file is added after
    // a folder of the same name: the file comes first in the order and takes the slot.
    if (groupHasTheName) {
        fNameIndex.Replace(folded, TChildKey::Folded, group.Position, position);
        return;
    }
    // The new child comes before the one indexed for this exact name, so the later one must leave.
    // Two entries for one name would break the rule that the index holds just the first.
    if (exact.Entry)
        fNameIndex.Remove(exactHash, exact.Position, TChildKey::Exact,
                          [this](TChildPosition other, TChildKey key) {
                              return HashOfName(ChildAt(other)->GetName(), key);
                          });
    // The new child becomes the first of its group, and the old first moves to its own exact key.
    // With case ignored and folder "Docs" indexed, adding file "docs" gives the file the folded
    // slot and puts "Docs" under its exact key.
    if (Precedes(position, group.Position)) {
        fNameIndex.Replace(folded, TChildKey::Folded, group.Position, position);
        fNameIndex.Insert(HashOfName(group.Entry->GetName(), TChildKey::Exact), group.Position,
                          TChildKey::Exact);
    } else {
        fNameIndex.Insert(exactHash, position, TChildKey::Exact);
    }
}

bool TIndexedFolder::IndexNeedsRoomFor(uint64_t count) const {
    return fNameIndex.IsBuilt() ? !fNameIndex.HasRoomFor(count) : count > kNameIndexThreshold;
}

// Must run before the new child is appended, since a rebuild enters each child already in the
// lists. The 33rd child builds the first index, with a capacity of 66.
void TIndexedFolder::EnsureIndexFor(uint64_t count) {
    // Grown one child at a time, it keeps room for as many again.
    if (IndexNeedsRoomFor(count))
        RebuildIndex(count * 2);
}

// Children are entered in the order Precedes defines, files before folders. No child entered
// earlier is ever displaced, so each step either adds an entry or skips a repeated name.
void TIndexedFolder::RebuildIndex(uint64_t capacity) {
    fNameIndex.Reset(capacity);
    for (uint32_t i = 0; i < fFiles.Count(); ++i)
        IndexChild({false, i});
    for (uint32_t i = 0; i < fFolders.Count(); ++i)
        IndexChild({true, i});
}

// The caller must hold the lock or own the tree alone. Room in the index is made first, so that a
// rebuild does not see the new child and it is indexed once, after it has its position.
void TIndexedFolder::AppendChild(TIndexedFile* entry) {
    EnsureIndexFor(static_cast<uint64_t>(fFiles.Count()) + fFolders.Count() + 1);
    TEntryArena* arena = fRootFolder ? &fRootFolder->GetArena() : nullptr;
    TChildPosition position;
    if (entry->IsFolder()) {
        fFolders.Append(static_cast<TIndexedFolder*>(entry), arena);
        position = {true, fFolders.Count() - 1};
    } else {
        fFiles.Append(entry, arena);
        position = {false, fFiles.Count() - 1};
    }
    if (fNameIndex.IsBuilt())
        IndexChild(position);
}

// Takes a child out of the index (it stays in its list); the next child of
// its exact name, and of its group when it was the group's first, takes its
// place.
void TIndexedFolder::UnindexChild(TChildPosition position) {
    if (!fNameIndex.IsBuilt())
        return;
    const std::string name(ChildAt(position)->GetName());
    auto hashOf = [this](TChildPosition other, TChildKey key) {
        return HashOfName(ChildAt(other)->GetName(), key);
    };
    // A child is indexed under the folded key, under its exact key, or not at all when an earlier
    // child has the same name. Which key gave it up decides what has to be refilled below.
    TChildKey held = TChildKey::Folded;
    if (!fNameIndex.Remove(HashOfName(name, TChildKey::Folded), position, TChildKey::Folded, hashOf)) {
        held = TChildKey::Exact;
        if (!fNameIndex.Remove(HashOfName(name, TChildKey::Exact), position, TChildKey::Exact, hashOf))
            return; // a name met again, never indexed
    }
    TChildMatch group, exact;
    FindFirstOfName(name, position, group, exact);
    // The group lost its first child, so the next one takes the folded key, leaving its exact key
    // first if its spelling differs. With files "a" and "A" and a folder "a", unindexing file "a"
    // moves "A" to the folded key and gives the folder the exact key for "a".
    if (held == TChildKey::Folded && group.Entry) {
        if (group.Entry != exact.Entry)
            fNameIndex.Remove(HashOfName(group.Entry->GetName(), TChildKey::Exact), group.Position,
                              TChildKey::Exact, hashOf);
        fNameIndex.Insert(HashOfName(name, TChildKey::Folded), group.Position, TChildKey::Folded);
    }
    // Skipped when the next child of this exact name has just taken the folded key, because that
    // entry already stands for both.
    if (exact.Entry && !(held == TChildKey::Folded && group.Entry == exact.Entry))
        fNameIndex.Insert(HashOfName(name, TChildKey::Exact), exact.Position, TChildKey::Exact);
}

// Puts back a child that UnindexChild took out while it stayed in its list. A name may change only
// between the two calls: the first must hash the old name to find the entry, and this one hashes
// the new.
void TIndexedFolder::ReindexChild(TChildPosition position) {
    if (fNameIndex.IsBuilt())
        IndexChild(position);
}

// Takes the child out of index and list but neither frees it nor touches any sum; both are left to
// the caller. Unindexing comes first because it reads the child's name through its position.
void TIndexedFolder::UnlinkChild(TChildPosition position) {
    UnindexChild(position);
    if (position.IsFolder)
        fFolders.EraseAt(position.Index);
    else
        fFiles.EraseAt(position.Index);
    // Children behind the gap moved down by one, so their indexed positions must follow: after
    // file 4 is erased, file 5 is found at 4. Folder positions do not depend on the file list.
    fNameIndex.ShiftAfterErase(position);
}

// Searches by address, not by name, so it tells children of equal name apart. An entry that is not
// in the list is an error and throws; there is no result that means "not found".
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

// `added` counts the children still to come: a list that holds 10 with 5 added is reserved for 15.
template <typename T> void TIndexedFolder::ReserveListed(TChildArray<T>& list, uint32_t added) {
    TEntryArena* arena = fRootFolder ? &fRootFolder->GetArena() : nullptr;
    // A first listing's lists sit exactly sized in the arena.
    if (arena && list.Capacity() == 0)
        list.ReserveExactlyIn(*arena, added);
    else
        list.Reserve(list.Count() + added, arena);
}

// For a caller that knows how many files and folders will follow. Both lists and the index are
// sized under one lock, before any of them is added.
void TIndexedFolder::ReserveChildren(uint32_t files, uint32_t folders) {
    std::lock_guard lock(fLock);
    ReserveListed(fFiles, files);
    ReserveListed(fFolders, folders);
    // Widened to 64 bits before adding, so four 32-bit counts cannot wrap. The index is sized for
    // exactly this number, without the doubling of EnsureIndexFor, because the final count is
    // known.
    const uint64_t count = uint64_t{fFiles.Count()} + fFolders.Count() + files + folders;
    if (IndexNeedsRoomFor(count))
        RebuildIndex(count);
}

void TIndexedFolder::PrepareChildCapacity(uint32_t expectedChildCount) {
    if (expectedChildCount == 0)
        return;
    std::lock_guard lock(fLock);
    // Resetting the index would drop children that are already indexed while they stayed in the
    // lists, so a folder with children is refused.
    if (fFiles.Count() != 0 || fFolders.Count() != 0)
        throw EAssertionFailed("PrepareChildCapacity needs an empty folder");
    fFiles.Reserve(ChildListCapacity(expectedChildCount), nullptr);
    if (expectedChildCount > kNameIndexThreshold)
        fNameIndex.Reset(ChildListCapacity(expectedChildCount));
    else
        fNameIndex.Release();
}

// ---- Insertion ------------------------------------------------------------

TIndexedFile* TIndexedFolder::AddChild(const TFindData& findFileData, int64_t compressedSize) {
    return DoAddChild(findFileData, compressedSize, 0);
}

TIndexedFile* TIndexedFolder::DoAddChild(const TFindData& findFileData, int64_t compressedSize,
                                         uint32_t expectedInitialChildCount) {
    // The find data of a Linux listing knows the allocation (st_blocks).
    return AddChildEntry(findFileData, {.CompressedSize = compressedSize,
                                        .ExpectedInitialChildCount = expectedInitialChildCount,
                                        .AuthoritativeAllocatedSize = findFileData.AllocationSize,
                                        .ResolveHardLink = true});
}

// The entry is first inserted and counted, then corrected to the given allocation by the
// difference. Null means that nothing was inserted, and then nothing is corrected.
TIndexedFile* TIndexedFolder::AddChildWithAllocation(const TFindData& findFileData,
                                                     TPendingFolderSums& pending, int64_t allocatedSize) {
    TIndexedFile* entry = AddChildBatched(findFileData, pending);
    if (entry)
        ApplyChildAllocation(entry, pending, allocatedSize);
    return entry;
}

// The one way in for new children. Returns null for an invalid name or an entry the root's filter
// rejects, and the existing entry for a repeated file. Without `pending` it locks and updates all
// ancestors at once; with it, the caller answers for the locking and must propagate the record in
// the end.
TIndexedFile* TIndexedFolder::AddChildEntry(const TFindData& findFileData, const TChildInsertion& insertion,
                                            TPendingFolderSums* pending) {
    const std::string_view name = findFileData.cFileName;
    // Only a path component can be a child: ".", "..", or a name with "/" or
    // NUL would give the entry a path somewhere else, whatever built the tree.
    if (!IsValidEntryName(name))
        return nullptr;
    // Batched insertions come from a builder that holds this folder's lock or
    // owns the tree alone; all others lock around the lists.
    auto locked = [&](auto&& action) {
        if (pending)
            return action();
        std::lock_guard lock(fLock);
        return action();
    };
    const bool isFolder = (findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only files are checked for repeats; a folder is added even when its name is already there.
    // NameIsNew spares the lookup for a caller that knows the name cannot exist.
    if (!isFolder && !insertion.NameIsNew) {
        TIndexedFile* existing = locked([&] { return FindChildMatch(name, true, nullptr).Entry; });
        if (existing) {
            LogDiagnostic("MftTree", "Coalesced duplicate file entry while the volume was changing. Path=\"" +
                                         JoinEntryPath(GetFullPath(), name) + "\"");
            // The existing entry is returned as it is. Its fields are not refreshed and nothing is
            // added to the sums, so the file is counted once.
            return existing;
        }
    }

    TIndexedRootFolder* root = GetRootFolder();
    // The entry is owned here until it is in a list, so a rejection by the filter or an exception
    // frees it. No sum has been changed by then.
    TIndexedFilePtr entry(NewChildEntry(findFileData, insertion));
    if (root && !root->IncludeByFilter(*entry))
        return nullptr;
    // A known file reference is recorded directly. Without one, and if asked to, the root first
    // tries to reattach the path to a hard link, and the identity is recorded only when that
    // fails. An entry with neither is left as it is.
    if (!isFolder) {
        const TPhysicalFileIdentity& identity = insertion.Identity;
        if (identity.FileReference == 0 && insertion.ResolveHardLink) {
            if (!root || !root->TryReattachHardLinkPath(entry.get()))
                entry->SetPhysicalFileIdentity(identity, insertion.HardLinkCount,
                                               insertion.PhysicalAllocatedSize,
                                               insertion.AllocationAttributed);
        } else if (identity.FileReference != 0) {
            entry->SetPhysicalFileIdentity(identity, insertion.HardLinkCount, insertion.PhysicalAllocatedSize,
                                           insertion.AllocationAttributed);
        }
    }
    // If the append fails, the entry is freed on the way out, so its hard link must be
    // unregistered first or the root would go on referring to a freed entry.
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
    // Goes up to the root at once even when the other sums are pending. It starts at this folder,
    // so CompressedNumber counts the compressed entries below a folder and not the folder itself.
    if (added->GetIsCompressed())
        MarkCompressedChain(this);
    if (isFolder) {
        // A new folder has no sizes yet.
        if (pending)
            ++pending->FolderNumber;
        else
            AdjustTotalFolderNumber(this, 1);
        return added;
    }
    const int64_t size = added->GetSize();
    const int64_t allocated = added->GetAllocatedSize();
    const int64_t reclaimable = added->GetPotentialReclaimableSize();
    if (pending) {
        // OwnSums decides only whether this folder's own fields wait as well or are updated now.
        // The totals, which also concern the ancestors, go into the record in both cases.
        if (pending->OwnSums == TOwnSums::Pending) {
            pending->OwnSize += size;
            pending->OwnAllocatedSize += allocated;
            pending->OwnReclaimableSize += reclaimable;
        } else {
            AddOwnSums(size, allocated, reclaimable);
        }
        AddPendingInitialScanChange(this, *pending, size, allocated, reclaimable);
    } else {
        MoveChildSums(size, allocated, reclaimable, 1, +1);
    }
    return added;
}

// Adds to the sums over direct files only. The folder's size and its fThisFolderSize move together
// so that they stay equal; the subtree totals are changed elsewhere.
void TIndexedFolder::AddOwnSums(int64_t size, int64_t allocated, int64_t reclaimable) {
    fSize.fetch_add(size, std::memory_order_relaxed);
    fThisFolderSize.fetch_add(size, std::memory_order_relaxed);
    fThisAllocatedSize.fetch_add(allocated, std::memory_order_relaxed);
    fThisReclaimableSize.fetch_add(reclaimable, std::memory_order_relaxed);
}

// Adds a child's sums with sign +1 and takes them away with -1. For a file of 100 bytes in C,
// where C is in B and B in A, C's own sums change by 100 and so does FolderSize in C, B and A.
// Passing 0 files changes the sizes without the count.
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

// Moves the sums by the difference, since the old allocation is already counted: from 4,096 to
// 12,288 adds 8,192. `pending` must be this folder's own record. The entry's reclaimable size is
// read before and after the change, as it need not move by the same amount.
void TIndexedFolder::ApplyChildAllocation(TIndexedFile* entry, TPendingFolderSums& pending,
                                          int64_t allocatedSize) {
    const int64_t oldReclaimable = entry->GetPotentialReclaimableSize();
    const int64_t delta = allocatedSize - entry->GetAllocatedSize();
    if (delta == 0)
        return;
    entry->SetAllocatedSize(allocatedSize);
    fThisAllocatedSize.fetch_add(delta, std::memory_order_relaxed);
    pending.AllocatedFolderSize += delta;
    const int64_t reclaimableDelta = entry->GetPotentialReclaimableSize() - oldReclaimable;
    fThisReclaimableSize.fetch_add(reclaimableDelta, std::memory_order_relaxed);
    pending.ReclaimableFolderSize += reclaimableDelta;
}

// ---- Sums -------------------------------------------------------------------

void TIndexedFolder::AddToTotalsChain(TIndexedFolder* folder, std::atomic<int64_t> TTotals::*total,
                                      int64_t delta) {
    // Starts with the folder itself and does nothing for null. The additions are atomic, so
    // threads changing different subtrees lose nothing in the ancestors they share.
    for (TIndexedFolder* f = folder; f; f = f->GetParent())
        (f->fTotals.*total).fetch_add(delta, std::memory_order_relaxed);
}

void AdjustTotalFolderSize(TIndexedFolder* folder, int64_t delta) {
    TIndexedFolder::AddToTotalsChain(folder, &TIndexedFolder::TTotals::FolderSize, delta);
}

void AdjustTotalAllocatedFolderSize(TIndexedFolder* folder, int64_t delta) {
    TIndexedFolder::AddToTotalsChain(folder, &TIndexedFolder::TTotals::AllocatedFolderSize, delta);
}

void AdjustTotalReclaimableFolderSize(TIndexedFolder* folder, int64_t delta) {
    TIndexedFolder::AddToTotalsChain(folder, &TIndexedFolder::TTotals::ReclaimableFolderSize, delta);
}

void AdjustTotalFileNumber(TIndexedFolder* folder, int64_t delta) {
    TIndexedFolder::AddToTotalsChain(folder, &TIndexedFolder::TTotals::FileNumber, delta);
}

void AdjustTotalFolderNumber(TIndexedFolder* folder, int64_t delta) {
    TIndexedFolder::AddToTotalsChain(folder, &TIndexedFolder::TTotals::FolderNumber, delta);
}

void MarkCompressedChain(TIndexedFolder* folder) {
    for (TIndexedFolder* f = folder; f; f = f->GetParent()) {
        f->SetFlag(TIndexedFolder::kIsCompressed, true);
        f->fTotals.CompressedNumber.fetch_add(1, std::memory_order_relaxed);
    }
}

// Undoes n marks along the chain; zero or less changes nothing. Pass the folder that holds the
// removed entries, as with MarkCompressedChain.
void DecrementCompressedChain(TIndexedFolder* folder, int64_t n) {
    if (n <= 0)
        return;
    for (TIndexedFolder* f = folder; f; f = f->GetParent()) {
        // fetch_sub returns the old value, so n is taken off again to get the new one. From 5,
        // removing 3 leaves 2 and the flag stays. From 3 it leaves 0, and the flag then depends on
        // the folder's own attributes alone.
        if (f->fTotals.CompressedNumber.fetch_sub(n, std::memory_order_relaxed) - n <= 0) {
            f->fTotals.CompressedNumber.store(0, std::memory_order_relaxed);
            f->SetFlag(TIndexedFolder::kIsCompressed,
                       TIndexedFolder::HasOwnCompressedState(f->GetAttributes()));
        }
    }
}

// Sets the folder's own blocks and returns the change that its ancestors still lack. A negative
// value counts as 0, so -1 on a folder with 4,096 gives -4,096. The blocks count as reclaimable
// too, but not in fThisAllocatedSize, which covers direct files.
int64_t TIndexedFolder::ApplyOwnAllocatedSize(int64_t value) {
    const int64_t delta = std::max<int64_t>(value, 0) - GetAllocatedSize();
    if (delta == 0)
        return 0;
    SetAllocatedSize(GetAllocatedSize() + delta);
    fTotals.AllocatedFolderSize.fetch_add(delta, std::memory_order_relaxed);
    fTotals.ReclaimableFolderSize.fetch_add(delta, std::memory_order_relaxed);
    return delta;
}

// Takes the record of the parent, not of this folder: this folder's totals already have the
// change, and its own record would add it a second time.
void TIndexedFolder::SetOwnAllocatedSizeBatched(int64_t value, TPendingFolderSums& parentPending) {
    const int64_t delta = ApplyOwnAllocatedSize(value);
    parentPending.AllocatedFolderSize += delta;
    parentPending.ReclaimableFolderSize += delta;
}

// The immediate form. The walk starts at the parent because ApplyOwnAllocatedSize has already
// updated this folder.
void TIndexedFolder::SetOwnAllocatedSize(int64_t value) {
    const int64_t delta = ApplyOwnAllocatedSize(value);
    if (delta == 0)
        return;
    for (TIndexedFolder* f = GetParent(); f; f = f->GetParent()) {
        f->fTotals.AllocatedFolderSize.fetch_add(delta, std::memory_order_relaxed);
        f->fTotals.ReclaimableFolderSize.fetch_add(delta, std::memory_order_relaxed);
    }
}

// Counts one file and sends the record up with every 128th. After 300 files, 256 have gone up and
// 44 still wait, so a batch must end with a call of PropagatePendingTotals.
void AddPendingInitialScanChange(TIndexedFolder* folder, TPendingFolderSums& pending, int64_t size,
                                 int64_t allocated, int64_t reclaimable) {
    pending.FileNumber += 1;
    pending.FolderSize += size;
    pending.AllocatedFolderSize += allocated;
    pending.ReclaimableFolderSize += reclaimable;
    if (++pending.ChangeCount >= kBatchSize)
        PropagatePendingTotals(folder, pending);
}

// Adds the gathered sums to the folder and all its ancestors and leaves the record ready for the
// next batch. Calling it again with an empty record does nothing, so it can also close a batch.
void PropagatePendingTotals(TIndexedFolder* folder, TPendingFolderSums& pending) {
    if (pending.IsEmpty())
        return;
    SettlePendingOwnSums(folder, pending);
    const TPendingFolderSums sums = pending;
    pending = TPendingFolderSums{};
    // The fresh record would fall back to the default mode, so the caller's choice for the own
    // sums is carried over.
    pending.OwnSums = sums.OwnSums;
    for (TIndexedFolder* f = folder; f; f = f->GetParent()) {
        f->fTotals.FileNumber.fetch_add(sums.FileNumber, std::memory_order_relaxed);
        f->fTotals.FolderSize.fetch_add(sums.FolderSize, std::memory_order_relaxed);
        f->fTotals.AllocatedFolderSize.fetch_add(sums.AllocatedFolderSize, std::memory_order_relaxed);
        f->fTotals.ReclaimableFolderSize.fetch_add(sums.ReclaimableFolderSize, std::memory_order_relaxed);
        // Many batches hold no folders, and skipping the zero spares an atomic write in each
        // ancestor.
        if (sums.FolderNumber)
            f->fTotals.FolderNumber.fetch_add(sums.FolderNumber, std::memory_order_relaxed);
    }
    if (TIndexedRootFolder* root = folder->GetRootFolder())
        root->fCounters.InitialScanBatchPropagationCount.fetch_add(1, std::memory_order_relaxed);
}

// Writes only the waiting own sums into the folder; the totals stay in the record. The fields are
// zeroed afterwards, so PropagatePendingTotals can follow without adding them twice.
void SettlePendingOwnSums(TIndexedFolder* folder, TPendingFolderSums& pending) {
    if (pending.OwnSize != 0 || pending.OwnAllocatedSize != 0 || pending.OwnReclaimableSize != 0)
        folder->AddOwnSums(pending.OwnSize, pending.OwnAllocatedSize, pending.OwnReclaimableSize);
    pending.OwnSize = 0;
    pending.OwnAllocatedSize = 0;
    pending.OwnReclaimableSize = 0;
}

// Recomputes a folder's totals from its own sums, its lists and `below`, the summed totals of its
// direct subfolders. The stores replace the old values, so additions made by other threads in the
// meantime would be lost. The compressed count is not touched.
TFolderTotals SetFolderTotals(TIndexedFolder* folder, const TFolderTotals& below) {
    // The folder's own blocks (none in trees of the volume readers).
    const int64_t ownBlocks = folder->GetAllocatedSize();
    // Direct children are added to what lies deeper: 2 files and 1 subfolder here, with 5 files
    // and 3 folders below, give 7 files and 4 folders.
    const TFolderTotals totals{
        .FolderSize = folder->GetThisFolderSize() + below.FolderSize,
        .AllocatedFolderSize = folder->GetThisAllocatedSize() + ownBlocks + below.AllocatedFolderSize,
        .ReclaimableFolderSize = folder->GetThisReclaimableSize() + ownBlocks + below.ReclaimableFolderSize,
        .FileNumber = folder->fFiles.Count() + below.FileNumber,
        .FolderNumber = folder->fFolders.Count() + below.FolderNumber};
    folder->fTotals.FolderSize.store(totals.FolderSize, std::memory_order_relaxed);
    folder->fTotals.AllocatedFolderSize.store(totals.AllocatedFolderSize, std::memory_order_relaxed);
    folder->fTotals.ReclaimableFolderSize.store(totals.ReclaimableFolderSize, std::memory_order_relaxed);
    folder->fTotals.FileNumber.store(totals.FileNumber, std::memory_order_relaxed);
    folder->fTotals.FolderNumber.store(totals.FolderNumber, std::memory_order_relaxed);
    return totals;
}

TFolderTotals GetFolderTotals(const TIndexedFolder* folder) {
    return {.FolderSize = folder->GetTotalFolderSize(),
            .AllocatedFolderSize = folder->GetTotalAllocatedFolderSize(),
            .ReclaimableFolderSize = folder->GetPotentialReclaimableSize(),
            .FileNumber = folder->GetTotalFileNumber(),
            .FolderNumber = folder->GetTotalFolderNumber()};
}

// Each folder's sum is built from the finished totals of its subfolders, so it depends on the walk
// reaching them before their parent. Only direct subfolders are read, as their totals already
// include everything deeper.
void RebuildInitialScanTotals(TIndexedFolder* folder) {
    WalkIndexedTreeLeaves(
        folder,
        [](TIndexedFolder* g, int32_t) {
            TFolderTotals below;
            for (const TIndexedFolder* c : g->GetFolders())
                below += GetFolderTotals(c);
            SetFolderTotals(g, below);
        },
        nullptr, itcaDirect);
}

// A cached path contains the names of all folders above it, so it no longer holds once one of them
// changes. The folder's own path is skipped and remains the caller's task.
void InvalidateDescendantFullPaths(TIndexedFolder* folder) {
    WalkIndexedTree(
        folder,
        [folder](TIndexedFolder* f, int32_t) {
            if (f != folder)
                f->fFullPath.store(nullptr, std::memory_order_release);
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
}

// Runs the caller's steps as one unit against the other users of this folder's lock, which is
// released even if `proc` throws. It covers this folder only, not its children.
void TIndexedFolder::Protect(const std::function<void()>& proc) {
    std::lock_guard lock(fLock);
    proc();
}

} // namespace bh
