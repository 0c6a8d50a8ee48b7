/*
 * Moves the freeing of a saved scan to a pool task and holds the scans that cannot go yet.
 * RetireReferenceScan tries at once, Defer only stores, and RetryReferenceScanRetirements tries
 * the stored ones again. Each attempt goes through TryQueueReferenceScanRetirement, where the task
 * and the caller share a handshake that settles which of them owns the scan.
 */
#include "savedscans/reference_scan_retirement.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "savedscans/saved_scan.h"

#include <algorithm>

namespace bh {

TReferenceScanRetirement::TReferenceScanRetirement(TTaskFactory taskFactory)
    : fTaskFactory(taskFactory ? std::move(taskFactory) : [](TTaskProc proc) {
          return TThreadPool::Default().CreateTask(std::move(proc));
      }) {}

// A running task owns the scan it frees: it is left to end on its own.
TReferenceScanRetirement::~TReferenceScanRetirement() = default;

void TReferenceScanRetirement::RetireReferenceScan(std::unique_ptr<TSavedScan> scan) {
    if (scan && !TryQueueReferenceScanRetirement(scan))
        fRetiredReferenceScans.push_back(std::move(scan));
}

void TReferenceScanRetirement::Defer(std::unique_ptr<TSavedScan> scan) {
    if (scan)
        fRetiredReferenceScans.push_back(std::move(scan));
}

bool TReferenceScanRetirement::TryQueueReferenceScanRetirement(std::unique_ptr<TSavedScan>& scan) {
    auto handOver = std::make_shared<TComparisonLoadLifetime>();
    TSavedScan* released = scan.get();
    const std::string fileName = released->GetHeader().FileName;
    PruneReferenceScanRetirementTasks();
    ITaskPtr task;
    try {
        task = fTaskFactory([released, fileName, handOver] {
            // The task may run before the caller has let go of the scan, so it waits here and
            // deletes only once the handover is accepted.
            if (!handOver->WaitForAcceptance())
                return;
            const uint64_t start = GetTickCount64();
            delete released;
            LogDiagnostic("ComparisonLoad", "Released \"" + fileName + "\" in " +
                                                std::to_string(GetTickCount64() - start) +
                                                " ms on a background task.");
        });
        // The order matters. The task is listed before it starts, so a failing push_back leaves
        // nothing running; scan gives up ownership only after Start succeeded; Accept comes last
        // because it lets the task delete.
        fReferenceScanRetirementTasks.push_back(task);
        task->Start();
        scan.release();
        handOver->Accept();
        return true;
    } catch (...) {
        // A task that did start must return without deleting, as scan still owns the object and
        // the caller keeps it.
        handOver->Abandon();
        if (task)
            std::erase(fReferenceScanRetirementTasks, task);
        LogDiagnostic("ComparisonLoad", "Could not start reference release task: " +
                                            DescribeException(std::current_exception()));
        return false;
    }
}

void TReferenceScanRetirement::RetryReferenceScanRetirements(bool mayRelease) {
    if (!mayRelease)
        return;
    for (size_t i = 0; i < fRetiredReferenceScans.size();) {
        // After a success the element is empty, so erasing it frees nothing; the next one moves to
        // index i, which therefore stays.
        if (TryQueueReferenceScanRetirement(fRetiredReferenceScans[i]))
            fRetiredReferenceScans.erase(fRetiredReferenceScans.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
}

void TReferenceScanRetirement::PruneReferenceScanRetirementTasks() {
    // Walks backwards so that erasing does not shift the entries still to be visited.
    for (size_t i = fReferenceScanRetirementTasks.size(); i-- > 0;) {
        // Stays true when Wait throws, so a failed task is logged once and dropped.
        bool ended = true;
        try {
            ended = fReferenceScanRetirementTasks[i]->Wait(0);
        } catch (...) {
            LogDiagnostic("ComparisonLoad", DescribeException(std::current_exception()));
        }
        if (ended)
            fReferenceScanRetirementTasks.erase(fReferenceScanRetirementTasks.begin() +
                                                static_cast<ptrdiff_t>(i));
    }
}

} // namespace bh
