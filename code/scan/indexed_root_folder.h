#pragma once
// The root of one scan tree and the owner of everything that belongs to the
// scan as a whole: the scanned path and its volume, the cluster geometry, the
// failed folders, the file filter and cancellation, the locks, the epoch
// gate, the hard-link tables, the pending-folder count of a build and the
// arena that holds every entry. Destroying it waits for a running save and
// for every mutation and stable reader, then frees the whole tree at once.

#include "platform/sync_event.h"
#include "platform/text.h"
#include "scan/address_map.h"
#include "scan/entry_arena.h"
#include "scan/file_filters.h"
#include "scan/hard_link_state.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_epoch.h"
#include "scan/mount_points_below.h"
#include "scan/scan_error.h"
#include "scan/scan_target.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TNtfsReader;
class TVolumeMetadataReader;

// A copy of a hard-link state, for readers outside the data lock.
struct THardLinkInfo {
    TPhysicalFileIdentity Identity;
    int64_t AllocatedSize = 0;
    uint16_t LinkCount = 0;
    bool VerificationPending = false;
    std::string AttributedPath;
    std::vector<std::string> Paths;
    size_t EntryCount = 0;
};

// How the NTFS build spreads its folder phase over lanes.
struct TNtfsBuildOptions {
    // The folders of one level worth a lane of their own.
    size_t FoldersPerLane = 256;
};

class TIndexedRootFolder : public TIndexedFolder {
public:
    // The root of the scan of `Target`, as the scan command found it: its
    // path is the name, its mount point the volume root, its serial number,
    // space, cluster geometry and task limit are the target's. The root asks
    // the system nothing itself. A target without space (a saved scan's)
    // gives no cluster geometry and 2 tasks. `Comparison`: Exact for trees
    // of Linux file systems, CaseInsensitive for trees built from the NTFS,
    // FAT32 and exFAT readers.
    explicit TIndexedRootFolder(const TScanTarget& target,
                                TNameComparison comparison = TNameComparison::Exact);
    ~TIndexedRootFolder() override;

    TNameComparison GetComparison() const { return fComparison; }
    // A folder's own blocks count in the trees of Linux file systems, as du
    // counts them; the trees of the NTFS and FAT readers (whose folders may be
    // listed again by enumeration) keep what the volume's records say.
    bool CountsFolderBlocks() const { return fComparison == TNameComparison::Exact; }
    const TScanTarget& GetTarget() const { return fTarget; }
    uint32_t GetVolumeSerialNumber() const { return fVolumeSerialNumber; }
    // The mount point with a trailing "/", or empty.
    const std::string& GetVolumeRoot() const { return fVolumeRoot; }
    // The root folder's device and inode when the scan was requested; every
    // later pin along the root's path checks them (no numbers, no check).
    const TCacheRootIdentity& GetRootIdentity() const { return fRootIdentity; }

    // Cluster geometry and space.
    uint32_t GetBytesPerSector() const { return fBytesPerSector.load(std::memory_order_relaxed); }
    uint32_t GetSectorsPerCluster() const { return fSectorsPerCluster.load(std::memory_order_relaxed); }
    uint64_t GetTotalNumberOfClusters() const {
        return fTotalNumberOfClusters.load(std::memory_order_relaxed);
    }
    int64_t GetTotalAllocatedDriveSize() const { return fTotalAllocatedDriveSize; }
    // The free space when the scan was requested, or as last set.
    int64_t GetFreeSpace() const { return fFreeSpace.load(std::memory_order_relaxed); }
    uint64_t GetNumFreeClusters() const { return fNumFreeClusters.load(std::memory_order_relaxed); }
    // Takes a newer measurement of the volume (read by the caller).
    void SetVolumeSpace(const TDiskFreeSpace& space);
    // aSize rounded up to whole clusters.
    int64_t ByteSizeToAllocateSize(int64_t aSize) const;

    // Failed folders.
    void AddFailedFolder(const std::string& folderName, int32_t errorCode, const std::string& messageText,
                         bool win32ActionsSafe);
    std::vector<TScanError> GetFailedFolders() const;
    int32_t GetFailCount() const { return fCounters.FailCount.load(std::memory_order_relaxed); }

    // Filter and cancellation.
    IFileFilterPtr GetFileFilter() const;
    void SetFileFilter(IFileFilterPtr value);
    bool IncludeByFilter(const TIndexedFile& entry) const;
    bool GetCancelled() const { return fCancelled.load(std::memory_order_acquire); }
    void SetCancelled(bool value) { fCancelled.store(value, std::memory_order_release); }

