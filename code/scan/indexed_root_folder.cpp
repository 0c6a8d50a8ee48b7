/*
 * Sets up and tears down the root of a scan tree and keeps the state its builders and readers
 * share. The constructor takes its volume figures from the scan target, and the destructor closes
 * the epoch gate before it frees a folder. In between, threads report failures, swap or read the
 * filter and count folders in and out. BeginFolderInit and EndFolderInit must be paired, since
 * EndFolderInit sets the completion event only when the count returns to 0.
 */
#include "scan/indexed_root_folder.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/thread_pool.h"

#include <limits>

namespace bh {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An empty path stays empty rather than turning into "/"; "/mnt/data" becomes "/mnt/data/".
std::string WithTrailingSeparator(std::string path) {
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

} // namespace

TIndexedRootFolder::TIndexedRootFolder(const TScanTarget& target, TNameComparison comparison)
    : TIndexedFolder(nullptr, this, nullptr, 0), fComparison(comparison), fTarget(target),
      fVolumeSerialNumber(target.SerialNumber), fVolumeRoot(WithTrailingSeparator(target.MountPoint)),
      fRootIdentity(target.GetRootIdentity()), fVolumeDevice(target.RootDevice) {
    // A drive letter alone names the drive's root; a Linux path never does.
    std::string name = target.RootPath;
    if (name.size() == 1 && IsAsciiLetter(name[0]))
        name += ":\\";
    StoreName(name);
    // Without space the geometry stays 0, so ByteSizeToAllocateSize throws for a positive size
    // until SetVolumeSpace supplies one.
    if (!target.HasSpace())
        return;
    SetVolumeSpace(target.Space);
    const TDiskFreeSpace& space = target.Space;
    // Used space: 1000 clusters with 400 free at 4096 bytes give 600 * 4096 = 2457600. A later
    // SetVolumeSpace leaves this total as it is.
    fTotalAllocatedDriveSize =
        static_cast<int64_t>(space.TotalNumberOfClusters - space.NumberOfFreeClusters) *
        static_cast<int64_t>(target.GetClusterSize());
    fNumAllowedThreads.store(target.GetTaskLimit(), std::memory_order_relaxed);
}

TIndexedRootFolder::~TIndexedRootFolder() {
    { std::lock_guard saving(fSaveCriticalSection); }
    // Has to come before anything is freed: it returns once no mutation or stable reader is active
    // or waiting.
    fTreeEpoch.Shutdown();
    // The hard-link tables go on the pool while the folders are freed, each
    // large one on a task of its own; a table left here goes with the root.
    std::vector<ITaskPtr> tables;
    if (!fHardLinkStates.empty()) {
        try {
            tables.reserve(3); // so that every task started is waited for
            for (THardLinkTables group :
                 {THardLinkTables::ByPath, THardLinkTables::OfEntry, THardLinkTables::States})
                tables.push_back(TThreadPool::Default().Run([this, group] { ClearHardLinkTables(group); }));
        } catch (const std::exception& e) {
            // A task started before the failure is already in `tables` and is still waited for
            // below.
            LogDiagnostic("Scan",
                          std::string("Freeing the hard-link tables on the pool failed: ") + e.what());
        }
    }
    FreeChildren(false); // the arena goes whole with the root
    // The tasks work on members of this object, so they must end before the destructor does.
    for (const ITaskPtr& table : tables)
        table->Wait(INFINITE);
    fArena.FreeChunks();
}

void TIndexedRootFolder::ClearHardLinkTables(THardLinkTables group) noexcept {
    // Moved out, so that their storage goes too, not only their items.
    switch (group) {
    // No group touches a member of another, which lets the three tasks run side by side without a
    // lock.
    case THardLinkTables::ByPath: {
        [[maybe_unused]] auto byPath = std::move(fHardLinkStatesByPath);
        break;
    }
    case THardLinkTables::OfEntry: {
        [[maybe_unused]] auto ofEntry = std::move(fHardLinkStateOfEntry);
        break;
    }
    case THardLinkTables::States: {
        [[maybe_unused]] auto privateStates = std::move(fPrivateHardLinkStates);
        [[maybe_unused]] auto states = std::move(fHardLinkStates);
        [[maybe_unused]] auto unsettled = std::move(fUnsettledHardLinks);
        [[maybe_unused]] auto folderNodes = std::move(fFolderPathNodes);
        break;
    }
    }
}

int64_t TIndexedRootFolder::ByteSizeToAllocateSize(int64_t aSize) const {
    // Tested before the geometry, so an empty file gives 0 even on a root without any.
    if (aSize < 1)
        return 0;
    const int64_t cluster = static_cast<int64_t>(fSectorsPerCluster.load(std::memory_order_relaxed)) *
                            fBytesPerSector.load(std::memory_order_relaxed);
    if (cluster < 1)
        throw EInvalidOp("The volume cluster size is invalid");
    // With 8 sectors of 512 bytes, 5000 bytes fill one cluster of 4096 and leave a remainder, so 2
    // clusters or 8192 bytes. Adding the remainder's cluster after the division cannot overflow,
    // as rounding the size up first could.
    const int64_t clusters = aSize / cluster + (aSize % cluster != 0 ? 1 : 0);
    if (clusters > std::numeric_limits<int64_t>::max() / cluster)
        throw EIntOverflow("The allocated file size exceeds Int64");
    return cluster * clusters;
}

void TIndexedRootFolder::SetVolumeSpace(const TDiskFreeSpace& space) {
    // Each value is stored on its own, so a concurrent reader may see new and old figures mixed.
    fSectorsPerCluster.store(space.SectorsPerCluster, std::memory_order_relaxed);
    fBytesPerSector.store(space.BytesPerSector, std::memory_order_relaxed);
    fNumFreeClusters.store(space.NumberOfFreeClusters, std::memory_order_relaxed);
    fTotalNumberOfClusters.store(space.TotalNumberOfClusters, std::memory_order_relaxed);
    fFreeSpace.store(static_cast<int64_t>(space.NumberOfFreeClusters) * space.SectorsPerCluster *
                         space.BytesPerSector,
                     std::memory_order_relaxed);
}

void TIndexedRootFolder::AddFailedFolder(const std::string& folderName, int32_t errorCode,
                                         const std::string& messageText, bool win32ActionsSafe) {
    {
        std::lock_guard lock(fFailedFoldersLock);
        fFailedFolders.push_back({.FileName = folderName,
                                  .ErrorCode = static_cast<DWORD>(errorCode),
                                  .MessageText = messageText,
                                  .Win32ActionsSafe = win32ActionsSafe});
    }
    // Raised after the lock is released, so the count may briefly lag behind the list.
    fCounters.FailCount.fetch_add(1, std::memory_order_relaxed);
}

std::vector<TScanError> TIndexedRootFolder::GetFailedFolders() const {
    std::lock_guard lock(fFailedFoldersLock);
    return fFailedFolders;
}

IFileFilterPtr TIndexedRootFolder::GetFileFilter() const {
    std::lock_guard lock(fFileFiltersLock);
    IFileFilter* current = fFileFilter.load(std::memory_order_acquire);
    // The last filter in the list is the current one whenever the pointer is set, because
    // SetFileFilter changes both under this lock.
    return current ? fFileFilters.back() : nullptr;
}

void TIndexedRootFolder::SetFileFilter(IFileFilterPtr value) {
    std::lock_guard lock(fFileFiltersLock);
    // Taken before the move below empties `value`. A null value clears only the pointer; the list
    // keeps its filters for threads still using one.
    IFileFilter* raw = value.get();
    if (value)
        fFileFilters.push_back(std::move(value));
    fFileFilter.store(raw, std::memory_order_release);
}

bool TIndexedRootFolder::IncludeByFilter(const TIndexedFile& entry) const {
    // Loaded once, so that the test and the call use the same filter even if another thread swaps
    // it in between.
    const IFileFilter* filter = fFileFilter.load(std::memory_order_acquire);
    return !filter || filter->IncludeFileOrFolder(entry);
}

// The count is tested again under the lock: an end that reached 0 and a
// begin that left it at once cannot leave the event set with folders pending.
void TIndexedRootFolder::BeginFolderInit() {
    // fetch_add returns the count before the change, so only the step from 0 to 1 goes on to the
    // event.
    if (fCounters.InitCounter.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    std::lock_guard lock(fInitDoneLock);
    if (fCounters.InitCounter.load(std::memory_order_acquire) > 0)
        fInitDone.ResetEvent();
}

void TIndexedRootFolder::EndFolderInit() {
    if (fCounters.InitCounter.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::lock_guard lock(fInitDoneLock);
    // If another thread begins a folder after the count fell to 0 but before this lock is taken,
    // the count reads 1 here and the event stays unset.
    if (fCounters.InitCounter.load(std::memory_order_acquire) == 0)
        fInitDone.SetEvent();
}

} // namespace bh
