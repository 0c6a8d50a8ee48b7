#pragma once
// A folder of the scan tree: owns its child files and folders (two lists in
// insertion order) with a name index, and keeps the sums of its direct
// children and the totals of its subtree. Every change is added to the
// folder and each ancestor with one atomic addition per total, without
// locks. The lists change under the folder's lock, so snapshots and counts
// taken from other threads never see half a change.
//
// Folders are 232 bytes: the virtual-table pointer and the 48-byte entry,
// then the root, the lock, the two lists, the subtree totals, the sums and
// stored counts of the direct children, the name index, the cached full path
// and the listing callback; the name follows the folder in its arena block.
// A folder holds only what it needs for its whole life. What only a build
// needs stays with the builder while it fills the folder: the batched sums
// not yet added to the ancestors (TPendingFolderSums) and the child counts
// the lists are sized from. The listing's first-call guard is a flag bit.

#include "foundation/progress_callback.h"
#include "platform/text.h"
#include "scan/child_array.h"
#include "scan/child_name_index.h"
#include "scan/duplicate_match.h"
#include "scan/folder_lock.h"
#include "scan/indexed_file.h"
#include "scan/pending_folder_sums.h"
#include "scan/search_match.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TChunkReadCounters;
class TSafeDirectoryPathPin;
struct TDirectoryEntry;
struct TFileStatus;
using TDirectoryPinPtr = std::shared_ptr<const TSafeDirectoryPathPin>;
using TFolderInitializedProc = std::function<void(TIndexedFolder*)>;
using TIndexedFolderPtr = std::unique_ptr<TIndexedFolder, TEntryDeleter>;

// A folder as a saved scan stores it: its own fields and the sums of its
// subtree, held as they are instead of being summed from children.
struct TStoredFolderFields {
    uint32_t Attributes = 0;
    int64_t Size = 0;
    int64_t AllocatedSize = 0;
    FILETIME CreationTime;
    FILETIME LastAccessTime;
    FILETIME LastWriteTime;
    int64_t TotalFolderSize = 0;
    int64_t TotalFileNumber = 0;
    int64_t TotalFolderNumber = 0;
    int64_t TotalCompressedNumber = 0;
    int64_t TotalAllocatedFolderSize = 0;
    int64_t TotalReclaimableFolderSize = 0;
    int64_t ThisFolderSize = 0;
    int64_t ThisAllocatedSize = 0;
    int64_t ThisReclaimableSize = 0;
    int64_t ThisFolderFileNumber = -1; // -1: unknown
    int64_t ThisFolderSubfolderNumber = -1;
};

// How one child goes in (TIndexedFolder::AddChildEntry); the defaults are
// those of a plain file with no physical identity.
struct TChildInsertion {
    // The compressed size the entry's allocation is taken from, or -1.
    int64_t CompressedSize = -1;
    // A folder's lists and name index are sized for this many children.
    uint32_t ExpectedInitialChildCount = 0;
    // The allocation as the source states it, or -1 to derive it.
    int64_t AuthoritativeAllocatedSize = -1;
    // A file with several names: its physical file (FileReference 0: none),
    // its link count, the physical allocation (-1: the entry's own) and
    // whether this name carries it.
    TPhysicalFileIdentity Identity{};
    uint16_t HardLinkCount = 1;
    int64_t PhysicalAllocatedSize = -1;
    bool AllocationAttributed = true;
    // A file given no identity re-attaches to a hard link tracked at its path.
    bool ResolveHardLink = false;
    // No child of the folder has the name yet (a first listing whose names
    // all differ): no search for a file met twice.
    bool NameIsNew = false;
};

// A folder's totals: the sums of its files and subfolders, all the way down.
struct TFolderTotals {
    int64_t FolderSize = 0;
    int64_t AllocatedFolderSize = 0;
    int64_t ReclaimableFolderSize = 0;
    int64_t FileNumber = 0;
    int64_t FolderNumber = 0;

