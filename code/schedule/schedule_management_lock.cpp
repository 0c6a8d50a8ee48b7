#include "schedule/schedule_management_lock.h"

namespace bh {

bool AcquireScheduleManagementLock(TScheduledScanLock& Lock, int64_t TimeoutMs) {
    return AcquireLockFile(kScheduleManagementLockName, Lock, TimeoutMs) == lwAcquired;
}

} // namespace bh
