#pragma once
// Frees replaced scan roots on tasks of the shared pool, so the UI thread
// goes on at once. A root that readers still hold (scan_tree_handle.h) waits
// here until the last of them let go; nothing waits for them. A root whose
// task cannot be started stays owned here and is tried again after 2, 4, 8
// and 16 seconds and then every 30 seconds. UI thread only, except the task
// bodies.

#include "platform/thread_pool.h"
#include "session/scan_tree_handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bh {

class TIndexedRootFolder;

class TScanRetirement {
public:
    // Makes an unstarted task; the default one is of the shared default pool.
    using TTaskFactory = std::function<ITaskPtr(TTaskProc)>;
    using TTickFunc = std::function<uint32_t()>;

    explicit TScanRetirement(TTaskFactory taskFactory = {}, TTickFunc tick = {});
    // Waits for the running release tasks and frees the roots still
    // deferred. A root still held is handed to its holds, whose last let-go
    // frees it: its readers are not waited for, and it is never freed under
    // them (a reader that never ends leaves it to the process's end).
    ~TScanRetirement();
    TScanRetirement(const TScanRetirement&) = delete;
    TScanRetirement& operator=(const TScanRetirement&) = delete;

    // Hands the root to a release task once none of the holds is held (holds
    // may be empty: nobody ever held it), or keeps it for a retry.
    void RetireScan(std::unique_ptr<TIndexedRootFolder> scan, TScanTreeHoldsPtr holds = nullptr);
    // Starts the release of every held root whose readers all let go.
    void ReleaseLetGoScans();
    // Called on every tick of the 500 ms state timer, in this order.
    void PruneScanRetirementTasks();
    void RetryScanRetirements();

    size_t GetHeldCount() const { return fHeldScanRetirements.size(); }
    size_t GetDeferredCount() const { return fDeferredScanRetirements.size(); }
    size_t GetTaskCount() const { return fScanRetirementTasks.size(); }
    uint32_t GetRetryDelay() const { return fScanRetirementRetryDelay; }

private:
    // True when a task took the root over (scan is then empty).
    bool TryQueueScanRetirement(std::unique_ptr<TIndexedRootFolder>& scan);

    struct THeldScan {
        std::unique_ptr<TIndexedRootFolder> Scan;
        TScanTreeHoldsPtr Holds;
        uint64_t HeldSince = 0;
    };

    TTaskFactory fTaskFactory;
    TTickFunc fTick;
    std::vector<THeldScan> fHeldScanRetirements;
    std::vector<std::unique_ptr<TIndexedRootFolder>> fDeferredScanRetirements;
    std::vector<ITaskPtr> fScanRetirementTasks;
    uint32_t fScanRetirementRetryTick = 0;
    uint32_t fScanRetirementRetryDelay = 0;
    bool fScanRetirementFailureLogged = false;
};

} // namespace bh
