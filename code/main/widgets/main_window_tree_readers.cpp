// Tree readers: the leases of the background work that reads the scan tree,
// the task wrapper that always completes a lease, the window's tests whether
// the tree is busy, and the joins of the compression and ZIP tasks.

#include "foundation/diagnostic_log.h"
#include "main/widgets/main_window.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"

#include <chrono>
#include <thread>

namespace bh {

namespace {

// Keeps background reading of the scan tree apart from scans, edits and closing. A reader first
// obtains a lease for the exact scan and generation it knows, then its procedure runs on the
// thread pool, and the lease's completion is queued back to the UI thread. The tests combine
// active leases, the scan task and the closing flags to decide what may start. Waiting code must
// keep processing queued calls, or completions would never arrive.
constexpr uint32_t kJoinSliceMs = 50;

} // namespace

ITreeReaderLeasePtr TMainWindow::TryAcquireTreeReaderLease(TIndexedRootFolder* Scan, int32_t Generation,
                                                           bool BlocksTreeAnalysis, bool AllowAfterPublish) {
    if (IsMainWindowClosing() || fCloseAfterTreeReaders || fCleanupRefreshActive)
        return nullptr;
    // A scan task that still exists normally bars readers. A caller that allows it gets through
    // once the results are published, though the task has not ended yet.
    if (fCurrentScanTask && !(AllowAfterPublish && fScanResultsPublished))
        return nullptr;
    // The pointer alone is not enough: a caller holding an older generation is refused even for
    // the same scan object.
    if (!Scan || Scan != GetCurrentScan() || Generation != GetScanGeneration())
        return nullptr;
    return fTreeReaderLeases->Acquire(BlocksTreeAnalysis);
}

ITaskPtr TMainWindow::StartTreeReaderTask(const ITreeReaderLeasePtr& Lease, TThreadProc Proc) {
    if (!Lease || !Proc)
        return nullptr;
    std::weak_ptr<TMainWindow*> self = fSelf;
    auto complete = [self, Lease] {
        // The lease ends on the UI thread; without the window there is nobody to tell.
        GetUiThread()->Queue([self, Lease] {
            if (self.lock())
                Lease->Complete();
        });
    };
    try {
        ITaskPtr task = TThreadPool::Default().CreateTask([Proc = std::move(Proc), complete] {
            // The lease is completed on both paths. The exception is thrown on so that it stays
            // with the task and surfaces in a later Wait.
            try {
                Proc();
            } catch (...) {
                complete();
                throw;
            }
            complete();
        });
        task->Start();
        return task;
    } catch (...) {
        // If the task cannot be created or started, its wrapper will not run, so the lease ends
        // here directly.
        Lease->Complete();
        throw;
    }
}

bool TMainWindow::HasActiveTreeReaders() const {
    return fTreeReaderLeases && fTreeReaderLeases->HasActive();
}

bool TMainWindow::HasBlockingTreeReaders() const {
    return fTreeReaderLeases && fTreeReaderLeases->HasBlocking();
}

void TMainWindow::CancelTreeReaders() {
    if (fTreeReaderLeases)
        fTreeReaderLeases->CancelAll();
}

void TMainWindow::WaitForTreeReaders() {
    while (HasActiveTreeReaders()) {
        // Leases complete through these queued calls; sleeping alone would make the loop endless.
        GetUiThread()->ProcessQueuedCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TMainWindow::IsScanTreeBusy() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return (scan && scan->HasStableReader()) || HasActiveTreeReaders() || fCurrentScanTask != nullptr ||
           IsOverviewAnalysisBusy() || IsAutomaticSnapshotRunning();
}

bool TMainWindow::IsCurrentScan(const TIndexedRootFolder* Scan, int32_t Generation) const {
    return !IsMainWindowClosing() && Scan && Scan == GetCurrentScan() && Generation == GetScanGeneration();
}

bool TMainWindow::CanStartTreeReader() const {
    // Readers may run side by side as long as none is blocking, whereas CanModifyTree demands that
    // no reader is active at all.
    return GetCurrentScan() && !fCurrentScanTask && !IsComparisonLoading() && !HasBlockingTreeReaders() &&
           !fCloseAfterTreeReaders && !fCloseAfterPrintQueueDiscovery;
}

bool TMainWindow::CanModifyTree() const {
    return GetCurrentScan() && !fCurrentScanTask && !IsComparisonLoading() && !HasActiveTreeReaders() &&
           !fCloseAfterTreeReaders && !fCloseAfterPrintQueueDiscovery;
}

void TMainWindow::CancelFileTransformLeases() {
    if (fCompressionLease)
        fCompressionLease->Cancel();
    if (fZipLease)
        fZipLease->Cancel();
}

void TMainWindow::JoinFileTransformTasks() {
    for (ITaskPtr* task : {&fCompressionTask, &fZipTask}) {
        if (!*task)
            continue;
        try {
            // Each wait lasts at most 50 ms, so queued calls the task may depend on get their turn
            // in between.
            WaitWithQueuedCalls(
                [task](uint32_t timeoutMs) { return (*task)->Wait(std::min(timeoutMs, kJoinSliceMs)); });
        } catch (const EAbort&) {
            // A cancelled operation ended as it should.
        } catch (const Exception& e) {
            LogDiagnostic("FileTransform",
                          std::string("Background file operation ended with an error while joining: ") +
                              e.ClassName() + ": " + e.what());
        }
    }
    // Tasks and leases are released only after both joins.
    fCompressionTask = nullptr;
    fCompressionLease = nullptr;
    fZipTask = nullptr;
    fZipLease = nullptr;
}

void TMainWindow::ReapFinishedFileTransformTasks() {
    auto reap = [](ITaskPtr& task, ITreeReaderLeasePtr& lease) {
        if (!task)
            return;
        bool ended = false;
        try {
            // A timeout of 0 only asks whether the task has ended. An exception also means that it
            // has, so it is logged and the task is released like any other.
            ended = task->Wait(0);
        } catch (const Exception& e) {
            LogDiagnostic("FileTransform", std::string("Background file operation ended with an error: ") +
                                               e.ClassName() + ": " + e.what());
            ended = true;
        }
        if (ended) {
            task = nullptr;
            lease = nullptr;
        }
    };
    reap(fCompressionTask, fCompressionLease);
    reap(fZipTask, fZipLease);
}

} // namespace bh
