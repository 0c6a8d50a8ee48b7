/*
 * Frees scan roots on background tasks without making the caller wait for readers. A root that is
 * still read goes to the held list, from which ReleaseLetGoScans takes it once its holds are free.
 * TryQueueScanRetirement then passes it to a task; when that fails, the root goes to the deferred
 * list and RetryScanRetirements tries again with growing delays. A root has one owner at a time: a
 * list, a task or, at the end, its holds.
 */
#include "session/scan_retirement.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cassert>

namespace bh {

namespace {

constexpr uint32_t kFirstRetryDelayMs = 2000;
constexpr uint32_t kLongRetryThresholdMs = 15000;
constexpr uint32_t kLongRetryDelayMs = 30000;

} // namespace

TScanRetirement::TScanRetirement(TTaskFactory taskFactory, TTickFunc tick)
    : fTaskFactory(taskFactory
                       ? std::move(taskFactory)
                       : [](TTaskProc proc) { return TThreadPool::Default().CreateTask(std::move(proc)); }),
      fTick(tick ? std::move(tick) : [] { return GetTickCount(); }) {}

TScanRetirement::~TScanRetirement() {
    // Roots whose readers are already gone still get a task here. Those whose launch fails join
    // the deferred list, which is destroyed with its roots after this body.
    ReleaseLetGoScans();
    for (THeldScan& held : fHeldScanRetirements) {
        // Path and reader count are read first, because the root is given away by TakeOverRoot and
        // may be gone by the time the line is logged.
        const std::string path = held.Scan->GetFullPath();
        const int32_t readers = held.Holds->GetCount();
        // Freed under a reader it would corrupt memory: the last let-go frees it.
        if (std::unique_ptr<TIndexedRootFolder> scan = held.Holds->TakeOverRoot(std::move(held.Scan)))
            fDeferredScanRetirements.push_back(std::move(scan));
        else
            LogDiagnostic("ScanLifecycle", "Previous scan for \"" + path + "\" still read by " +
                                               std::to_string(readers) +
                                               " readers at the end; its last reader frees it.");
    }
    fHeldScanRetirements.clear();
    // Freeing a root ends: the release tasks hold nothing but their root.
    for (const ITaskPtr& task : fScanRetirementTasks)
        task->Wait(INFINITE);
}

void TScanRetirement::RetireScan(std::unique_ptr<TIndexedRootFolder> scan, TScanTreeHoldsPtr holds) {
    if (!scan)
        return;
    assert((!holds || holds->GetRoot() == scan.get()) && "the holds are the root's own");
    if (holds) {
        // Marked before the holds are tested, so that a let-go between the two steps already
        // concerns a retired root.
        holds->MarkRetired();
        if (holds->IsHeld()) {
            fHeldScanRetirements.push_back(
                {.Scan = std::move(scan), .Holds = std::move(holds), .HeldSince = GetTickCount64()});
            return;
        }
    }
    if (!TryQueueScanRetirement(scan))
        fDeferredScanRetirements.push_back(std::move(scan));
}

void TScanRetirement::ReleaseLetGoScans() {
    for (size_t i = 0; i < fHeldScanRetirements.size();) {
        THeldScan& held = fHeldScanRetirements[i];
        if (held.Holds->IsHeld()) {
            ++i;
            continue;
        }
        // Moved out before the erase below, which destroys the entry that held refers to. The
        // index then stays, as the next entry has moved into this place.
        std::unique_ptr<TIndexedRootFolder> scan = std::move(held.Scan);
        LogDiagnostic("ScanLifecycle", "Readers of the previous scan for \"" + scan->GetFullPath() +
                                           "\" let go after " +
                                           std::to_string(GetTickCount64() - held.HeldSince) + " ms.");
        fHeldScanRetirements.erase(fHeldScanRetirements.begin() + static_cast<ptrdiff_t>(i));
        if (!TryQueueScanRetirement(scan))
            fDeferredScanRetirements.push_back(std::move(scan));
    }
}

bool TScanRetirement::TryQueueScanRetirement(std::unique_ptr<TIndexedRootFolder>& scan) {
    auto lifetime = std::make_shared<TComparisonLoadLifetime>();
    TIndexedRootFolder* root = scan.get();
    // Copied because the task still logs the path after it has deleted the root.
    std::string rootPath = root->GetFullPath();
    PruneScanRetirementTasks();
    uint64_t queuedAt = GetTickCount64();
    ITaskPtr task;
    try {
        task = fTaskFactory([root, rootPath, queuedAt, lifetime] {
            // The task may run before the launch is settled. Accept lets it delete the root; after
            // Abandon it returns without touching the root, which the caller then still owns.
            if (!lifetime->WaitForAcceptance())
                return;
            uint64_t start = GetTickCount64();
            delete root;
            uint64_t end = GetTickCount64();
            LogDiagnostic("ScanLifecycle", "Released previous scan for \"" + rootPath + "\" in " +
                                               std::to_string(end - start) +
                                               " ms on a background task; task queue wait " +
                                               std::to_string(start - queuedAt) + " ms.");
        });
        // Listed before the start, so a push_back that throws does so while no task is running.
        fScanRetirementTasks.push_back(task);
        task->Start();
        // Ownership is given up before Accept, so the task cannot delete the root while the
        // unique_ptr still owns it.
        scan.release();
        lifetime->Accept();
        return true;
    } catch (...) {
        lifetime->Abandon();
        if (task)
            std::erase(fScanRetirementTasks, task);
        // Sets the delay for the first failure only; after later ones RetryScanRetirements sets
        // it.
        if (fScanRetirementRetryDelay == 0) {
            fScanRetirementRetryTick = fTick();
            fScanRetirementRetryDelay = kFirstRetryDelayMs;
        }
        // One log line for a run of failures; the flag is cleared when the deferred list has been
        // emptied.
        if (!fScanRetirementFailureLogged) {
            fScanRetirementFailureLogged = true;
            LogDiagnostic("ScanLifecycle", "Scan release deferred after task launch failed: " +
                                               DescribeException(std::current_exception()));
        }
        return false;
    }
}

void TScanRetirement::PruneScanRetirementTasks() {
    // Wait(0) only asks whether the task has ended. Going backwards keeps the indices still to be
    // visited valid after an erase.
    for (size_t i = fScanRetirementTasks.size(); i-- > 0;)
        if (fScanRetirementTasks[i]->Wait(0))
            fScanRetirementTasks.erase(fScanRetirementTasks.begin() + static_cast<ptrdiff_t>(i));
}

// The elapsed time stays right across a wrap: from tick 4294967000 to tick 1704 the 32-bit
// difference is 2000, so a 2000 ms delay has just passed.
void TScanRetirement::RetryScanRetirements() {
    if (fDeferredScanRetirements.empty())
        return;
    // Unsigned arithmetic: a wrap of the tick count does no harm.
    if (fScanRetirementRetryDelay != 0 && fTick() - fScanRetirementRetryTick < fScanRetirementRetryDelay)
        return;
    // Every deferred root is tried in one pass, and a failure does not stop the others.
    for (size_t i = 0; i < fDeferredScanRetirements.size();) {
        if (TryQueueScanRetirement(fDeferredScanRetirements[i]))
            fDeferredScanRetirements.erase(fDeferredScanRetirements.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
    if (!fDeferredScanRetirements.empty()) {
        fScanRetirementRetryTick = fTick();
        // From 2000 the delay goes to 4000, 8000 and 16000; 16000 is past the threshold, so the
        // next is 30000, which then stays.
        fScanRetirementRetryDelay = fScanRetirementRetryDelay >= kLongRetryThresholdMs
                                        ? kLongRetryDelayMs
                                        : fScanRetirementRetryDelay * 2;
    } else {
        fScanRetirementRetryDelay = 0;
        fScanRetirementFailureLogged = false;
    }
}

} // namespace bh
