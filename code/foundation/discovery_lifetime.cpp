#include "foundation/discovery_lifetime.h"

namespace bh {

void TTempFolderScanLifetime::SetCancellation(TThreadProc CancelProc) {
    std::lock_guard lock(fLock);
    fCancelProc = std::move(CancelProc);
    if (IsCancelled() && fCancelProc)
        fCancelProc();
}

void TTempFolderScanLifetime::ClearCancellation() {
    std::lock_guard lock(fLock);
    fCancelProc = nullptr;
}

void TTempFolderScanLifetime::Cancel() {
    fCancelled.exchange(1);
    std::lock_guard lock(fLock);
    if (fCancelProc)
        fCancelProc();
}

} // namespace bh