    TFolderTotals& operator+=(const TFolderTotals& other) {
        FolderSize += other.FolderSize;
        AllocatedFolderSize += other.AllocatedFolderSize;
        ReclaimableFolderSize += other.ReclaimableFolderSize;
        FileNumber += other.FileNumber;
        FolderNumber += other.FolderNumber;
        return *this;
    }
};

class TIndexedFolder : public TIndexedFile {
public:
    // A folder in none of aParent's lists (a loaded saved scan's entry, whose
    // parent is the loaded root); its counts start unknown, its sums at 0.
    static TIndexedFolderPtr Create(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                                    const TFindData* findFileData, uint32_t expectedInitialChildCount);
    // The same with the stored fields set (SetStoredFields), in the arena of
    // aRootFolder's tree: a loaded scan makes them by the thousand.
    static TIndexedFolderPtr CreateStored(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder,
                                          const TStoredFolderFields& fields, std::string_view name);
    virtual ~TIndexedFolder();

    // Operations of TIndexedFile a folder redefines.
    virtual double GetPercentOfParent() const;
    virtual void Reload(const TFindData* findFileData, int64_t compressedSize,
                        int64_t authoritativeAllocatedSize);
    virtual bool GetIsCompressed() const;
    virtual TIndexedRootFolder* GetRootFolder() const;
    virtual int64_t GetPotentialReclaimableSize() const;
    virtual void Reset();
    virtual TIndexedFilePtr Clone() const;

    virtual int64_t GetTotalAllocatedFolderSize() const;
    virtual int64_t GetTotalCompressedNumber() const;
    virtual int64_t GetTotalFileNumber() const;
    virtual int64_t GetTotalFolderNumber() const;
    virtual int64_t GetTotalFolderSize() const;
    virtual int64_t GetThisFolderSize() const;
    virtual int64_t GetThisAllocatedSize() const;
    int64_t GetThisReclaimableSize() const { return fThisReclaimableSize.load(std::memory_order_relaxed); }
    // The stored count, or the list's count while none is stored (-1).
    int64_t GetThisFolderFileNumber() const;
    int64_t GetThisFolderSubfolderNumber() const;
    void SetThisFolderFileNumber(int64_t value) {
        fThisFolderFileNumber.store(value, std::memory_order_relaxed);
    }
    void SetThisFolderSubfolderNumber(int64_t value) {
        fThisFolderSubfolderNumber.store(value, std::memory_order_relaxed);
    }
    // Only for a folder of no lists and no children (Create above): nothing
    // reaches an ancestor.
    void SetStoredFields(const TStoredFolderFields& fields);

    // The live lists: valid until the next change of this folder; only for
    // a reader that knows nobody changes the folder meanwhile.
    std::span<TIndexedFile* const> GetFiles() const { return fFiles.View(); }
    std::span<TIndexedFolder* const> GetFolders() const { return fFolders.View(); }
    void GetChildCounts(int32_t& fileCount, int32_t& folderCount) const;
    void GetChildrenSnapshot(std::vector<TIndexedFile*>& files, std::vector<TIndexedFolder*>& folders) const;

    // The child of this name under the tree's comparison rule (files first,
    // then folders, each in list order), or null.
    TIndexedFile* FindChild(std::string_view name) const;

    // File search (file_search.cpp): the files and folders below this folder
    // whose names match FileWildcard; with a TextSubstring only the files
    // holding it in one of the SearchMatches forms. Largest first; not
    // meaningful when cancelled. SkippedOnlineOnlyFileCount counts the
    // online-only files left unread.
    std::vector<TIndexedFile*> FindFilesOrFolders(const std::string& fileWildcard,
                                                  const std::string& textSubstring,
                                                  TSearchMatches searchMatches,
                                                  const IProgressCallbackPtr& progress,
                                                  int32_t& skippedOnlineOnlyFileCount);
    // Duplicate finding (duplicate_search.cpp): the sets of two or more files
    // below this folder that are equal under Match, largest total first;
    // empty when cancelled. Counters, when given, add up what the content
    // comparison read.
    std::vector<std::vector<TIndexedFile*>>
    FindDuplicates(TDuplicateMatches match, const std::string& fileMask, const IProgressCallbackPtr& progress,
                   int32_t& skippedOnlineOnlyFileCount, TChunkReadCounters* counters = nullptr);

