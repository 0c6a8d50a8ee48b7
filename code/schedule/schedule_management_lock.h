#pragma once
// ".schedule-management.lock" beside ".scan.lock": held while a window adds,
// edits or removes a schedule. Whoever needs both takes this one first.

#include "savedscans/scheduled_scan_lock.h"

#include <cstdint>

namespace bh {

inline constexpr const char* kScheduleManagementLockName = ".schedule-management.lock";
// How long a change waits for another window's change.
constexpr int64_t kScheduleChangeLockTimeoutMs = 5000;

bool AcquireScheduleManagementLock(TScheduledScanLock& lock, int64_t timeoutMs);

} // namespace bh
