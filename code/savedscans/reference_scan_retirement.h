#pragma once
// Frees released comparison references on tasks of the shared pool. A
// reference that an analysis or a tree reader may still read waits in a
// list until it may go; one whose task cannot be started stays owned here
// and is tried again at the next retry. UI thread only, except the task bodies.

#include "platform/thread_pool.h"

#include <functional>
#include <memory>
#include <vector>

namespace bh {

class TSavedScan;

class TReferenceScanRetirement {
public:
    // Makes an unstarted task; the default one is of the shared default pool.
    using TTaskFactory = std::function<ITaskPtr(TTaskProc)>;

    explicit TReferenceScanRetirement(TTaskFactory taskFactory = {});
    // Running tasks end on their own; references still held are freed here.
    ~TReferenceScanRetirement();
    TReferenceScanRetirement(const TReferenceScanRetirement&) = delete;
    TReferenceScanRetirement& operator=(const TReferenceScanRetirement&) = delete;

    // Hands the scan to a release task, or keeps it for a retry.
    void RetireReferenceScan(std::unique_ptr<TSavedScan> scan);
    // Keeps the scan until RetryReferenceScanRetirements may release it.
    void Defer(std::unique_ptr<TSavedScan> scan);
    // Starts a release task for every held scan; does nothing while something
    // may still read them (mayRelease false).
    void RetryReferenceScanRetirements(bool mayRelease);
    void PruneReferenceScanRetirementTasks();

    size_t GetHeldCount() const { return fRetiredReferenceScans.size(); }
    size_t GetTaskCount() const { return fReferenceScanRetirementTasks.size(); }

private:
    // True when a task took the scan over (scan is then empty).
    bool TryQueueReferenceScanRetirement(std::unique_ptr<TSavedScan>& scan);

    TTaskFactory fTaskFactory;
    std::vector<std::unique_ptr<TSavedScan>> fRetiredReferenceScans;
    std::vector<ITaskPtr> fReferenceScanRetirementTasks;
};

} // namespace bh