    // Lists the folder on disk once (a later call returns at once): every
    // entry becomes a child, and the subfolders found are handed on to the
    // root's builder. The caller has counted the folder with the root's
    // BeginFolderInit; the listing ends that count. Raises what the listing
    // raises, after the folder has ended.
    virtual void CheckInitialize();

    bool GetIsInitialized() const { return HasFlag(kIsInitialized); }
    void SetIsInitialized(bool value) { SetFlag(kIsInitialized, value); }
    TFolderInitializedProc GetOnInitialized() const;
    void SetOnInitialized(TFolderInitializedProc value);

    // Insertion. AddChild and DoAddChild re-attach a file to a hard link
    // tracked at its path; they lock the folder and move every sum up at once.
    virtual TIndexedFile* AddChild(const TFindData& findFileData, int64_t compressedSize);
    TIndexedFile* DoAddChild(const TFindData& findFileData, int64_t compressedSize,
                             uint32_t expectedInitialChildCount);
    // The one insertion; null when nothing was added. Without a Pending
    // record it takes the folder's lock and moves every sum up at once. With
    // one it is batched: the caller holds this folder's lock (Protect) or is
    // the tree's only user, and keeps the folder's record, whose sums reach
    // the ancestors every 128 insertions (or at PropagatePendingTotals).
    TIndexedFile* AddChildEntry(const TFindData& findFileData, const TChildInsertion& insertion,
                                TPendingFolderSums* pending = nullptr);
    TIndexedFile* AddChildBatched(const TFindData& findFileData, TPendingFolderSums& pending,
                                  const TChildInsertion& insertion = {}) {
        return AddChildEntry(findFileData, insertion, &pending);
    }
    // A batched file whose allocation a volume reader states.
    TIndexedFile* AddChildWithAllocation(const TFindData& findFileData, TPendingFolderSums& pending,
                                         int64_t allocatedSize);
    void ApplyChildAllocation(TIndexedFile* entry, TPendingFolderSums& pending, int64_t allocatedSize);
    // Before a volume builder fills a folder created without an expected count.
    void PrepareChildCapacity(uint32_t expectedChildCount);
    static uint32_t ChildListCapacity(uint32_t n);
    static uint32_t NameIndexCapacity(uint32_t n);

    // Changes of a built tree (each inside a mutation of the root's gate).
    TIndexedFile* AddNewChild(const std::string& fileName);
    void DeleteChild(const std::string& fileName);
    // Takes a child out of the lists and every sum; the caller owns it.
    TIndexedFilePtr RemoveChild(const std::string& fileName, bool physicalLinkDeleted);
    // The same for this very child (names may repeat under a case-insensitive rule).
    TIndexedFilePtr RemoveChildEntry(TIndexedFile* entry, bool physicalLinkDeleted);
    // Frees every child, takes the whole subtree out of this folder's and its
    // ancestors' totals and zeroes the folder's sizes; its own file and
    // subfolder counts stay. For a folder known to be emptied on disk.
    void ClearContents();
    TIndexedFile* ResetChild(const std::string& fileName, bool recursive);
    bool RenameChild(const std::string& oldFileName, const std::string& newFileName,
                     TIndexedFile*& renamedEntry, std::vector<TIndexedFilePtr>* retiredEntries);
    void Refresh();
    // Reads the folder's own entries from disk again, as one listing: new
    // entries go in (a new folder with everything below it), gone ones
    // leave, a file that changed is read again; a subfolder still there
    // keeps what it holds and the times it was read with. The folder takes
    // the times it had before the listing (the root keeps none). Raises what
    // pinning or listing the folder raises; returns once new folders are listed.
    void RefreshOwnEntries();

