#pragma once
// The lock files of the "Scheduled" folder of the saved-scans folder, held
// exclusively (flock) for as long as a TScheduledScanLock holds one:
// ".scan.lock" keeps scheduled runs, the renaming and deletion of their
// results folders and the deletion of saved scans apart.

#include "platform/file_lock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

class TScheduledScanLock {
public:
    bool IsHeld() const { return fLock.IsHeld(); }
    void Release() { fLock.Release(); }
    TFileLock& GetFileLock() { return fLock; }

private:
    TFileLock fLock;
};

enum TLockWaitResult : uint8_t { lwAcquired, lwTimedOut, lwCancelled };

// "<saved scans>/Scheduled/.scan.lock".
std::string GetScheduledScanLockFileName();

// Takes the lock file FileName of the Scheduled folder, creating the folder
// and the file when missing. While another holds it, tries again every
// 1000 ms until TimeoutMs passed (0: once) or IsCancelled (asked every
// 100 ms) says so. Any failure but a held lock raises EOSError.
TLockWaitResult AcquireLockFile(const std::string& fileName, TScheduledScanLock& lock, int64_t timeoutMs,
                                const std::function<bool()>& isCancelled = {});

// ".scan.lock": true with the lock held in Lock, false when the time ran out.
// A wait of 1000 ms or more is logged under "ScheduledScan".
bool AcquireScheduledScanLock(TScheduledScanLock& lock, int timeoutMs);
TLockWaitResult AcquireScheduledScanLock(TScheduledScanLock& lock, int64_t timeoutMs,
                                         const std::function<bool()>& isCancelled);

} // namespace bh
