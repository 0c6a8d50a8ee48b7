#include "session/scan_retirement.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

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
    ReleaseLetGoScans();
    for (const THeldScan& held : fHeldScanRetirements)
        LogDiagnostic("ScanLifecycle", "Waiting for the readers of the previous scan for \"" +
                                           held.Scan->GetFullPath() + "\".");
    // What queued calls would reach may be going too: only the readers' own ends count.
    WaitForHeldScans(kHeldScanWaitMs, THeldWait::hwSleep);
    ReleaseLetGoScans();
    for (THeldScan& held : fHeldScanRetirements) {
        // Freeing it under a reader would corrupt memory; the process's end takes it.
        LogDiagnostic("ScanLifecycle", "Previous scan for \"" + held.Scan->GetFullPath() +
                                           "\" still read by " + std::to_string(held.Holds->GetCount()) +
                                           " readers at the end; it is not freed.");
        (void)held.Scan.release();
    }
    for (const ITaskPtr& task : fScanRetirementTasks)
        task->Wait(INFINITE);
}

void TScanRetirement::RetireScan(std::unique_ptr<TIndexedRootFolder> scan, TScanTreeHoldsPtr holds) {
    if (!scan)
        return;
    assert((!holds || holds->GetRoot() == scan.get()) && "the holds are the root's own");
    if (holds) {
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
        std::unique_ptr<TIndexedRootFolder> scan = std::move(held.Scan);
        LogDiagnostic("ScanLifecycle", "Readers of the previous scan for \"" + scan->GetFullPath() +
                                           "\" let go after " +
                                           std::to_string(GetTickCount64() - held.HeldSince) + " ms.");
        fHeldScanRetirements.erase(fHeldScanRetirements.begin() + static_cast<ptrdiff_t>(i));
        if (!TryQueueScanRetirement(scan))
            fDeferredScanRetirements.push_back(std::move(scan));
    }
}

bool TScanRetirement::WaitForHeldScans(uint32_t timeoutMs, THeldWait how) {
    auto held = [this] {
        return std::any_of(fHeldScanRetirements.begin(), fHeldScanRetirements.end(),
                           [](const THeldScan& scan) { return scan.Holds->IsHeld(); });
    };
    auto waitSlice = [&held](uint32_t sliceMs) {
        constexpr uint32_t kSliceMs = 5;
        if (!held())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(sliceMs, kSliceMs)));
        return !held();
    };
    if (how == THeldWait::hwRunQueuedCalls)
        // A reader's lease may end in a queued call: they run meanwhile.
        return WaitWithQueuedCalls(waitSlice, timeoutMs);
    const uint64_t start = GetTickCount64();
    while (!waitSlice(timeoutMs))
        if (GetTickCount64() - start >= timeoutMs)
            return false;
    return true;
}

bool TScanRetirement::TryQueueScanRetirement(std::unique_ptr<TIndexedRootFolder>& scan) {
    auto lifetime = std::make_shared<TComparisonLoadLifetime>();
    TIndexedRootFolder* root = scan.get();
    std::string rootPath = root->GetFullPath();
    PruneScanRetirementTasks();
    uint64_t queuedAt = GetTickCount64();
    ITaskPtr task;
    try {
        task = fTaskFactory([root, rootPath, queuedAt, lifetime] {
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
        fScanRetirementTasks.push_back(task);
        task->Start();
        scan.release();
        lifetime->Accept();
        return true;
    } catch (...) {
        lifetime->Abandon();
        if (task)
            std::erase(fScanRetirementTasks, task);
        if (fScanRetirementRetryDelay == 0) {
            fScanRetirementRetryTick = fTick();
            fScanRetirementRetryDelay = kFirstRetryDelayMs;
        }
        if (!fScanRetirementFailureLogged) {
            fScanRetirementFailureLogged = true;
            LogDiagnostic("ScanLifecycle", "Scan release deferred after task launch failed: " +
                                               DescribeException(std::current_exception()));
        }
        return false;
    }
}

void TScanRetirement::PruneScanRetirementTasks() {
    for (size_t i = fScanRetirementTasks.size(); i-- > 0;)
        if (fScanRetirementTasks[i]->Wait(0))
            fScanRetirementTasks.erase(fScanRetirementTasks.begin() + static_cast<ptrdiff_t>(i));
}

void TScanRetirement::RetryScanRetirements() {
    if (fDeferredScanRetirements.empty())
        return;
    // Unsigned arithmetic: a wrap of the tick count does no harm.
    if (fScanRetirementRetryDelay != 0 && fTick() - fScanRetirementRetryTick < fScanRetirementRetryDelay)
        return;
    for (size_t i = 0; i < fDeferredScanRetirements.size();) {
        if (TryQueueScanRetirement(fDeferredScanRetirements[i]))
            fDeferredScanRetirements.erase(fDeferredScanRetirements.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
    if (!fDeferredScanRetirements.empty()) {
        fScanRetirementRetryTick = fTick();
        fScanRetirementRetryDelay = fScanRetirementRetryDelay >= kLongRetryThresholdMs
                                        ? kLongRetryDelayMs
                                        : fScanRetirementRetryDelay * 2;
    } else {
        fScanRetirementRetryDelay = 0;
        fScanRetirementFailureLogged = false;
    }
}

void TScanRetirement::WaitForScanRetirementTasks(uint32_t timeoutMs) {
    if (!WaitForHeldScans(timeoutMs, THeldWait::hwRunQueuedCalls))
        LogDiagnostic("ScanLifecycle", "Readers of a previous scan did not end within " +
                                           std::to_string(timeoutMs) + " ms; its release waits for them.");
    ReleaseLetGoScans();
    for (const ITaskPtr& task : fScanRetirementTasks)
        WaitWithQueuedCalls([&task](uint32_t timeoutMs) { return task->Wait(timeoutMs); });
    fScanRetirementTasks.clear();
}

} // namespace bh
