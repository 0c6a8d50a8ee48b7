// Building a tree by enumeration: the root lists itself, and every folder a
// listing finds is handed on, to a new task on the build's own pool
// (listing_pool.h) while fewer than NumAllowedThreads tasks run, else to a
// queue of the current thread.
// The pending-folder count and its completion event tell when the last
// folder has ended.
//
// Descriptors: a folder is pinned only when it is listed, from its parent's
// pinned folder, and a queued folder holds just that parent's pin. A thread
// takes its newest queued folder first (depth first), so the pins alive are
// those of the folders on the paths being listed, however wide the tree. A
// thread that queues a folder while a task slot is free gives its oldest
// queued folder (the one nearest the top, with the most below it) to a new
// task, so that the work keeps spreading over the tasks.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "scan/listing_pool.h"

#include <deque>

namespace bh {

namespace {

struct TPendingFolder {
    TIndexedFolder* Folder = nullptr;
    TDirectoryPinPtr ParentPin;
};

using TSubfolderQueue = std::deque<TPendingFolder>;

// The queue of the thread while it drains one; none at all other times.
thread_local TSubfolderQueue* tSubfolderQueue = nullptr;

// Installs a thread's queue for the life of a drain. Folders still queued
// when it goes (only after a failure that ended the drain) are ended unlisted.
class TQueueSlot {
public:
    explicit TQueueSlot(TSubfolderQueue& queue) : fQueue(queue) { tSubfolderQueue = &queue; }
    ~TQueueSlot() {
        tSubfolderQueue = nullptr;
        for (TPendingFolder& pending : fQueue)
            pending.Folder->GetRootFolder()->EndFolderInit();
        fQueue.clear();
    }
    TQueueSlot(const TQueueSlot&) = delete;
    TQueueSlot& operator=(const TQueueSlot&) = delete;

private:
    TSubfolderQueue& fQueue;
};

} // namespace

void TIndexedRootFolder::CheckInitialize() {
    // A root is built once (a refresh clears the mark); a second call must
    // not wait for a build that never starts.
    if (HasFlag(kInitializeCalled))
        return;
    if (!fMountPointsRead) {
        fMountPointsBelow = TMountPointsBelow::Read(GetFullPath());
        fMountPointsRead = true;
    }
    TListingPoolScope listingPool;
    ResetInitDone();
    BeginFolderInit();
    auto build = [this, &listingPool] {
        try {
            TIndexedFolder::CheckInitialize();
        } catch (...) {
            // The folders the root handed on still run: the tree is in use until they end.
            WaitToComplete();
            throw;
        }
        WaitToComplete();
        listingPool.LetThreadsEnd(); // while the hard links settle
        SettleHardLinkAttribution();
    };
    // Without tasks everything is listed on this thread. Else the root lists,
    // and the hard links settle, on a thread of the build's own pool too:
    // what they leave freed goes back when that thread ends.
    if (GetNumAllowedThreads() <= 0) {
        build();
        return;
    }
    ITaskPtr task;
    try {
        task = ListingPool().Run(build);
    } catch (const std::exception& e) {
        LogDiagnostic("Scan",
                      std::string("The build's pool took no task; the root lists on the calling thread: ") +
                          e.what());
        build();
        return;
    }
    task->Wait(INFINITE);
}

void TIndexedRootFolder::ListTaken(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin) noexcept {
    try {
        subFolder->ListOnce(std::move(parentPin), true);
    } catch (...) {
        // Only the tree's shutdown gets here; the folder has ended.
        LogDiagnostic("TIndexedFolder.CheckInitialize", DescribeException(std::current_exception()));
    }
}

void TIndexedRootFolder::HandOnSubfolders(std::span<TIndexedFolder* const> subfolders,
                                          const TDirectoryPinPtr& parentPin) {
    size_t next = 0;
    try {
        for (; next < subfolders.size(); ++next) {
            TIndexedFolder* subfolder = subfolders[next];
            if (GetCancelled())
                EndFolderInit();
            else if (subfolder->HasFlag(kTraversalRejected))
                ListTaken(subfolder, nullptr); // only marks it initialised
            else
                ProcessSubfolder(subfolder, parentPin);
        }
    } catch (...) {
        // Only a folder that was not taken raises here: it and the rest end unlisted.
        for (; next < subfolders.size(); ++next)
            EndFolderInit();
    }
}

void TIndexedRootFolder::ProcessSubfolder(TIndexedFolder* subFolder) {
    ProcessSubfolder(subFolder, nullptr);
}

void TIndexedRootFolder::ProcessSubfolderInline(TIndexedFolder* subFolder) {
    ProcessSubfolderInline(subFolder, nullptr);
}

void TIndexedRootFolder::ProcessSubfolder(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin) {
    if (tSubfolderQueue) {
        tSubfolderQueue->push_back({subFolder, std::move(parentPin)});
        ShareQueuedFolders();
        return;
    }
    if (TryStartTask(subFolder, parentPin))
        return;
    ProcessSubfolderInline(subFolder, std::move(parentPin));
}

void TIndexedRootFolder::ProcessSubfolderInline(TIndexedFolder* subFolder, TDirectoryPinPtr parentPin) {
    if (tSubfolderQueue) {
        tSubfolderQueue->push_back({subFolder, std::move(parentPin)});
        return;
    }
    TSubfolderQueue queue;
    queue.push_back({subFolder, std::move(parentPin)});
    TQueueSlot slot(queue);
    while (!queue.empty()) {
        TPendingFolder next = std::move(queue.back());
        queue.pop_back();
        ListTaken(next.Folder, std::move(next.ParentPin));
    }
}

void TIndexedRootFolder::ShareQueuedFolders() {
    TSubfolderQueue& queue = *tSubfolderQueue;
    while (!queue.empty() && GetActiveTaskCount() < GetNumAllowedThreads()) {
        TPendingFolder& oldest = queue.front();
        if (!oldest.Folder->GetRootFolder()->TryStartTask(oldest.Folder, oldest.ParentPin))
            return;
        queue.pop_front();
    }
}

bool TIndexedRootFolder::TryStartTask(TIndexedFolder* subFolder, const TDirectoryPinPtr& parentPin) {
    // Test and increment are two steps: the count may pass the limit for a moment.
    if (GetActiveTaskCount() >= GetNumAllowedThreads())
        return false;
    try {
        fTreeEpoch.BeginMutation();
    } catch (...) {
        return false;
    }
    fCounters.ActiveTaskCount.fetch_add(1, std::memory_order_relaxed);
    try {
        ListingPool().Run([this, subFolder, parentPin] {
            ListTaken(subFolder, parentPin);
            fCounters.ActiveTaskCount.fetch_sub(1, std::memory_order_relaxed);
            fTreeEpoch.EndMutation();
        });
        return true;
    } catch (...) {
        fCounters.ActiveTaskCount.fetch_sub(1, std::memory_order_relaxed);
        fTreeEpoch.EndMutation();
        return false;
    }
}

} // namespace bh
