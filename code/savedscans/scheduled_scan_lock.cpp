#include "savedscans/scheduled_scan_lock.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"

#include <chrono>
#include <thread>

namespace bh {

namespace {

constexpr int kRetryIntervalMs = 1000;

} // namespace

std::string GetScheduledScanLockFileName() {
    return JoinPath(JoinPath(GetSavedScansFolder(), "Scheduled"), ".scan.lock");
}

bool AcquireScheduledScanLock(TScheduledScanLock& Lock, int TimeoutMs) {
    const std::string fileName = GetScheduledScanLockFileName();
    if (!ForceDirectories(ExtractFileDir(fileName)))
        RaiseOSError(ERROR_PATH_NOT_FOUND, ExtractFileDir(fileName));
    const uint64_t start = GetTickCount64();
    for (;;) {
        const DWORD error = Lock.fLock.TryAcquire(fileName);
        const uint64_t waited = GetTickCount64() - start;
        if (error == ERROR_SUCCESS) {
            if (waited >= kRetryIntervalMs)
                LogDiagnostic("ScheduledScan", "Waited " + std::to_string(waited) +
                                                   " ms for another scheduled scan to finish.");
            return true;
        }
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION)
            RaiseOSError(error, fileName);
        if (TimeoutMs <= 0 || waited >= static_cast<uint64_t>(TimeoutMs))
            return false;
        const uint64_t left = static_cast<uint64_t>(TimeoutMs) - waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(kRetryIntervalMs, left)));
    }
}

bool DeleteScheduledScanReports(const TScanHeader&) {
    return true;
}

} // namespace bh
