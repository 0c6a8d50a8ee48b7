/*
 * Takes the management lock and reports every outcome but lwAcquired as false.
 */
#include "schedule/schedule_management_lock.h"

namespace bh {

bool AcquireScheduleManagementLock(TScheduledScanLock& lock, int64_t timeoutMs) {
    return AcquireLockFile(kScheduleManagementLockName, lock, timeoutMs) == lwAcquired;
}

} // namespace bh