    // The folder's lock (re-entrant).
    void Protect() { fLock.lock(); }
    void Unprotect() { fLock.unlock(); }
    void Protect(const std::function<void()>& proc);

protected:
    TIndexedFolder(TIndexedFolder* aParent, TIndexedRootFolder* aRootFolder, const TFindData* findFileData,
                   uint32_t expectedInitialChildCount, TNamePlace namePlace = TNamePlace::InTable);

private:
    friend struct TIndexedFolderTestPeer; // the tests' view of the name index
    friend class TIndexedFile;
    friend class TIndexedRootFolder;
    friend struct TEntryDeleter;
    friend void AdjustTotalFolderSize(TIndexedFolder*, int64_t);
    friend void AdjustTotalAllocatedFolderSize(TIndexedFolder*, int64_t);
    friend void AdjustTotalReclaimableFolderSize(TIndexedFolder*, int64_t);
    friend void AdjustTotalFileNumber(TIndexedFolder*, int64_t);
    friend void AdjustTotalFolderNumber(TIndexedFolder*, int64_t);
    friend void MarkCompressedChain(TIndexedFolder*);
    friend void DecrementCompressedChain(TIndexedFolder*, int64_t);
    friend void AddPendingInitialScanChange(TIndexedFolder*, TPendingFolderSums&, int64_t, int64_t, int64_t);
    friend void PropagatePendingTotals(TIndexedFolder*, TPendingFolderSums&);
    friend void SettlePendingOwnSums(TIndexedFolder*, TPendingFolderSums&);
    friend TFolderTotals SetFolderTotals(TIndexedFolder*, const TFolderTotals&);
    friend void InvalidateDescendantFullPaths(TIndexedFolder*);

    // Totals of the subtree. A builder moves its sums up once a folder's
    // listing ends or every 128 insertions, so they share their cache line.
    struct TTotals {
        std::atomic<int64_t> FolderSize{0};
        std::atomic<int64_t> AllocatedFolderSize{0};
        std::atomic<int64_t> ReclaimableFolderSize{0};
        std::atomic<int64_t> FileNumber{0};
        std::atomic<int64_t> FolderNumber{0};
        std::atomic<int64_t> CompressedNumber{0};
    };

    static void AddToTotalsChain(TIndexedFolder* folder, std::atomic<int64_t> TTotals::*total, int64_t delta);

    struct TChildMatch {
        TIndexedFile* Entry = nullptr;
        TChildPosition Position;
    };

    // The arena block of an entry, without the name that follows it.
    static size_t BlockSizeOf(bool isFolder) {
        return isFolder ? sizeof(TIndexedFolder) : sizeof(TIndexedFile);
    }
    // A folder starts a cache line: its fields then take four lines, not
    // five, and the walks that read the folders' totals, lists and names
    // one folder after another wait for fewer (about 1 byte an entry more).
    static constexpr size_t kFolderBlockAlignment = 64;
    static size_t BlockAlignmentOf(bool isFolder) {
        return isFolder ? kFolderBlockAlignment : alignof(TIndexedFile);
    }
    // Runs the destructor of one entry (children already gone) and gives its
    // block back, unless the whole arena is about to go.
    static void DestroyEntry(TIndexedFile* entry, bool releaseBlock);
    TIndexedFile* NewChildEntry(const TFindData& findFileData, const TChildInsertion& insertion);