    // Locks and the epoch gate.
    TIndexedTreeEpoch& GetTreeEpoch() { return fTreeEpoch; }
    static TIndexedTreeEpoch* EpochOf(TIndexedRootFolder* root) { return root ? &root->fTreeEpoch : nullptr; }
    bool HasStableReader() const { return fTreeEpoch.HasStableReader(); }
    std::mutex& GetSaveCriticalSection() { return fSaveCriticalSection; }

    // The pending-folder count of a build and its completion event. The
    // count's first folder resets the event, so that a wait for a folder
    // added to a built tree waits too; its last sets it.
    void BeginFolderInit();
    void EndFolderInit();
    int32_t GetInitCounter() const { return fCounters.InitCounter.load(std::memory_order_acquire); }
    void ResetInitDone() { fInitDone.ResetEvent(); }
    void SetInitDone() { fInitDone.SetEvent(); }
    bool IsInitDone() const { return fInitDone.IsSet(); }
    void WaitToComplete() { fInitDone.WaitFor(); }
    // Builds the whole tree below the root by listing every folder, on up to
    // NumAllowedThreads tasks of the build's own pool and one more thread of
    // it that lists the root (without tasks, on the calling thread alone);
    // returns when every folder has ended (or the build was cancelled). A
    // second call returns at once. Raises only what the root's own listing
    // raises.
    void CheckInitialize() override;
    // Hands a counted folder to a pool task or to the calling thread; the
    // folder is pinned by its path when it is listed.
    void ProcessSubfolder(TIndexedFolder* subFolder);
    // Lists a counted folder, and everything queued behind it, on this thread.
    void ProcessSubfolderInline(TIndexedFolder* subFolder);
    int32_t GetActiveTaskCount() const { return fCounters.ActiveTaskCount.load(std::memory_order_relaxed); }
    // The limit on enumeration tasks.
    int32_t GetNumAllowedThreads() const { return fNumAllowedThreads.load(std::memory_order_relaxed); }
    void SetNumAllowedThreads(int32_t value) { fNumAllowedThreads.store(value, std::memory_order_relaxed); }
    int64_t GetInitialScanBatchPropagationCount() const {
        return fCounters.InitialScanBatchPropagationCount.load(std::memory_order_relaxed);
    }
    void ResetInitialScanBatchPropagationCount() {
        fCounters.InitialScanBatchPropagationCount.store(0, std::memory_order_relaxed);
    }

    // Hard-link accounting.
    int64_t GetSharedAllocatedSize() const {
        return fCounters.SharedAllocatedSize.load(std::memory_order_relaxed);
    }
    THardLinkState* RegisterHardLink(TIndexedFile* entry, uint64_t fileReference, uint16_t linkCount,
                                     int64_t physicalAllocatedSize);
    // Room in the tables for this many more physical files and names: a
    // build that knows them up front registers them with no table growing
    // under the lock every registration takes.
    void ReserveHardLinks(size_t files, size_t names);
    void MarkHardLinkVerificationPending(uint64_t fileReference);
    void VerifyPendingHardLink(TIndexedFile* entry);
    void UpdatePhysicalAllocatedSize(TIndexedFile* entry, uint64_t fileReference, int64_t newAllocatedSize);
    bool TryReattachHardLinkPath(TIndexedFile* entry);
    void RemoveHardLinkPath(uint64_t fileReference, const std::string& path);
    void UnregisterHardLink(TIndexedFile* fileEntry, bool physicalLinkDeleted);
    void UnregisterHardLinks(TIndexedFolder* folder, bool physicalLinksDeleted);
    void RenameHardLinkPaths(TIndexedFile* entry, const std::string& oldPath, const std::string& newPath);
    void RefreshHardLinkPaths(TIndexedFolder* folder);
    // Charges each physical file registered since the last call to the name
    // of the smallest full path in byte order among its names in the tree,
    // whatever order the build met them in. The builds call it when they end.
    void SettleHardLinkAttribution();
    // The same, now, for the physical files of these entries that have as
    // many names in the tree as links, each in `listed` or in a folder whose
    // listing has ended: a listing settles its own on its thread once its
    // sums are in, so that the build's end has only the rest to settle.
    void SettleCompleteHardLinks(const TIndexedFolder* listed, std::span<TIndexedFile* const> entries);
    std::optional<THardLinkInfo> GetHardLinkInfo(const TIndexedFile& entry) const;
    size_t GetHardLinkStateCount() const;

    // Re-reads the files named by full paths.
    void ResetChildren(const std::vector<std::string>& filesOrFolders);

