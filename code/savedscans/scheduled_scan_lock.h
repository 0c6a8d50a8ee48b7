#pragma once
// The lock that keeps scheduled runs and the deletion of saved scans apart:
// ".scan.lock" in the "Scheduled" folder of the saved-scans folder, held
// exclusively (flock) for as long as a TScheduledScanLock holds it.

#include "platform/file_lock.h"
#include "savedscans/saved_scan_header.h"

#include <string>

namespace bh {

class TScheduledScanLock {
public:
    bool IsHeld() const { return fLock.IsHeld(); }
    void Release() { fLock.Release(); }

private:
    friend bool AcquireScheduledScanLock(TScheduledScanLock& Lock, int TimeoutMs);
    TFileLock fLock;
};

// "<saved scans>/Scheduled/.scan.lock".
std::string GetScheduledScanLockFileName();

// Takes the lock, creating the folder and the file when missing. While
// another holds it, tries again every 1000 ms until TimeoutMs passed (0:
// once). True with the lock held in Lock; false when the time ran out; any
// other failure raises EOSError. A wait of 1000 ms or more is logged under
// "ScheduledScan".
bool AcquireScheduledScanLock(TScheduledScanLock& Lock, int TimeoutMs);

// Deletes the report files of a scheduled run together with its saved scan;
// false when one could not be deleted. True for manual and automatic scans.
// Scheduled runs write no reports yet, so there is nothing to delete.
bool DeleteScheduledScanReports(const TScanHeader& Header);

} // namespace bh