    TNameComparison Comparison() const;
    uint64_t HashOfName(std::string_view name) const;
    uint64_t HashOfName(std::string_view name, TChildKey key) const;
    TIndexedFile* ChildAt(TChildPosition position) const;
    // The indexed child of `name` under `key` (folded: the first of its group;
    // exact: the first of that exact name, when not the first of its group).
    TChildMatch FindIndexed(std::string_view name, TChildKey key) const;
    TChildMatch FindIndexed(std::string_view name, TChildKey key, uint64_t hash) const;
    // The first children, other than `except`, of the group of `name` and of
    // `name` exactly.
    void FindFirstOfName(std::string_view name, TChildPosition except, TChildMatch& group,
                         TChildMatch& exact) const;
    void IndexChild(TChildPosition position);
    // The first child of this name other than `other` (files, then folders,
    // in list order), or none; with `exactFileOnly`, the first file whose
    // name is byte for byte the same. Callers hold the lock or are the writer.
    TChildMatch FindChildMatch(std::string_view name, bool exactFileOnly, const TIndexedFile* other) const;
    TChildPosition PositionOf(const TIndexedFile* entry) const;
    void AppendChild(TIndexedFile* entry);
    void UnindexChild(TChildPosition position);
    void ReindexChild(TChildPosition position);
    void UnlinkChild(TChildPosition position);
    // Room for this many more files and folders, so that inserting them
    // grows neither list nor the name index.
    void ReserveChildren(uint32_t files, uint32_t folders);
    // Room for `added` more items in a list, under the folder's lock.
    template <typename T> void ReserveListed(TChildArray<T>& list, uint32_t added);
    bool IndexNeedsRoomFor(uint64_t count) const;
    void EnsureIndexFor(uint64_t count);
    // Indexes every child again in a table with room for `capacity` children.
    void RebuildIndex(uint64_t capacity);
    void RetireChild(TIndexedFile* entry, std::vector<TIndexedFilePtr>* retiredEntries);
    TIndexedFilePtr RemoveMatchedChild(TChildMatch match, bool physicalLinkDeleted);
    // Adds a file's sums (or a batch's) to the folder's own.
    void AddOwnSums(int64_t size, int64_t allocated, int64_t reclaimable);
    // Takes a child's sizes (and `files` files) out of (sign -1) or into
    // (sign +1) this folder's sums and its ancestors' totals.
    void MoveChildSums(int64_t size, int64_t allocated, int64_t reclaimable, int64_t files, int sign);
    // Frees every child and subtree; with releaseBlocks false the arena is
    // about to be dropped whole and only folder resources are released.
    void FreeChildren(bool releaseBlocks);
    // Takes everything below the folder out of its sums and its ancestors'
    // totals; the folder's own blocks stay.
    void ClearForRefresh();
    // The blocks of the folder itself (a directory of a Linux file system
    // holds its entries in blocks of its own): its AllocatedSize, counted in
    // its allocated and reclaimable totals and its ancestors', as du counts
    // them. Trees of the volume readers keep 0.
    void SetOwnAllocatedSize(int64_t value);
    // The same for a folder its parent's listing has just added: its
    // ancestors get the blocks with the rest of that listing's sums.
    void SetOwnAllocatedSizeBatched(int64_t value, TPendingFolderSums& parentPending);
    // The folder's own part of both: its blocks and its own totals; returns
    // the change its ancestors are still to get.
    int64_t ApplyOwnAllocatedSize(int64_t value);
    // The listing of CheckInitialize. ParentPin is the parent's pinned
    // folder, or none to pin this folder by its path. With ReportFailure a
    // failure is recorded as a failed folder before the folder ends, and
    // nothing is raised.
    void ListOnce(TDirectoryPinPtr parentPin, bool reportFailure);
    // Pins and lists the folder and inserts its entries; returns its pin, or
    // none when it was not listed. Subfolders found are counted and added to
    // `subfolders`.
    TDirectoryPinPtr ListEntries(TDirectoryPinPtr parentPin, std::vector<TIndexedFolder*>& subfolders);
    void InsertListedEntries(std::span<const TDirectoryEntry> entries,
                             std::vector<TIndexedFolder*>& subfolders);
    // How a listed entry goes in: with its allocation as listed and, for a
    // file of several names, its physical file.
    static TChildInsertion ListedInsertion(const TFileStatus& status, const TFindData& findData,
                                           uint32_t serial);
    // RefreshOwnEntries' part under the tree's mutation: the listing's
    // entries against the folder's children; false when cancelled before
    // every entry was looked at (nothing was taken out then).
    bool TakeListedEntries(std::span<const TDirectoryEntry> entries);
    // A file child's sizes, attributes and times from `findData`, the
    // difference moved into this folder's sums and its ancestors' totals.
    void ReloadChildFile(TIndexedFile* entry, const TFindData& findData);
    // The insertion itself, under the folder's lock; `folders` of the
    // entries are folders, and the hard-linked files go to `linked`.
    void InsertLocked(std::span<const TDirectoryEntry> entries, uint32_t folders,
                      std::vector<TIndexedFolder*>& subfolders, std::vector<TIndexedFile*>& linked);
    TIndexedRootFolder* fRootFolder;
    TFolderLock fLock;
    TChildArray<TIndexedFile> fFiles;
    TChildArray<TIndexedFolder> fFolders;
    TTotals fTotals;
    std::atomic<int64_t> fThisFolderSize{0};
    std::atomic<int64_t> fThisAllocatedSize{0};
    std::atomic<int64_t> fThisReclaimableSize{0};
    std::atomic<int64_t> fThisFolderFileNumber{-1};
    std::atomic<int64_t> fThisFolderSubfolderNumber{-1};
    TChildNameIndex fNameIndex;
    std::atomic<const char*> fFullPath{nullptr}; // cached, encoded (DecodeArenaText)
    std::unique_ptr<TFolderInitializedProc> fOnInitialized;
};