    // Builds the tree below this root from a FAT32 or exFAT reader after its
    // Process: folders first, then files; entries that cannot be placed and
    // every reader error become failed folders. Holds the pending-folder count
    // for the build and sets the completion event at its end, also when
    // cancelled or when an insertion raises (which then propagates).
    // EArgumentNilException without a reader.
    void InitializeFromVolumeReader(const TVolumeMetadataReader* reader);
    // Builds the tree below this root from an NTFS reader after its
    // ProcessMft (ntfs_tree_build.h); the reader may be freed afterwards. Does
    // nothing when the root is already cancelled; otherwise holds the
    // pending-folder count for the build and sets the completion event at its
    // end, also when cancelled or when an insertion raises (which then
    // propagates). A root without cluster geometry takes the volume's from
    // the reader. EArgumentNilException without a reader.
    void InitializeFromNtfsReader(TNtfsReader* reader, const TNtfsBuildOptions& options = {});

    TEntryArena& GetArena() { return fArena; }
    // The entries' values too wide for their own fields.
    TWideEntryFields& GetWideFields() { return fWideFields; }
    TEntryNameTable& GetEntryNames() { return fEntryNames; }

private:
    friend class TIndexedFile;
    friend class TIndexedFolder;
    friend struct TEntryDeleter;
    friend void PropagatePendingTotals(TIndexedFolder*, TPendingFolderSums&);

    // Enumeration: hand-on of the subfolders a listing found (every one is
    // handed on or ended, whatever fails), and the two roads of one folder.
    void HandOnSubfolders(std::span<TIndexedFolder* const> subfolders, const TDirectoryPinPtr& parentPin);
    void ProcessSubfolder(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin);
    void ProcessSubfolderInline(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin);
    bool TryStartTask(TIndexedFolder* subFolder, const TDirectoryPinPtr& parentPin);
    // Lists a folder that was handed on: its failure is reported by the
    // listing and never reaches the folders queued behind it; the folder has
    // ended whatever happened.
    static void ListTaken(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin) noexcept;
    // Gives the oldest queued folders of this thread to new tasks while slots are free.
    void ShareQueuedFolders();

    // Hard-link internals, all under the data lock unless said otherwise.
    struct TLinkAdjustments;
    THardLinkState* StateOfLocked(const TIndexedFile* entry) const;
    void AttachStateLocked(TIndexedFile* entry, THardLinkState* state);
    void DetachStateLocked(TIndexedFile* entry);
    void RemovePathLocked(THardLinkState* state, const std::string& path);
    // The path's entry goes when it still names `state`.
    void ForgetPathOfStateLocked(std::string_view path, const THardLinkState* state);
    // Moves the allocation to the entry of the smallest full path.
    void AttributeToSmallestEntryLocked(THardLinkState* state, TLinkAdjustments& adjustments);
    struct TSmallestLink;
    static TSmallestLink SmallestLinkOf(const THardLinkState& state);
    static TSmallestLink SmallestLinkOf(std::span<TIndexedFile* const> entries,
                                        std::span<const THardLinkPath> paths);
    // The entry's registered state once it has all its names, each in
    // `listed` or in a folder whose listing has ended, and is not settled;
    // else null.
    THardLinkState* CompleteStateLocked(const TIndexedFile* entry, const TIndexedFolder* listed) const;
    void AttributeToLocked(THardLinkState* state, TSmallestLink chosen, TLinkAdjustments& adjustments);
    // One name is gone from the disk: one link fewer, and the allocation
    // moves on when that name carried it.
    void LinkDeletedLocked(THardLinkState* state, bool wasAttributed, TLinkAdjustments& adjustments);
    void DissolveLocked(THardLinkState* state, TLinkAdjustments& adjustments);
    void RemoveStateLocked(THardLinkState* state, TLinkAdjustments& adjustments);
    void ApplyAdjustments(const TLinkAdjustments& adjustments);
    bool SameFile(const TFileInformation& info, const TPhysicalFileIdentity& identity) const;
    bool PathsMatch(std::string_view a, std::string_view b) const;
    // The state's own node of `path`, else the table's, else a new one.
    THardLinkPath SharedPathLocked(const THardLinkState* state, std::string_view path);
    // Maps the path to the state; a path already in the table keeps its node.
    void MapPathLocked(THardLinkPath path, THardLinkState* state);
    struct TPathOfState;
    // The table's record of this path, or null.
    TPathOfState* FindPathLocked(std::string_view path, uint64_t hash);
    TPathOfState* FindPathLocked(std::string_view path);
    // The node of the folder of an entry's current path, shared with the
    // links registered before (any lock but the link-path lock).
    THardLinkPath FolderLinkPathOf(const TIndexedFile* entry);
    // Whether `node` stands for the folder's path as FolderLinkPathOf builds
    // it: each node's text its folder's name, up to the nearest cached path
    // or the top. Nodes never change, so no lock is needed.
    static bool FolderNodeHolds(THardLinkPath node, const TIndexedFolder* folder);
    // A node of its own for a whole path.
    THardLinkPath LinkPathOfText(std::string_view path);
    THardLinkPath NewLinkPathNode(THardLinkPath parent, std::string_view text);
    // A file's link node below its folder's.
    THardLinkPath FileLinkPathNode(THardLinkPath folderPath, TIndexedFile* entry);
    // A clone's private state, registered nowhere; UnregisterHardLink frees it.
    void AttachPrivateState(TIndexedFile* entry, std::unique_ptr<THardLinkState> state);
    // The hard-link tables in groups that are freed side by side.
    enum class THardLinkTables { ByPath, OfEntry, States };
    // Frees one group of the hard-link tables; only while the root is destroyed.
    void ClearHardLinkTables(THardLinkTables group) noexcept;
    // Reads the hard-link state of an entry under the data lock.
    template <typename TRead> auto ReadState(const TIndexedFile* entry, TRead read) const {
        std::lock_guard lock(fDataCriticalSection);
        return read(StateOfLocked(entry));
    }

