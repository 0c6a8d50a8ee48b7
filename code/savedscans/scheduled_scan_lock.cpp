/*
 * Builds paths below the "Scheduled" folder and waits for a file lock there. AcquireLockFile
 * creates the folder, then alternates one lock attempt with a sleep until the lock is taken, the
 * time is up or the caller cancels. The AcquireScheduledScanLock overloads go through it with
 * ".scan.lock"; the boolean one reduces the three results to taken or not.
 */
#include "savedscans/scheduled_scan_lock.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace bh {

namespace {

constexpr uint64_t kRetryIntervalMs = 1000;
constexpr uint64_t kCancellationCheckMs = 100;

std::string ScheduledFolder() {
    return JoinPath(GetSavedScansFolder(), "Scheduled");
}

} // namespace

std::string GetScheduledScanLockFileName() {
    return JoinPath(ScheduledFolder(), ".scan.lock");
}

TLockWaitResult AcquireLockFile(const std::string& fileName, TScheduledScanLock& lock, int64_t timeoutMs,
                                const std::function<bool()>& isCancelled) {
    const std::string folder = ScheduledFolder();
    if (const DWORD error = ForceDirectoriesError(folder); error != ERROR_SUCCESS)
        RaiseOSError(error, folder);
    const std::string path = JoinPath(folder, fileName);
    const uint64_t start = GetTickCount64();
    for (;;) {
        const DWORD error = lock.GetFileLock().TryAcquire(path);
        if (error == ERROR_SUCCESS)
            return lwAcquired;
        // These two codes mean that another holder has the file, so waiting can help; any other
        // failure would only repeat and is raised at once.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION)
            RaiseOSError(error, path);
        const uint64_t attempt = GetTickCount64();
        // Checked after the attempt, so a zero or negative time-out still tries once, and
        // isCancelled is not asked before that first try.
        if (timeoutMs <= 0 || attempt - start >= static_cast<uint64_t>(timeoutMs))
            return lwTimedOut;
        // The pause ends at the next retry or the deadline, whichever is earlier: with 2500 ms,
        // attempts fall at about 0, 1000, 2000 and 2500 ms, and the last one decides.
        const uint64_t until = std::min(attempt + kRetryIntervalMs, start + static_cast<uint64_t>(timeoutMs));
        for (uint64_t now = attempt; now < until; now = GetTickCount64()) {
            if (isCancelled && isCancelled())
                return lwCancelled;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kCancellationCheckMs, until - now)));
        }
    }
}

TLockWaitResult AcquireScheduledScanLock(TScheduledScanLock& lock, int64_t timeoutMs,
                                         const std::function<bool()>& isCancelled) {
    const uint64_t start = GetTickCount64();
    const TLockWaitResult result = AcquireLockFile(".scan.lock", lock, timeoutMs, isCancelled);
    const uint64_t waited = GetTickCount64() - start;
    if (result == lwAcquired && waited >= kRetryIntervalMs)
        LogDiagnostic("ScheduledScan",
                      "Waited " + std::to_string(waited) + " ms for another scheduled scan to finish.");
    return result;
}

bool AcquireScheduledScanLock(TScheduledScanLock& lock, int timeoutMs) {
    return AcquireScheduledScanLock(lock, timeoutMs, {}) == lwAcquired;
}

} // namespace bh