static_assert(sizeof(TIndexedFolder) == 232, "a folder keeps only what it needs for its whole life");

// Sums: add Delta to the named total of Folder and of every ancestor.
void AdjustTotalFolderSize(TIndexedFolder* folder, int64_t delta);
void AdjustTotalAllocatedFolderSize(TIndexedFolder* folder, int64_t delta);
void AdjustTotalReclaimableFolderSize(TIndexedFolder* folder, int64_t delta);
void AdjustTotalFileNumber(TIndexedFolder* folder, int64_t delta);
void AdjustTotalFolderNumber(TIndexedFolder* folder, int64_t delta);
void MarkCompressedChain(TIndexedFolder* folder);
void DecrementCompressedChain(TIndexedFolder* folder, int64_t n);
// Batched sums of a build: kept in the builder's record of the folder, moved
// to the ancestors every 128 insertions, and rebuilt exactly at the end.
void AddPendingInitialScanChange(TIndexedFolder* folder, TPendingFolderSums& pending, int64_t size,
                                 int64_t allocated, int64_t reclaimable);
// Adds the record's sums to the folder and its ancestors now and empties it
// (a lister that inserts batched calls it when the folder's listing ends).
void PropagatePendingTotals(TIndexedFolder* folder, TPendingFolderSums& pending);
// Adds the record's own sums to the folder itself and clears them; the
// ancestors' part waits (for a builder that rebuilds the totals at its end).
void SettlePendingOwnSums(TIndexedFolder* folder, TPendingFolderSums& pending);
// Every total below Folder summed again from the lists and the direct sums;
// the builder's records are dropped after it.
void RebuildInitialScanTotals(TIndexedFolder* folder);
// Sets Folder's totals to its own sums and counts plus `below`, the sum of
// its subfolders' totals, and returns them: a builder that meets every
// subfolder before its parent sums them up without a walk of the tree.
TFolderTotals SetFolderTotals(TIndexedFolder* folder, const TFolderTotals& below);
// The folder's totals as they stand.
TFolderTotals GetFolderTotals(const TIndexedFolder* folder);
// Clears the cached full path of every folder below Folder (files derive
// theirs from their folder).
void InvalidateDescendantFullPaths(TIndexedFolder* folder);

} // namespace bh