    // Counters that builders on every thread change: a cache line of their
    // own, apart from the fields every insertion reads.
    struct alignas(64) TBuildCounters {
        std::atomic<int32_t> InitCounter{0};
        std::atomic<int32_t> ActiveTaskCount{0};
        std::atomic<int32_t> FailCount{0};
        std::atomic<int64_t> InitialScanBatchPropagationCount{0};
        std::atomic<int64_t> SharedAllocatedSize{0};
    };

    TBuildCounters fCounters;
    TEntryArena fArena;
    TWideEntryFields fWideFields;
    TEntryNameTable fEntryNames{&fArena};
    const TNameComparison fComparison;
    const TScanTarget fTarget;
    const uint32_t fVolumeSerialNumber;
    const std::string fVolumeRoot;
    const TCacheRootIdentity fRootIdentity;
    const uint64_t fVolumeDevice;
    // The mount points below the root, read once as its first build begins
    // (before any listing runs), read by every listing afterwards.
    TMountPointsBelow fMountPointsBelow;
    bool fMountPointsRead = false;
    std::atomic<uint32_t> fBytesPerSector{0};
    std::atomic<uint32_t> fSectorsPerCluster{0};
    std::atomic<uint64_t> fNumFreeClusters{0};
    std::atomic<uint64_t> fTotalNumberOfClusters{0};
    std::atomic<int64_t> fFreeSpace{0};
    int64_t fTotalAllocatedDriveSize = 0;

    TManualResetEvent fInitDone{true};
    // Orders the event's changes when the count leaves and reaches 0.
    std::mutex fInitDoneLock;
    std::atomic<int32_t> fNumAllowedThreads{2};
    std::atomic<bool> fCancelled{false};

    // Taken by every thread that meets a hard link: a cache line apart from
    // the cancellation that listings read for every entry.
    alignas(64) mutable TFolderLock fDataCriticalSection;
    // The failed folders and the filters have locks of their own: the UI
    // thread reads them while the builders' hard-link work holds the data lock.
    mutable std::mutex fFailedFoldersLock;
    std::vector<TScanError> fFailedFolders;
    std::mutex fSaveCriticalSection;
    TIndexedTreeEpoch fTreeEpoch;

    // The filter is read on every insertion: a raw pointer, kept alive by
    // the list of every filter ever set, on a line apart from the tables of
    // hard links that builders write while other builders insert.
    alignas(64) std::atomic<IFileFilter*> fFileFilter{nullptr};
    mutable std::mutex fFileFiltersLock;
    std::vector<IFileFilterPtr> fFileFilters;

    // Keyed by the hash of the path's text.
    struct TPathOfState {
        THardLinkPath Path = nullptr;
        THardLinkState* State = nullptr;
    };
    alignas(64) std::unordered_map<uint64_t, std::unique_ptr<THardLinkState>> fHardLinkStates;
    std::unordered_multimap<uint64_t, TPathOfState> fHardLinkStatesByPath;
    std::atomic<size_t> fHardLinkPathCount{0};
    std::unordered_map<const TIndexedFile*, THardLinkState*> fHardLinkStateOfEntry;
    std::unordered_map<const TIndexedFile*, std::unique_ptr<THardLinkState>> fPrivateHardLinkStates;
    // Physical files that met a further name since the last settlement.
    std::vector<uint64_t> fUnsettledHardLinks;
    // The latest path node of each folder above a link; a node is reused
    // only while its folder's name (or cached path) and parent node hold.
    // Every thread of a build takes the lock for a moment per link: a waiter
    // spins before it sleeps.
    TFolderLock fLinkPathLock;
    TAddressMap<TIndexedFolder, THardLinkPath> fFolderPathNodes;
};

} // namespace bh
