/*
 * Stores the reported progress and text lines under one lock, so that threads can write and read
 * them concurrently.
 */
#include "foundation/silent_progress_callback.h"

namespace bh {

HRESULT TSilentProgressCallback::SetProgress(uint32_t dwCompleted, uint32_t dwTotal) {
    std::lock_guard lock(fLock);
    fCompleted = dwCompleted;
    fTotal = dwTotal;
    return 0;
}

HRESULT TSilentProgressCallback::SetLine(uint32_t dwLineNum, const std::string& pwzString, bool) {
    if (dwLineNum < 1 || dwLineNum > 3)
        return HResultFromWin32(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(fLock);
    fLines[dwLineNum - 1] = pwzString;
    return 0;
}

uint32_t TSilentProgressCallback::GetCompleted() const {
    std::lock_guard lock(fLock);
    return fCompleted;
}

uint32_t TSilentProgressCallback::GetTotal() const {
    std::lock_guard lock(fLock);
    return fTotal;
}

std::string TSilentProgressCallback::GetLine(uint32_t lineNum) const {
    std::lock_guard lock(fLock);
    // The copy is made while the lock is held, so a concurrent SetLine cannot alter it.
    return lineNum >= 1 && lineNum <= 3 ? fLines[lineNum - 1] : std::string();
}

} // namespace bh
