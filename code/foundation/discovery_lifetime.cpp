/*
 * Runs a scan's cancel callback under the same lock that guards its replacement.
 */
#include "foundation/discovery_lifetime.h"

namespace bh {

void TTempFolderScanLifetime::SetCancellation(TThreadProc cancelProc) {
    std::lock_guard lock(fLock);
    fCancelProc = std::move(cancelProc);
    if (IsCancelled() && fCancelProc)
        fCancelProc();
}

void TTempFolderScanLifetime::ClearCancellation() {
    std::lock_guard lock(fLock);
    fCancelProc = nullptr;
}

void TTempFolderScanLifetime::Cancel() {
    // The flag goes first, so a callback registered concurrently sees it or is called here.
    fCancelled.exchange(1);
    std::lock_guard lock(fLock);
    if (fCancelProc)
        fCancelProc();
}

} // namespace bh
